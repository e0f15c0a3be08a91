#include "certified/search_loop.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "certified/construction.hpp"
#include "certified/incremental_certificate.hpp"
#include "certified/repair.hpp"
#include "certified/team_search.hpp"
#include "generator.hpp"
#include "interrupt.hpp"
#include "marks.hpp"

namespace quorvel {

namespace {

class Search {
public:
    Search(std::shared_ptr<const CompactGraph> g, int k, const CertifiedSearchOptions& o, SearchClock::time_point t0,
           bool walk, PartOf part, Band band, Seat seat)
        : o_(o),
          cert_(std::move(g), k),
          steps_(cert_),
          rng_(o.seed),
          n_(cert_.n()),
          t0_(t0),
          walk_(walk),
          part_(part),
          band_(band),
          seat_(seat),
          tuning_(walk ? walking : scattered) {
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
                // Interrupted while repairing the start: the greedy cover is
                // certified by construction.
                cert_.reset(greedy_cover(cert_.graph(), cert_.k()));
                result_.labels = cert_.labels();
                result_.weight = cert_.weight();
            }
            if (result_.trajectory.empty()) {
                result_.time_to_best = elapsed();
                result_.trajectory.emplace_back(result_.time_to_best, result_.weight);
            }
        } catch (...) {
            if (seat_.team && !left_team_) {
                // The others must not wait for this member at their next meeting.
                seat_.team->end(StopReason::interrupted, true);
                seat_.team->meet(seat_.member, result_.labels, result_.weight, true);
            }
            throw;
        }
        if (seat_.team) last_meeting();
        result_.total_time = elapsed();
        publish();
        return std::move(result_);
    }

private:
    // What differs between a search that draws its vertices anywhere and one
    // that walks: a walked graph is a large one, where a time limit buys only
    // a few iterations per vertex, and a plain descent through equal weights
    // (one history slot, helpers chosen greedily, no one-unit moves, repairs
    // that make hubs, radius 1 cleared most often) gets lighter sooner.
    // bench/bench_certified.py measures both.
    struct Tuning {
        std::size_t history;
        int explore_percent, move_percent, shift_percent, shift_wide;
        std::uint64_t walk_stride;
        bool hubs, radius_by_k;
    };
    static constexpr Tuning scattered{5, 10, 50, 20, 20, 0, false, false};
    static constexpr Tuning walking{1, 0, 0, 20, 40, 2, true, true};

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
        // Kept before tightening (an interrupt inside a check leaves the
        // working labelling half-changed, never the kept one), but not shown:
        // the first labelling reported is the tightened one.
        result_.labels = cert_.labels();
        result_.weight = cert_.weight();
        have_best_ = true;
        steps_.tighten_all();
        keep_all();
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
        if (seat_.team && seat_.team->ending()) return stop(seat_.team->reason());
        if (o_.lower_bound && result_.weight <= *o_.lower_bound) return stop(StopReason::lower_bound);
        if (o_.iter_limit && result_.iterations >= *o_.iter_limit) return stop(StopReason::iteration_limit);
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
        if (o_.stall && now - last_improvement_ >= *o_.stall) return stop(StopReason::stall);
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

    static constexpr std::size_t ball_cap = 512;

    // `shift_percent` of the iterations (`shift_wide` from k = 2) move all
    // units of a labelled vertex to one of its neighbours and repair what
    // that opened (a shift realigns a pattern by one step); of the rest,
    // `move_percent` move one unit from a labelled vertex to a vertex at
    // most two steps away (kept only if certified), the others clear the
    // labels within radius 0, 1 or 2 of a vertex (alike, or as `radius_by_k`
    // says) and repair the sets this opened (helpers chosen greedily, at
    // random `explore_percent` times in a hundred).  All then tighten the
    // vertices around the change, in random order, and `settle` keeps or
    // undoes the result.
    void improve() {
        const int shift_percent = cert_.k() >= 2 ? tuning_.shift_wide : tuning_.shift_percent;
        choice_.rng = &rng_;
        choice_.explore = tuning_.explore_percent;
        choice_.hubs = tuning_.hubs;
        late_.assign(tuning_.history, cert_.weight());
        if (seat_.team && !meet()) return;
        std::int64_t since_meeting = 0;
        for (;;) {
            // Met before the limits are looked at: a member whose share of
            // an iteration limit ends with a round still meets the others.
            if (seat_.team && since_meeting == seat_.team->round()) {
                if (!meet()) return;
                since_meeting = 0;
            }
            if (should_stop()) return;
            ++since_meeting;
            const std::int64_t before = cert_.weight();
            const int c = next_vertex();
            undo_.clear();
            cleared_.clear();
            if (rng_.chance(static_cast<std::uint64_t>(shift_percent), 100)) {
                shift(c);
            } else if (rng_.chance(static_cast<std::uint64_t>(tuning_.move_percent), 100)) {
                move_unit(c);
            } else {
                clear_ball(c);
            }
            candidates_.clear();
            for (int v : near_)
                if (cert_.label(v) > 0) candidates_.push_back(v);
            rng_.shuffle(candidates_);
            steps_.tighten_vertices(candidates_, &undo_);
            ++result_.iterations;
            settle(before);
        }
    }

    // Meets the other members of the team with the best labelling, and goes
    // on from the team's agreed one when that is lighter.  False when the
    // search ends.
    bool meet() {
        Team& team = *seat_.team;
        const bool go_on = team.meet(seat_.member, result_.labels, result_.weight, false);
        left_team_ = !go_on;
        if (team.saw_interrupt()) throw interrupted();
        if (go_on && team.agreed_weight() < result_.weight) {
            cert_.reset(team.agreed());
            keep_all();
            late_.assign(tuning_.history, cert_.weight());
        }
        if (!go_on) result_.stop_reason = team.ending() ? team.reason() : StopReason::iteration_limit;
        return go_on;
    }

    // The meeting on the way out: this member's best is the team's.
    void last_meeting() {
        Team& team = *seat_.team;
        if (!left_team_) {
            const StopReason reason = result_.stop_reason;
            if (reason != StopReason::iteration_limit) team.end(reason, reason == StopReason::interrupted);
            team.meet(seat_.member, result_.labels, result_.weight, true);
            left_team_ = true;
        }
        if (team.agreed_weight() < 0 || team.agreed_weight() >= result_.weight) return;
        if (result_.interrupted) {
            // Not reported: after a Ctrl-C the callback is not called again.
            result_.labels = team.agreed();
            result_.weight = team.agreed_weight();
            result_.time_to_best = elapsed();
            result_.trajectory.emplace_back(result_.time_to_best, result_.weight);
            return;
        }
        try {
            cert_.reset(team.agreed());
            keep_all();
        } catch (const interrupted&) {  // from the callback: the labelling is kept already
            result_.interrupted = true;
            result_.stop_reason = StopReason::interrupted;
        }
    }

    // The next iteration's vertex: anywhere (in a team, in this member's
    // range), or a few steps on in a walk over the band's places or over all
    // vertices alike.
    int next_vertex() {
        if (seat_.team) {
            const std::vector<int>& centres = seat_.team->centres(seat_.member);
            return centres[static_cast<std::size_t>(rng_.below(centres.size()))];
        }
        if (!walk_) return static_cast<int>(rng_.below(static_cast<std::uint64_t>(n_)));
        const std::uint64_t span = band_.vertices ? band_.vertices->size() : static_cast<std::uint64_t>(n_);
        at_ = static_cast<int>((at_ + 1 + rng_.below(2 * tuning_.walk_stride)) % span);
        return band_.vertices ? (*band_.vertices)[static_cast<std::size_t>(at_)] : at_;
    }

    // A labelled vertex c, when one turns up in a few draws, and a vertex
    // within `radius` (1 or 2) of it to take its units (-1 when either is
    // missing).  `near_` is left as the ball of radius 2 that the tightening
    // looks at; the breadth-first order makes the smaller ball its prefix.
    int taker(int& c, int radius) {
        for (int t = 0; t < 8 && cert_.label(c) <= 0; ++t) c = next_vertex();
        ball(c, 2, ball_cap, near_);
        std::size_t within = near_.size();
        while (within > 1 && distance(near_[within - 1]) > radius) --within;
        const int b = near_[static_cast<std::size_t>(rng_.below(within))];
        return cert_.label(c) > 0 && b != c ? b : -1;
    }

    // All units of a labelled vertex to a neighbour, then the repair.
    void shift(int c) {
        const int b = taker(c, 1);
        if (b < 0) return;
        undo_.emplace_back(b, cert_.label(b));
        cert_.set_label(b, cert_.label(b) + cert_.label(c));
        undo_.emplace_back(c, cert_.label(c));
        cert_.set_label(c, 0);
        cleared_.push_back(c);
        steps_.repair_after(cleared_, &undo_, choice_);
    }

    // One unit from a labelled vertex to a vertex near it.
    void move_unit(int c) {
        const int b = taker(c, 2);
        if (b < 0) return;
        undo_.emplace_back(b, cert_.label(b));
        cert_.set_label(b, cert_.label(b) + 1);
        undo_.emplace_back(c, cert_.label(c));
        if (!cert_.try_set(c, cert_.label(c) - 1)) undo_.pop_back();
    }

    // At k = 1 both draws are one: radius r for r = below(3).
    int clearing_radius() {
        constexpr int radii = 3;
        if (!tuning_.radius_by_k) return static_cast<int>(rng_.below(radii));
        const std::uint64_t k = static_cast<std::uint64_t>(cert_.k()), r = rng_.below(k + 2);
        return r == 0 ? 0 : r <= k ? 1 : 2;
    }

    // The labels within a random radius of c cleared, then the repair;
    // `near_` reaches one step further, for the tightening.
    void clear_ball(int c) {
        constexpr int tighten_margin = 1;
        const int radius = clearing_radius();
        ball(c, radius + tighten_margin, ball_cap, near_);
        region_.clear();
        for (int v : near_)
            if (distance(v) <= radius) region_.push_back(v);
        for (int v : region_) {
            if (cert_.label(v) <= 0) continue;
            undo_.emplace_back(v, cert_.label(v));
            cert_.set_label(v, 0);
            cleared_.push_back(v);
        }
        steps_.repair_after(cleared_, &undo_, choice_);
    }

    // The iteration's result is kept when it is no heavier than before or
    // than the slot of this iteration among `history` slots, each holding the
    // lightest weight kept in its turn (late acceptance that only tightens:
    // once the walk settles, only kicks take it uphill); otherwise every
    // change is undone.  Accepting against the lightest weight of a slot, not
    // against every weight it saw, matters because a repair often adds many
    // units at once.  After `kick_after` iterations without a new best, the
    // next `kick_moves` results are kept whatever they weigh.
    void settle(std::int64_t before) {
        constexpr std::int64_t kick_after = 20000, kick_moves = 5;
        const std::int64_t after = cert_.weight();
        std::int64_t& slot = late_[static_cast<std::size_t>(result_.iterations) % tuning_.history];
        if (result_.iterations - last_kick_ > kick_after && result_.iterations - best_iteration_ > kick_after) {
            last_kick_ = result_.iterations;
            forced_ = kick_moves;
        }
        bool accept = after <= before || after <= slot;
        if (forced_ > 0) {
            --forced_;
            accept = true;
        }
        if (accept) {
            note_changes(undo_);
            if (after < slot) slot = after;
            if (after < result_.weight) keep_changes();
        } else {
            undo_all(undo_);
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
    SearchClock::time_point t0_;
    bool walk_;
    PartOf part_;
    Band band_;
    Seat seat_;
    bool left_team_ = false;  // after the meeting that ended the team's search
    const Tuning& tuning_;
    RepairChoice choice_;
    int at_ = 0;           // the vertex (or place in the band) of the last iteration of a walk
    double deadline_ = 0;  // the time limit less the finishing reserve
    double last_call_ = 0, last_poll_ = 0, last_improvement_ = 0, last_clock_ = 0;
    std::int64_t clock_stride_ = 1, until_clock_ = 0;
    std::int64_t best_iteration_ = 0;
    bool have_best_ = false;
    CertifiedSearchResult result_;
    SearchProgress progress_;
    std::vector<std::uint32_t> mark_;  // ball(): stamp << 2 | distance
    std::vector<int> candidates_;
    // One iteration's work: the ball around its vertex, the region cleared,
    // the vertices whose labels it removed, every label change to undo.
    std::vector<int> near_, region_, cleared_;
    std::vector<std::pair<int, int>> undo_;
    std::vector<std::int64_t> late_;  // the late-acceptance slots
    std::int64_t forced_ = 0, last_kick_ = 0;
    std::uint32_t stamp_ = 0;
    std::vector<std::uint32_t> undone_;
    std::uint32_t undo_stamp_ = 0;
    // Vertices changed since the best labelling was last kept.
    std::vector<std::uint32_t> changed_;
    std::vector<int> changed_list_;
    std::uint32_t changed_stamp_ = 1;
};

}  // namespace

CertifiedSearchResult search_loop(std::shared_ptr<const CompactGraph> g, int k, const CertifiedSearchOptions& o,
                                  SearchClock::time_point t0, bool walk, PartOf part, Band band, Seat seat) {
    return Search(std::move(g), k, o, t0, walk, part, band, seat).run();
}

}  // namespace quorvel
