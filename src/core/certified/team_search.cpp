#include "certified/team_search.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>
#include <utility>

#include "interrupt.hpp"
#include "marks.hpp"

namespace quorvel {

Team::Team(std::shared_ptr<const CompactGraph> graph, int k, int members, std::vector<int> order, std::int64_t round)
    : members_(members),
      round_(round),
      order_(std::move(order)),
      cert_(std::move(graph), k),
      steps_(cert_),
      centres_(static_cast<std::size_t>(members)),
      bests_(static_cast<std::size_t>(members), nullptr),
      weights_(static_cast<std::size_t>(members), -1),
      near_(static_cast<std::size_t>(cert_.n()), 0) {
    next_ranges();
}

void Team::end(StopReason reason, bool at_once) {
    {
        const std::lock_guard<std::mutex> lock(reason_mutex_);
        if (!ending_.load(std::memory_order_relaxed)) reason_ = reason;
        ending_.store(true, std::memory_order_release);
    }
    if (at_once) stop_ = true;
}

StopReason Team::reason() const {
    const std::lock_guard<std::mutex> lock(reason_mutex_);
    return reason_;
}

bool Team::meet(int m, const std::vector<int>& best, std::int64_t weight, bool finished) {
    std::unique_lock<std::mutex> lock(mutex_);
    bests_[static_cast<std::size_t>(m)] = &best;
    weights_[static_cast<std::size_t>(m)] = best.empty() ? -1 : weight;
    finished_ = finished_ || finished;
    if (++arrived_ == members_) {
        join();
        over_ = finished_;
        arrived_ = 0;
        ++meeting_;
        met_.notify_all();
        return !over_;
    }
    const std::uint64_t meeting = meeting_;
    while (meeting_ == meeting) {
        met_.wait_for(lock, std::chrono::milliseconds(10));
        if (meeting_ != meeting || m != 0) continue;
        // The calling thread alone asks the interrupt hook, also while it waits.
        lock.unlock();
        bool asked_to_stop = false;
        try {
            check_interrupt();
        } catch (const interrupted&) {
            asked_to_stop = true;
        }
        lock.lock();
        if (asked_to_stop) {
            interrupted_ = true;
            end(StopReason::interrupted, true);
        }
    }
    return !over_;
}

void Team::join() {
    std::size_t lightest = bests_.size();
    for (std::size_t m = 0; m < bests_.size(); ++m)
        if (weights_[m] >= 0 && (lightest == bests_.size() || weights_[m] < weights_[lightest])) lightest = m;
    if (lightest == bests_.size()) return;  // nobody has a labelling: the search ends before it began
    agreed_ = *bests_[lightest];
    agreed_weight_ = weights_[lightest];
    if (!starts_.empty() && !stop_) {
        try {
            if (join_changes(lightest) && cert_.weight() < agreed_weight_) {
                agreed_ = cert_.labels();
                agreed_weight_ = cert_.weight();
            }
        } catch (const quorvel::interrupted&) {
            interrupted_ = true;
            end(StopReason::interrupted, true);
        }
    }
    // What each member goes on from: the agreed labelling when it is lighter than its own best.
    starts_.resize(bests_.size());
    for (std::size_t m = 0; m < bests_.size(); ++m)
        starts_[m] = weights_[m] >= 0 && weights_[m] <= agreed_weight_ ? *bests_[m] : agreed_;
    next_ranges();
}

bool Team::join_changes(std::size_t lightest) {
    cert_.reset(*bests_[lightest]);
    // The others' changes since they last met, on the lightest labelling:
    // raised labels first (the labelling stays certified until the lowered
    // ones, and only sets through those can fail), then the lowered ones.
    lowered_.clear();
    lowered_to_.clear();
    changed_.clear();
    for (std::size_t m = 0; m < bests_.size(); ++m) {
        if (m == lightest || weights_[m] < 0) continue;
        const std::vector<int>& best = *bests_[m];
        const std::vector<int>& start = starts_[m];
        for (std::size_t v = 0; v < best.size(); ++v) {
            const int x = best[v], was = start[v], now = cert_.label(static_cast<int>(v));
            if (x == was) continue;
            changed_.push_back(static_cast<int>(v));
            if (x > was && x > now) cert_.set_label(static_cast<int>(v), x);
            if (x < was && x < now) {
                lowered_.push_back(static_cast<int>(v));
                lowered_to_.push_back(x);
            }
        }
    }
    if (lowered_.empty()) return false;  // nothing lighter to join
    for (std::size_t i = 0; i < lowered_.size(); ++i) {
        const int v = lowered_[i];
        if (lowered_to_[i] < cert_.label(v)) cert_.set_label(v, lowered_to_[i]);
    }
    steps_.repair_after(lowered_);
    // What the repair and the raised labels can make superfluous around the changes.
    next_stamp(near_stamp_, near_);
    nearby_.clear();
    auto take = [&](int w) {
        if (near_[static_cast<std::size_t>(w)] == near_stamp_) return;
        near_[static_cast<std::size_t>(w)] = near_stamp_;
        if (cert_.label(w) > 0) nearby_.push_back(w);
    };
    const ReverseAdjacency& rev = cert_.listers();
    for (int v : changed_) {
        take(v);
        for (std::uint32_t i = cert_.first(v); i < cert_.last(v); ++i) take(cert_.item(i));
        for (std::uint32_t i = rev.first(v); i < rev.last(v); ++i) take(rev.items[i]);
    }
    steps_.tighten_vertices(nearby_);
    return true;
}

void Team::next_ranges() {
    const std::size_t n = order_.size(), parts = static_cast<std::size_t>(members_);
    for (std::size_t m = 0; m < parts; ++m) {
        std::vector<int>& centres = centres_[m];
        centres.clear();
        for (std::size_t p = m * n / parts; p < (m + 1) * n / parts; ++p)
            centres.push_back(order_[(p + static_cast<std::size_t>(offset_)) % n]);
    }
    // Half a range on: the next ranges' borders lie inside these.
    offset_ = static_cast<int>((static_cast<std::size_t>(offset_) + n / (2 * parts) + 1) % n);
}

namespace {

// floor(limit * m / members) without overflow: the members' shares sum to limit.
std::int64_t share(std::int64_t limit, int m, int members) {
    return limit / members * m + limit % members * m / members;
}

// Joins the members' threads on every way out, stopping them first when
// the calling thread leaves with an error.
struct Crew {
    explicit Crew(Team& team) : team(team) {}
    ~Crew() {
        if (std::uncaught_exceptions() > 0) team.end(StopReason::interrupted, true);
        for (std::thread& t : threads) t.join();
    }
    Team& team;
    std::vector<std::thread> threads;
};

}  // namespace

CertifiedSearchResult team_search(std::shared_ptr<const CompactGraph> graph, int k,
                                  const CertifiedSearchOptions& options, SearchClock::time_point t0,
                                  std::vector<int> order, int members) {
    const int n = graph->n();
    // Long enough that a meeting costs little beside a round, short enough
    // that the members meet many times in a second on small graphs.
    const std::int64_t round = std::max<std::int64_t>(8192, 2 * static_cast<std::int64_t>(n));
    Team team(graph, k, members, std::move(order), round);
    std::vector<CertifiedSearchOptions> own(static_cast<std::size_t>(members), options);
    for (int m = 0; m < members; ++m) {
        CertifiedSearchOptions& o = own[static_cast<std::size_t>(m)];
        o.seed = options.seed + 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(m);
        if (options.iter_limit)
            o.iter_limit = share(*options.iter_limit, m + 1, members) - share(*options.iter_limit, m, members);
        if (m > 0) o.progress = nullptr;  // only the calling thread reports
    }
    std::vector<CertifiedSearchResult> results(static_cast<std::size_t>(members));
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(members));
    {
        Crew crew(team);
        for (int m = 1; m < members; ++m) {
            crew.threads.emplace_back([&, m] {
                const StopFlagScope scope(team.stop_flag());
                try {
                    results[static_cast<std::size_t>(m)] =
                        search_loop(graph, k, own[static_cast<std::size_t>(m)], t0, false, {}, {}, {&team, m});
                } catch (...) {
                    errors[static_cast<std::size_t>(m)] = std::current_exception();
                }
            });
        }
        results[0] = search_loop(graph, k, own[0], t0, false, {}, {}, {&team, 0});
    }
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
    CertifiedSearchResult r = std::move(results[0]);
    for (int m = 1; m < members; ++m) r.iterations += results[static_cast<std::size_t>(m)].iterations;
    if (team.ending()) r.stop_reason = team.reason();
    if (r.interrupted || team.saw_interrupt()) {
        r.interrupted = true;
        r.stop_reason = StopReason::interrupted;
    }
    r.total_time = seconds_since(t0);
    return r;
}

}  // namespace quorvel
