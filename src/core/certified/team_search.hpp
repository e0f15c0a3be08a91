// Several searches of one graph at once, one per thread, that meet every
// few thousand iterations and go on from the lightest labelling among
// theirs and the one their changes make together.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "adjacency.hpp"
#include "certified/certified_search.hpp"
#include "certified/incremental_certificate.hpp"
#include "certified/repair.hpp"
#include "certified/search_loop.hpp"

namespace quorvel {

// Where the members of a team search meet.  Between two meetings each
// member draws its iterations' vertices from its own range of a
// breadth-first order (the ranges move on at every meeting), so that their
// changes seldom overlap.  At a meeting the last member to arrive joins
// them: the other members' changes since the last meeting (raised labels,
// then lowered ones) go onto the lightest member's best labelling, which is
// then repaired and tightened around them; the lighter of the join and that
// best is agreed on (the first lightest member on ties).  A member whose
// best is heavier goes on from it.  The join depends on nothing but what
// the members hand over, so a seed and an iteration limit still give one
// result, whatever the threads' timing.
class Team {
public:
    // `order`: the vertices in a breadth-first order.
    Team(std::shared_ptr<const CompactGraph> graph, int k, int members, std::vector<int> order, std::int64_t round);
    Team(const Team&) = delete;
    Team& operator=(const Team&) = delete;

    int members() const { return members_; }
    // Iterations each member makes between two meetings.
    std::int64_t round() const { return round_; }
    // The vertices member m draws from until the next meeting.
    const std::vector<int>& centres(int m) const { return centres_[static_cast<std::size_t>(m)]; }

    // Called by a member that ends the search for all (time, stall, lower
    // bound, Ctrl-C, an error); the first reason given is kept.  The others
    // see it at their next step; `stop_flag` also ends their long loops.
    void end(StopReason reason, bool at_once);
    bool ending() const { return ending_.load(std::memory_order_acquire); }
    StopReason reason() const;
    const std::atomic<bool>& stop_flag() const { return stop_; }

    // Member m hands over its best labelling and waits for the others.
    // Returns false when the search ends (a member has finished).  Either
    // way agreed() is then the lightest labelling the team has.
    bool meet(int m, const std::vector<int>& best, std::int64_t weight, bool finished);
    const std::vector<int>& agreed() const { return agreed_; }
    std::int64_t agreed_weight() const { return agreed_weight_; }
    // A Ctrl-C that arrived while a meeting joined the labellings.
    bool saw_interrupt() const { return interrupted_.load(std::memory_order_acquire); }

private:
    void join();
    // The other members' changes since the last meeting on the lightest
    // member's best, on the engine, repaired and tightened; false when no
    // label went down (nothing to gain).
    bool join_changes(std::size_t lightest);
    void next_ranges();

    int members_;
    std::int64_t round_;
    std::vector<int> order_;
    IncrementalCertificate cert_;
    LocalSteps steps_;
    std::vector<std::vector<int>> centres_;
    int offset_ = 0;

    std::mutex mutex_;
    std::condition_variable met_;
    int arrived_ = 0;
    std::uint64_t meeting_ = 0;
    bool finished_ = false, over_ = false;
    std::atomic<bool> interrupted_{false};
    std::vector<const std::vector<int>*> bests_;
    std::vector<std::int64_t> weights_;
    std::vector<int> agreed_;
    std::int64_t agreed_weight_ = -1;
    // Per member, the labelling it went on from after the last meeting.
    std::vector<std::vector<int>> starts_;
    std::vector<int> lowered_, lowered_to_, changed_, nearby_;
    std::vector<std::uint32_t> near_;
    std::uint32_t near_stamp_ = 0;

    std::atomic<bool> ending_{false}, stop_{false};
    mutable std::mutex reason_mutex_;
    StopReason reason_ = StopReason::time_limit;
};

// The search of `graph` (options checked, in its own numbering) by `members`
// searches at once: member 0 in the calling thread (it alone reports
// progress and asks the interrupt hook), the others on threads of their own
// with seeds drawn apart from the caller's.  An iteration limit is shared
// out between them.  `order` as for Team.
CertifiedSearchResult team_search(std::shared_ptr<const CompactGraph> graph, int k,
                                  const CertifiedSearchOptions& options, SearchClock::time_point t0,
                                  std::vector<int> order, int members);

}  // namespace quorvel
