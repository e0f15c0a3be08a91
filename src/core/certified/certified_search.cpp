#include "certified/certified_search.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "certified/construction.hpp"
#include "certified/repair.hpp"
#include "generator.hpp"
#include "certified/incremental_certificate.hpp"
#include "interrupt.hpp"
#include "marks.hpp"

namespace quorvel {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// What one part of a split search tells the thread that watches it.  Each
// part writes only its own slot, on a cache line of its own.
struct alignas(64) PartSlot {
    std::atomic<std::int64_t> best{-1};  // -1 until the part has a labelling
    std::atomic<std::int64_t> iterations{0};
    // When the part will stop for its time limit, once its start is done.
    std::atomic<double> deadline{std::numeric_limits<double>::infinity()};
};

// Where a part of a split search stands in the whole: its slot, and how to
// turn the duration of its start into that of a start of the whole graph
// for `finish_reserve`: the time before the parts began, less the whole
// graph's cover (the caller's finishing has nothing like it: counted, it
// took a second from the search on a million vertices), then the parts' own
// work as if done one after another.
struct PartOf {
    PartSlot* slot = nullptr;
    double before_parts = 0.0;  // seconds
    double cover = 0.0;         // seconds of it
    double parts = 1.0;
};

// A search of a whole graph confined to a band of it (the seam of a split
// search): it starts from a certified labelling as it is, tightens and
// walks the band's vertices only, and stops at `deadline` (seconds since
// the call began) when there is a time limit.
struct Band {
    const std::vector<int>* vertices = nullptr;
    double deadline = 0.0;
};

class Search {
public:
    // `t0` is when the caller's call began: time spent preparing the graph
    // counts against the limits.  With `walk`, each iteration's vertex lies a
    // few numbers after the last one instead of anywhere: on a graph in
    // breadth-first order the iterations then sweep it region by region and
    // find most of what they touch in cache.
    Search(std::shared_ptr<const CompactGraph> g, int k, const CertifiedSearchOptions& o, Clock::time_point t0,
           bool walk, PartOf part = {}, Band band = {})
        : o_(o), cert_(std::move(g), k), steps_(cert_), rng_(o.seed), n_(cert_.n()), t0_(t0), walk_(walk),
          part_(part), band_(band) {
        mark_.assign(static_cast<std::size_t>(n_), 0);
        undone_.assign(static_cast<std::size_t>(n_), 0);
        changed_.assign(static_cast<std::size_t>(n_), 0);
    }

    CertifiedSearchResult run() {
        last_call_ = last_poll_ = 0.0;
        try {
            if (band_.vertices) {
                start_in_band();
                deadline_ = band_.deadline;
            } else {
                start();
                const double started = elapsed();
                const double whole_start =
                    part_.before_parts - part_.cover + part_.parts * (started - part_.before_parts);
                if (o_.time_limit) deadline_ = *o_.time_limit - o_.finish_reserve * whole_start;
                if (part_.slot && o_.time_limit) part_.slot->deadline.store(deadline_, std::memory_order_relaxed);
            }
            improve();
        } catch (const interrupted&) {
            result_.interrupted = true;
            result_.stop_reason = StopReason::interrupted;
            if (!have_best_) {
                // Interrupted while repairing the caller's labelling: the
                // greedy cover is certified by construction.
                cert_.reset(greedy_cover(cert_.graph(), cert_.k()));
                result_.labels = cert_.labels();
                result_.weight = cert_.weight();
                result_.time_to_best = elapsed();
                result_.trajectory.emplace_back(result_.time_to_best, result_.weight);
            }
        }
        result_.total_time = elapsed();
        publish();
        return std::move(result_);
    }

private:
    double elapsed() const { return seconds_since(t0_); }

    void start() {
        if (o_.start.empty()) {
            cert_.reset(greedy_cover(cert_.graph(), cert_.k()));
        } else {
            std::vector<int> labels = o_.start;
            for (int& x : labels) x = std::max(x, 0);  // a negative label is worth 0
            cert_.reset(labels);
            steps_.repair_all();
        }
        // Kept before tightening: an interrupt inside a check leaves the
        // working labelling half-changed, never the kept one.
        keep_all();
        steps_.tighten_all();
        if (cert_.weight() < result_.weight) keep_all();
    }

    // The start is certified already (the halves' labellings side by
    // side): only the band is tightened.
    void start_in_band() {
        cert_.reset(o_.start);
        keep_all();
        candidates_.clear();
        for (int v : *band_.vertices)
            if (cert_.label(v) > 0) candidates_.push_back(v);
        steps_.tighten_vertices(candidates_);
        if (cert_.weight() < result_.weight) keep_all();
    }

    // Keeps the whole current labelling as the best one.
    void keep_all() {
        result_.labels = cert_.labels();
        changed_list_.clear();
        next_stamp(changed_stamp_, changed_);
        kept();
    }

    // Notes the vertices an accepted iteration changed: the best labelling
    // differs from the current one only there.
    void note_changes(const std::vector<std::pair<int, int>>& undo) {
        for (const auto& change : undo) {
            if (changed_[change.first] == changed_stamp_) continue;
            changed_[change.first] = changed_stamp_;
            changed_list_.push_back(change.first);
        }
    }

    // Keeps the current labelling as the best one by copying only the labels
    // changed since the last one kept: on a large graph nearly every
    // accepted iteration is a new best, and a full copy would cost more than
    // the iteration.
    void keep_changes() {
        for (int v : changed_list_) result_.labels[static_cast<std::size_t>(v)] = cert_.label(v);
        changed_list_.clear();
        next_stamp(changed_stamp_, changed_);
        kept();
    }

    // Updates what goes with a new best labelling, and tells the callback.
    void kept() {
        have_best_ = true;
        result_.weight = cert_.weight();
        result_.time_to_best = elapsed();
        result_.trajectory.emplace_back(result_.time_to_best, result_.weight);
        last_improvement_ = result_.time_to_best;
        best_iteration_ = result_.iterations;
        publish();
        call(result_.time_to_best, true);
    }

    void publish() {
        if (!part_.slot) return;
        part_.slot->best.store(result_.weight, std::memory_order_relaxed);
        part_.slot->iterations.store(result_.iterations, std::memory_order_relaxed);
    }

    void call(double now, bool improved) {
        last_call_ = now;
        if (!o_.progress) return;
        progress_.elapsed = now;
        progress_.iterations = result_.iterations;
        progress_.best_weight = result_.weight;
        progress_.improved = improved;
        o_.progress(progress_);
    }

    bool stop(StopReason reason) {
        result_.stop_reason = reason;
        return true;
    }

    bool should_stop() {
        if (o_.lower_bound && result_.weight <= *o_.lower_bound) return stop(StopReason::lower_bound);
        if (o_.iteration_limit && result_.iterations >= *o_.iteration_limit) return stop(StopReason::iteration_limit);
        // Reading the clock costs as much as a small step: read it at most
        // every 64 steps, and every step once steps take milliseconds.
        if (--until_clock_ > 0) return false;
        const double now = elapsed();
        if (now - last_clock_ < 0.0005 && clock_stride_ < 64) {
            clock_stride_ *= 2;
        } else if (now - last_clock_ > 0.002 && clock_stride_ > 1) {
            clock_stride_ /= 2;
        }
        until_clock_ = clock_stride_;
        last_clock_ = now;
        if (part_.slot) part_.slot->iterations.store(result_.iterations, std::memory_order_relaxed);
        if (now - last_poll_ >= 0.02) {
            last_poll_ = now;
            check_interrupt();
        }
        if (o_.time_limit && now >= deadline_) return stop(StopReason::time_limit);
        if (o_.stall_limit && now - last_improvement_ >= *o_.stall_limit) return stop(StopReason::stall);
        if (now - last_call_ >= o_.heartbeat) call(now, false);
        return false;
    }

    // Vertices within `radius` (at most 3) of c over both directions of the
    // lists, at most `cap` of them, with their distance(); the mark holds the
    // ball's stamp and the distance in one word, one read per vertex seen.
    void ball(int c, int radius, std::size_t cap, std::vector<int>& out) {
        out.clear();
        if (++stamp_ == 1u << 30) {
            std::fill(mark_.begin(), mark_.end(), 0);
            stamp_ = 1;
        }
        const std::uint32_t s = stamp_ << 2;
        mark_[c] = s;
        out.push_back(c);
        const ReverseAdjacency& rev = cert_.listers();
        for (std::size_t head = 0; head < out.size() && out.size() < cap; ++head) {
            const int v = out[head];
            const int d = distance(v);
            if (d >= radius) break;
            auto visit = [&](int w) {
                if ((mark_[w] & ~3u) == s || out.size() >= cap) return;
                mark_[w] = s | static_cast<std::uint32_t>(d + 1);
                out.push_back(w);
            };
            for (std::uint32_t i = cert_.first(v); i < cert_.last(v); ++i) visit(cert_.item(i));
            if (cert_.symmetric()) continue;  // the listers were just visited
            for (std::uint32_t i = rev.first(v); i < rev.last(v); ++i) visit(rev.items[i]);
        }
    }

    // The distance of a vertex of the last ball from its centre.
    int distance(int v) const { return static_cast<int>(mark_[static_cast<std::size_t>(v)] & 3u); }

    // What differs between a search that draws its vertices anywhere and
    // one that walks: a walked graph is a large one, where a time limit buys
    // only a few iterations per vertex.  There a plain descent through equal
    // weights (one history slot, helpers always chosen greedily, no one-unit
    // moves) reaches lighter labellings sooner, steps of 1-4 numbers keep
    // what the iterations touch in cache, and repairs that make hubs
    // (RepairChoice) end in fewer steps and lighter; on a 100,000-vertex
    // geometric graph it stays ahead after 150 iterations per vertex too.
    // There, too, every step's budget counts: clearing radius 1 is drawn k
    // times as often as radius 0 or 2 (`radius_by_k`).  The larger k, the
    // more sets a cleared ball of radius 2 opens: at k = 3 on a
    // million-vertex geometric graph its repair cost twice an iteration of
    // radius 1 and was kept one time in twenty, and late in a 25 s search it
    // removed a quarter of the units per cycle that the other steps did;
    // drawn for a fifth of the clearings instead of a third, the search
    // ended about 400 units lighter (at k = 2, for a quarter, as light as
    // before).  A one-unit move rarely gets through a certificate that must
    // hold for several attacks: without them, and with shifts for two
    // fifths of the iterations from k = 2 (`shift_wide`), 25 s searches of a
    // million-vertex geometric graph ended about 370 units lighter at k = 3
    // and 330 at k = 2, of the 1,000 x 1,000 grid 530 at k = 2.  At k = 1
    // (where the grid ended 1% lighter without the unit moves, the
    // geometric graph as light) shifts stay at a fifth: at two fifths the
    // grid ended 1.4% heavier.
    struct Tuning {
        std::size_t history;
        int explore_percent, move_percent, shift_percent, shift_wide;
        std::uint64_t walk_stride;
        bool hubs, radius_by_k;
    };
    static constexpr Tuning scattered{5, 10, 50, 20, 20, 0, false, false};
    static constexpr Tuning walking{1, 0, 0, 20, 40, 2, true, true};

    // `shift_percent` of the iterations (`shift_wide` from k = 2) move all
    // units of a labelled vertex to one of its neighbours and repair what
    // that opened (a shift realigns a pattern by one step); of the rest,
    // `move_percent` move one unit from a labelled vertex to a vertex at
    // most two steps away (kept only if certified), the others clear the
    // labels within radius 0, 1 or 2 of a vertex (alike, or as `radius_by_k`
    // says) and repair the sets this opened (helpers chosen greedily, at
    // random `explore_percent` times in a hundred).  All then tighten the
    // vertices around the change, in random order.  The result is kept when
    // it is no heavier than before or than the slot of this iteration among
    // `history` slots, each holding the lightest weight kept in its turn
    // (late acceptance that only tightens: once the walk settles, only kicks
    // take it uphill); otherwise every change is undone.  Accepting against
    // the lightest weight of a slot, not against every weight it saw,
    // matters because a repair often adds many units at once.  After
    // `kick_after` iterations without a new best, the next `kick_moves`
    // results are kept whatever they weigh.  The values were chosen by
    // measurement on grids and random geometric graphs
    // (bench/bench_certified.py measures the search as it stands).
    void improve() {
        const Tuning& tuning = walk_ ? walking : scattered;
        constexpr int radii = 3, tighten_margin = 1;
        constexpr std::size_t ball_cap = 512;
        constexpr std::int64_t kick_after = 20000, kick_moves = 5;
        const int shift_percent = cert_.k() >= 2 ? tuning.shift_wide : tuning.shift_percent;
        RepairChoice choice;
        choice.rng = &rng_;
        choice.explore = tuning.explore_percent;
        choice.hubs = tuning.hubs;
        // At k = 1 both draws are one: radius r for r = below(3).
        auto clearing_radius = [&] {
            if (!tuning.radius_by_k) return static_cast<int>(rng_.below(radii));
            const std::uint64_t k = static_cast<std::uint64_t>(cert_.k()), r = rng_.below(k + 2);
            return r == 0 ? 0 : r <= k ? 1 : 2;
        };
        auto next_vertex = [&] {
            if (!walk_) return static_cast<int>(rng_.below(static_cast<std::uint64_t>(n_)));
            // A walk over the band's places or over all vertices alike.
            const std::uint64_t span = band_.vertices ? band_.vertices->size() : static_cast<std::uint64_t>(n_);
            at_ = static_cast<int>((at_ + 1 + rng_.below(2 * tuning.walk_stride)) % span);
            return band_.vertices ? (*band_.vertices)[static_cast<std::size_t>(at_)] : at_;
        };
        std::vector<std::int64_t> late(tuning.history, cert_.weight());
        std::vector<int> region, near, changed;
        std::vector<std::pair<int, int>> undo;
        std::int64_t forced = 0, last_kick = 0;
        while (!should_stop()) {
            const std::int64_t before = cert_.weight();
            int c = next_vertex();
            undo.clear();
            changed.clear();
            // A labelled vertex c, when one turns up in a few draws, and a
            // vertex within `radius` (1 or 2) of it to take its units (-1
            // when either is missing).  `near` is left as the ball of radius
            // 2 that the tightening looks at; the breadth-first order makes
            // the smaller ball its prefix.
            auto taker = [&](int radius) {
                for (int t = 0; t < 8 && cert_.label(c) <= 0; ++t)
                    c = next_vertex();
                ball(c, 2, ball_cap, near);
                std::size_t within = near.size();
                while (within > 1 && distance(near[within - 1]) > radius) --within;
                const int b = near[static_cast<std::size_t>(rng_.below(within))];
                return cert_.label(c) > 0 && b != c ? b : -1;
            };
            if (rng_.chance(static_cast<std::uint64_t>(shift_percent), 100)) {
                const int b = taker(1);
                if (b >= 0) {
                    undo.emplace_back(b, cert_.label(b));
                    cert_.set_label(b, cert_.label(b) + cert_.label(c));
                    undo.emplace_back(c, cert_.label(c));
                    cert_.set_label(c, 0);
                    changed.push_back(c);
                    steps_.repair_after(changed, &undo, choice);
                }
            } else if (rng_.chance(static_cast<std::uint64_t>(tuning.move_percent), 100)) {
                // One unit from a labelled vertex to a vertex near it.
                const int b = taker(2);
                if (b >= 0) {
                    undo.emplace_back(b, cert_.label(b));
                    cert_.set_label(b, cert_.label(b) + 1);
                    undo.emplace_back(c, cert_.label(c));
                    if (!cert_.try_set(c, cert_.label(c) - 1)) undo.pop_back();
                }
            } else {
                const int radius = clearing_radius();
                ball(c, radius + tighten_margin, ball_cap, near);
                region.clear();
                for (int v : near)
                    if (distance(v) <= radius) region.push_back(v);
                for (int v : region) {
                    if (cert_.label(v) <= 0) continue;
                    undo.emplace_back(v, cert_.label(v));
                    cert_.set_label(v, 0);
                    changed.push_back(v);
                }
                steps_.repair_after(changed, &undo, choice);
            }
            candidates_.clear();
            for (int v : near)
                if (cert_.label(v) > 0) candidates_.push_back(v);
            rng_.shuffle(candidates_);
            steps_.tighten_vertices(candidates_, &undo);
            ++result_.iterations;

            const std::int64_t after = cert_.weight();
            std::int64_t& slot = late[static_cast<std::size_t>(result_.iterations) % tuning.history];
            if (result_.iterations - last_kick > kick_after && result_.iterations - best_iteration_ > kick_after) {
                last_kick = result_.iterations;
                forced = kick_moves;
            }
            bool accept = after <= before || after <= slot;
            if (forced > 0) {
                --forced;
                accept = true;
            }
            if (accept) {
                note_changes(undo);
                if (after < slot) slot = after;
                if (after < result_.weight) keep_changes();
            } else {
                undo_all(undo);
            }
        }
    }

    // Puts back the labels before the iteration.  A vertex changed several
    // times (cleared, raised by a repair, tightened) returns to its first
    // recorded label at once: a third of the entries repeat a vertex, and
    // each set_label updates all of its listers.
    void undo_all(const std::vector<std::pair<int, int>>& undo) {
        const std::uint32_t s = next_stamp(undo_stamp_, undone_);
        for (const auto& change : undo) {
            if (undone_[change.first] == s) continue;
            undone_[change.first] = s;
            cert_.set_label(change.first, change.second);
        }
    }

    const CertifiedSearchOptions& o_;
    IncrementalCertificate cert_;
    LocalSteps steps_;
    Generator rng_;
    int n_;
    Clock::time_point t0_;
    bool walk_;
    PartOf part_;
    Band band_;
    int at_ = 0;  // the vertex (or place in the band) of the last iteration of a walk
    double deadline_ = 0;  // the time limit less the finishing reserve
    double last_call_ = 0, last_poll_ = 0, last_improvement_ = 0, last_clock_ = 0;
    std::int64_t clock_stride_ = 1, until_clock_ = 0;
    std::int64_t best_iteration_ = 0;
    bool have_best_ = false;
    CertifiedSearchResult result_;
    SearchProgress progress_;
    std::vector<std::uint32_t> mark_;  // ball(): stamp << 2 | distance
    std::vector<int> candidates_;
    std::uint32_t stamp_ = 0;
    std::vector<std::uint32_t> undone_;
    std::uint32_t undo_stamp_ = 0;
    // Vertices changed since the best labelling was last kept.
    std::vector<std::uint32_t> changed_;
    std::vector<int> changed_list_;
    std::uint32_t changed_stamp_ = 1;
};

// The graph in breadth-first order (each component from its lowest vertex
// left), and the way back.  On a graph drawn without any order (points of a
// geometric graph, say) every step of the search would otherwise reach
// vertices scattered over all of memory.
class Renumbering {
public:
    explicit Renumbering(const Graph& g)
        : old_of_(breadth_first_order(static_cast<int>(g.size()),
                                      [&](int v) -> const std::vector<int>& { return g[static_cast<std::size_t>(v)]; })),
          new_of_(g.size()) {
        for (std::size_t i = 0; i < old_of_.size(); ++i) new_of_[static_cast<std::size_t>(old_of_[i])] = static_cast<int>(i);
    }

    // The graph in the new numbering.  Filled in the new order, so that the
    // lists lie in memory in it; they keep their order (a repeated entry
    // once), and one-way entries stay as given.
    CompactGraph compact(const Graph& g) const { return CompactGraph(g, old_of_, new_of_); }

    std::vector<int> to_new(const std::vector<int>& labels) const { return permute(labels, new_of_); }
    std::vector<int> to_old(const std::vector<int>& labels) const { return permute(labels, old_of_); }

private:
    static std::vector<int> permute(const std::vector<int>& labels, const std::vector<int>& target) {
        std::vector<int> out(labels.size());
        for (std::size_t i = 0; i < labels.size(); ++i) out[static_cast<std::size_t>(target[i])] = labels[i];
        return out;
    }

    std::vector<int> old_of_;  // by new number
    std::vector<int> new_of_;  // by old number
};

// The whole's weight after each improvement of a part, from the moment every
// part has a labelling (each part's own list descends in time).
std::vector<std::pair<double, std::int64_t>> whole_trajectory(const std::vector<CertifiedSearchResult>& parts) {
    std::vector<std::pair<double, std::int64_t>> out;
    std::size_t total = 0;
    for (const CertifiedSearchResult& r : parts) total += r.trajectory.size();
    out.reserve(total);
    std::vector<std::size_t> next(parts.size(), 0);
    std::vector<std::int64_t> current(parts.size(), -1);
    std::size_t missing = parts.size();
    std::int64_t sum = 0;
    while (true) {
        std::size_t p = parts.size();
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (next[i] == parts[i].trajectory.size()) continue;
            if (p == parts.size() || parts[i].trajectory[next[i]].first < parts[p].trajectory[next[p]].first) p = i;
        }
        if (p == parts.size()) break;
        const std::pair<double, std::int64_t>& step = parts[p].trajectory[next[p]++];
        if (current[p] < 0) --missing;
        sum += step.second - std::max<std::int64_t>(current[p], 0);
        current[p] = step.second;
        if (missing == 0 && (out.empty() || sum < out.back().second)) out.emplace_back(step.first, sum);
    }
    return out;
}

// A large graph searched in parts: consecutive ranges of its breadth-first
// numbering, each as the subgraph it induces, on threads of their own.  The
// parts' labellings side by side are certified on the whole graph: an attack
// splits into its shares in the parts, each of at most k vertices of its
// part, and the units that defend a share come from its own part, never from
// another share's.  Only vertices along the seams give up defenders from
// across, and the caller's tightening takes back what that costs.  This
// thread watches the parts: it alone asks the interrupt hook (the parts end
// on a stop flag), reports progress and stops them at the lower bound.  The
// parts keep their own limits: each stalls on its own, and an iteration
// limit is shared out by size, so a seed still means one result.
class SplitSearch {
public:
    // `whole` and `options` in the breadth-first numbering (its start, if any).
    SplitSearch(std::shared_ptr<const CompactGraph> whole, int k, const CertifiedSearchOptions& options,
                Clock::time_point t0, int parts)
        : whole_(std::move(whole)), k_(k), o_(options), t0_(t0), n_(whole_->n()),
          begin_(static_cast<std::size_t>(parts) + 1), slots_(static_cast<std::size_t>(parts)),
          results_(static_cast<std::size_t>(parts)), errors_(static_cast<std::size_t>(parts)), running_(parts) {
        for (int i = 0; i <= parts; ++i)
            begin_[static_cast<std::size_t>(i)] = static_cast<int>(static_cast<std::int64_t>(n_) * i / parts);
    }

    CertifiedSearchResult run() {
        const double covering = seconds_since(t0_);
        if (o_.start.empty()) {
            // The halves start from the whole graph's greedy cover, each
            // repairing what its seam took away: covers made half by half
            // fall into other patterns, and on a grid at k = 2 the search
            // from them ends 2% heavier.
            cover_ = greedy_cover(*whole_, k_);
        }
        before_parts_ = seconds_since(t0_);
        cover_seconds_ = before_parts_ - covering;
        find_band();
        {
            Threads threads(stop_);
            for (std::size_t i = 0; i < slots_.size(); ++i) threads.list.emplace_back([this, i] { run_part(i); });
            watch();
        }
        if (error_) std::rethrow_exception(error_);
        for (const std::exception_ptr& e : errors_)
            if (e) std::rethrow_exception(e);
        CertifiedSearchResult parts = whole();
        const bool time_left = seconds_since(t0_) < parts_deadline();
        if (band_iterations_ == 0 || parts.interrupted || bound_reached_ || !time_left) return parts;
        return search_band(std::move(parts));
    }

private:
    // Joins on every way out; stops the parts first when leaving early.
    struct Threads {
        explicit Threads(std::atomic<bool>& stop) : stop(stop) {}
        ~Threads() {
            if (std::uncaught_exceptions() > 0) stop = true;
            for (std::thread& t : list) t.join();
        }
        std::atomic<bool>& stop;
        std::vector<std::thread> list;
    };

    void run_part(std::size_t i) {
        const StopFlagScope scope(stop_);
        try {
            const int begin = begin_[i], end = begin_[i + 1];
            CertifiedSearchOptions o;
            // Part 0 keeps the caller's seed; the others draw apart from it.
            o.seed = o_.seed + 0x9E3779B97F4A7C15ull * i;
            o.time_limit = o_.time_limit;
            o.stall_limit = o_.stall_limit;
            o.finish_reserve = o_.finish_reserve;
            if (o_.iteration_limit) {
                const std::int64_t limit = *o_.iteration_limit - band_iterations_;
                o.iteration_limit = share(limit, end) - share(limit, begin);
            }
            const std::vector<int>& start = o_.start.empty() ? cover_ : o_.start;
            o.start.assign(start.begin() + begin, start.begin() + end);
            const PartOf of{&slots_[i], before_parts_, cover_seconds_, static_cast<double>(slots_.size())};
            auto part = std::make_shared<const CompactGraph>(whole_->induced(begin, end));
            results_[i] = Search(std::move(part), k_, o, t0_, true, of).run();
        } catch (...) {
            errors_[i] = std::current_exception();
            stop_ = true;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            --running_;
        }
        ended_.notify_one();
    }

    // floor(limit * v / n) without overflow: the parts' shares sum to limit.
    std::int64_t share(std::int64_t limit, int v) const {
        return limit / n_ * v + limit % n_ * v / n_;
    }

    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (running_ > 0) {
            ended_.wait_for(lock, std::chrono::milliseconds(10));
            if (stop_) continue;
            lock.unlock();
            try {
                check_interrupt();
                look();
                leave_time_for_band();
            } catch (const interrupted&) {
                interrupted_ = true;
                stop_ = true;
            } catch (...) {
                error_ = std::current_exception();
                stop_ = true;
            }
            lock.lock();
        }
    }

    // The whole's weight once every part has a labelling: against the lower
    // bound, and to the callback on improvement or heartbeat.
    void look() {
        std::int64_t weight = 0, iterations = 0;
        for (const PartSlot& slot : slots_) {
            const std::int64_t best = slot.best.load(std::memory_order_relaxed);
            if (best < 0) return;
            weight += best;
            iterations += slot.iterations.load(std::memory_order_relaxed);
        }
        if (o_.lower_bound && weight <= *o_.lower_bound) {
            bound_reached_ = true;
            stop_ = true;
        }
        const double now = seconds_since(t0_);
        const bool improved = reported_ < 0 || weight < reported_;
        if (!o_.progress || (!improved && now - last_call_ < o_.heartbeat)) return;
        reported_ = weight;
        last_call_ = now;
        progress_.elapsed = now;
        progress_.iterations = iterations;
        progress_.best_weight = weight;
        progress_.improved = improved;
        o_.progress(progress_);
    }

    // Each part misses the defenders across its seam, and pays for it along
    // the seam: the band within `radius` steps of a list crossing between
    // parts gets a search of the whole graph of its own once the parts end,
    // `passes` iterations per vertex of it (taken from an iteration limit
    // first, so that a seed still means one result).  The band runs on one
    // core: on a million-vertex geometric graph at k = 3 its first four
    // passes took back 248 units in 0.2 s, four more only 18 in another
    // 0.2 s, less than the halves gain in that time on both cores.
    void find_band() {
        constexpr int radius = 2;
        constexpr std::int64_t passes = 4;
        const CompactGraph& g = *whole_;
        std::vector<char> in(static_cast<std::size_t>(n_), 0);
        std::vector<int> layer, next;
        auto take = [&](int v) {
            if (in[static_cast<std::size_t>(v)]) return;
            in[static_cast<std::size_t>(v)] = 1;
            next.push_back(v);
        };
        for (std::size_t p = 0; p + 1 < begin_.size(); ++p)
            for (int v = begin_[p]; v < begin_[p + 1]; ++v)
                for (std::uint32_t i = g.first(v); i < g.last(v); ++i)
                    if (g.item(i) < begin_[p] || g.item(i) >= begin_[p + 1]) {
                        take(v);
                        take(g.item(i));
                    }
        const ReverseAdjacency& rev = g.listers();
        for (int step = 0; step < radius; ++step) {
            layer.swap(next);
            next.clear();
            for (int v : layer) {
                for (std::uint32_t i = g.first(v); i < g.last(v); ++i) take(g.item(i));
                for (std::uint32_t i = rev.first(v); i < rev.last(v); ++i) take(rev.items[i]);
            }
        }
        // In the breadth-first numbering, so that the band's walk sweeps along it.
        for (int v = 0; v < n_; ++v)
            if (in[static_cast<std::size_t>(v)]) band_.push_back(v);
        band_iterations_ = passes * static_cast<std::int64_t>(band_.size());
        // At most half an iteration limit.
        if (o_.iteration_limit) band_iterations_ = std::min(band_iterations_, *o_.iteration_limit / 2);
    }

    // Stops the parts early enough for the band's iterations before their
    // time limit, at the pace of one part since all of them started.
    void leave_time_for_band() {
        if (band_iterations_ == 0 || !o_.time_limit) return;
        const double deadline = parts_deadline();
        if (!std::isfinite(deadline)) return;  // a part is still starting
        std::int64_t iterations = 0;
        for (const PartSlot& slot : slots_) iterations += slot.iterations.load(std::memory_order_relaxed);
        const double now = seconds_since(t0_);
        if (paced_from_.first < 0.0) {
            paced_from_ = {now, iterations};
            return;
        }
        const double paced = now - paced_from_.first;
        if (paced < 0.25) return;  // too short a time to tell the pace by
        const double per_part =
            static_cast<double>(iterations - paced_from_.second) / paced / static_cast<double>(slots_.size());
        if (now + static_cast<double>(band_iterations_) / std::max(per_part, 1.0) < deadline) return;
        band_due_ = true;
        stop_ = true;
    }

    // When the parts stop for their time limit (the earliest part's time);
    // infinite without a time limit or while a part is still starting.
    double parts_deadline() const {
        double earliest = std::numeric_limits<double>::infinity(), latest = 0.0;
        for (const PartSlot& slot : slots_) {
            const double deadline = slot.deadline.load(std::memory_order_relaxed);
            earliest = std::min(earliest, deadline);
            latest = std::max(latest, deadline);
        }
        return std::isfinite(latest) ? earliest : std::numeric_limits<double>::infinity();
    }

    // The band searched on the whole graph from the parts' labellings side
    // by side, until its iterations are done or the parts' time limit.
    CertifiedSearchResult search_band(CertifiedSearchResult parts) {
        CertifiedSearchOptions o;
        o.seed = o_.seed + 0x9E3779B97F4A7C15ull * slots_.size();
        o.time_limit = o_.time_limit;
        o.iteration_limit = band_iterations_;
        o.lower_bound = o_.lower_bound;
        o.heartbeat = o_.heartbeat;
        o.start = std::move(parts.labels);
        if (o_.progress) {
            // In the parts' terms: all iterations, and only a lighter weight as an improvement.
            o.progress = [&](const SearchProgress& p) {
                SearchProgress q = p;
                q.iterations += parts.iterations;
                q.improved = reported_ < 0 || p.best_weight < reported_;
                if (q.improved) reported_ = p.best_weight;
                o_.progress(q);
            };
        }
        const Band band{&band_, parts_deadline()};
        CertifiedSearchResult r = Search(whole_, k_, o, t0_, true, {}, band).run();
        r.iterations += parts.iterations;
        std::vector<std::pair<double, std::int64_t>> trajectory = std::move(parts.trajectory);
        for (const auto& step : r.trajectory)
            if (trajectory.empty() || step.second < trajectory.back().second) trajectory.push_back(step);
        r.time_to_best = trajectory.empty() ? r.time_to_best : trajectory.back().first;
        r.trajectory = std::move(trajectory);
        // The band's own iteration count is no limit the caller set.
        if (r.stop_reason == StopReason::iteration_limit && !o_.iteration_limit) r.stop_reason = parts.stop_reason;
        return r;
    }

    CertifiedSearchResult whole() {
        CertifiedSearchResult r;
        r.labels.reserve(static_cast<std::size_t>(n_));
        double last_end = -1.0;
        for (CertifiedSearchResult& part : results_) {
            r.labels.insert(r.labels.end(), part.labels.begin(), part.labels.end());
            r.weight += part.weight;
            r.iterations += part.iterations;
            if (part.total_time > last_end) {
                last_end = part.total_time;
                r.stop_reason = part.stop_reason;  // why the last part to end ended
            }
        }
        r.trajectory = whole_trajectory(results_);
        if (!r.trajectory.empty()) r.time_to_best = r.trajectory.back().first;
        r.total_time = seconds_since(t0_);
        r.interrupted = interrupted_;
        if (band_due_) r.stop_reason = StopReason::time_limit;  // stopped for the band, before the limit
        if (bound_reached_) r.stop_reason = StopReason::lower_bound;
        if (interrupted_) r.stop_reason = StopReason::interrupted;
        return r;
    }

    std::shared_ptr<const CompactGraph> whole_;
    int k_;
    const CertifiedSearchOptions& o_;
    Clock::time_point t0_;
    int n_;
    double before_parts_ = 0.0, cover_seconds_ = 0.0;
    std::vector<int> begin_;  // part i holds the numbers [begin_[i], begin_[i + 1])
    std::vector<int> cover_;  // the whole graph's greedy cover, without a caller's start
    std::vector<int> band_;   // the vertices along the seams, ascending
    std::int64_t band_iterations_ = 0;
    // When both parts had started (-1 before), and their iterations then.
    std::pair<double, std::int64_t> paced_from_{-1.0, 0};
    bool band_due_ = false;
    std::vector<PartSlot> slots_;
    std::vector<CertifiedSearchResult> results_;
    std::vector<std::exception_ptr> errors_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable ended_;
    int running_;
    bool interrupted_ = false, bound_reached_ = false;
    std::exception_ptr error_;
    std::int64_t reported_ = -1;
    double last_call_ = 0.0;
    SearchProgress progress_;
};

}  // namespace

const char* stop_reason_text(StopReason reason) {
    switch (reason) {
        case StopReason::time_limit: return "time limit";
        case StopReason::stall: return "stall";
        case StopReason::iteration_limit: return "iteration limit";
        case StopReason::interrupted: return "Ctrl-C";
        case StopReason::lower_bound: return "lower bound reached";
    }
    return "unknown";
}

CertifiedSearchResult certified_search(const Graph& neighbors, int k, const CertifiedSearchOptions& options) {
    const Clock::time_point t0 = Clock::now();
    validate_graph(neighbors);
    const int n = static_cast<int>(neighbors.size());
    if (k < 1 || k > n)
        throw std::invalid_argument("k must be between 1 and the number of vertices (" + std::to_string(n) +
                                    "), got " + std::to_string(k));
    if (!options.start.empty()) validate_labels(options.start, neighbors);
    auto check_seconds = [](const char* name, const std::optional<double>& value) {
        if (value && !(*value >= 0.0))
            throw std::invalid_argument(std::string(name) + " must be a non-negative number of seconds, got " +
                                        std::to_string(*value));
    };
    check_seconds("time_limit", options.time_limit);
    check_seconds("stall_limit", options.stall_limit);
    if (options.iteration_limit && *options.iteration_limit < 0)
        throw std::invalid_argument("iteration_limit must not be negative, got " +
                                    std::to_string(*options.iteration_limit));
    if (!(options.finish_reserve >= 0.0 && std::isfinite(options.finish_reserve)))
        throw std::invalid_argument("finish_reserve must be a finite non-negative number, got " +
                                    std::to_string(options.finish_reserve));
    if (n < options.renumber_from)
        return Search(std::make_shared<const CompactGraph>(neighbors), k, options, t0, false).run();
    const Renumbering order(neighbors);
    auto renumbered = std::make_shared<const CompactGraph>(order.compact(neighbors));
    CertifiedSearchOptions inner = options;
    if (!inner.start.empty()) inner.start = order.to_new(inner.start);
    constexpr int parts = 2;
    CertifiedSearchResult result = n >= options.split_from && k <= n / parts
                                       ? SplitSearch(std::move(renumbered), k, inner, t0, parts).run()
                                       : Search(std::move(renumbered), k, inner, t0, true).run();
    result.labels = order.to_old(result.labels);
    return result;
}

}  // namespace quorvel
