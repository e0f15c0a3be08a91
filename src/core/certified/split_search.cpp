#include "certified/split_search.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "certified/construction.hpp"
#include "certified/trajectory.hpp"
#include "interrupt.hpp"

namespace quorvel {

namespace {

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
                SearchClock::time_point t0, int parts)
        : whole_(std::move(whole)),
          k_(k),
          o_(options),
          t0_(t0),
          n_(whole_->n()),
          begin_(static_cast<std::size_t>(parts) + 1),
          slots_(static_cast<std::size_t>(parts)),
          results_(static_cast<std::size_t>(parts)),
          errors_(static_cast<std::size_t>(parts)),
          running_(parts) {
        for (int i = 0; i <= parts; ++i)
            begin_[static_cast<std::size_t>(i)] = static_cast<int>(static_cast<std::int64_t>(n_) * i / parts);
    }

    CertifiedSearchResult run() {
        const double covering = seconds_since(t0_);
        if (o_.start.empty()) {
            // The halves start from the whole graph's greedy cover, each
            // repairing what its seam took away: covers made half by half
            // fall into other patterns, from which the search ends heavier.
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
        // The band is tightened also when the parts used up the time: it
        // costs a fraction of their start, and without it the seams' repairs
        // would leave the labelling heavier than one start on the whole
        // graph.  Its iterations stop at the parts' time limit.
        if (band_iterations_ == 0 || parts.interrupted || bound_reached_) return parts;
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
            o.stall = o_.stall;
            o.finish_reserve = o_.finish_reserve;
            if (o_.iter_limit) {
                const std::int64_t limit = *o_.iter_limit - band_iterations_;
                o.iter_limit = share(limit, end) - share(limit, begin);
            }
            const std::vector<int>& start = o_.start.empty() ? cover_ : o_.start;
            o.start.assign(start.begin() + begin, start.begin() + end);
            const PartOf of{&slots_[i], before_parts_, cover_seconds_, static_cast<double>(slots_.size())};
            auto part = std::make_shared<const CompactGraph>(whole_->induced(begin, end));
            results_[i] = search_loop(std::move(part), k_, o, t0_, true, of);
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
    std::int64_t share(std::int64_t limit, int v) const { return limit / n_ * v + limit % n_ * v / n_; }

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
    // core, and after a few passes it gains less than the halves would on
    // both in that time.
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
        if (o_.iter_limit) band_iterations_ = std::min(band_iterations_, *o_.iter_limit / 2);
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
        o.iter_limit = band_iterations_;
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
        const Band band{&band_, o_.time_limit ? parts_deadline() : std::numeric_limits<double>::infinity()};
        CertifiedSearchResult r = search_loop(whole_, k_, o, t0_, true, {}, band);
        r.iterations += parts.iterations;
        r.trajectory = followed_by(std::move(parts.trajectory), r.trajectory);
        if (!r.trajectory.empty()) r.time_to_best = r.trajectory.back().first;
        // The band's own iteration count is no limit the caller set.
        if (r.stop_reason == StopReason::iteration_limit && !o_.iter_limit) r.stop_reason = parts.stop_reason;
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
    SearchClock::time_point t0_;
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

CertifiedSearchResult split_search(std::shared_ptr<const CompactGraph> whole, int k,
                                   const CertifiedSearchOptions& options, SearchClock::time_point t0, int parts) {
    return SplitSearch(std::move(whole), k, options, t0, parts).run();
}

}  // namespace quorvel
