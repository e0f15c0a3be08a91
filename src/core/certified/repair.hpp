// Turning any labelling into one that defends every attack of k vertices
// (repair), and a defended one into a lighter defended one (tighten), over
// the incremental certificate: each step looks only at the vertices near
// the labels it changes.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "certified/incremental_certificate.hpp"
#include "generator.hpp"
#include "graph.hpp"

namespace quorvel {

// How a repair picks the vertex that receives a failing set's missing units.
// Without a generator: the one whose new units remove the most shortfall
// (how far c(N(w)) is below k for unguarded w) per unit, ties to the lowest
// index.  With one, ties are broken at random, and with `explore` percent
// probability any helper that removes some shortfall is taken instead.
// With `hubs`, a helper without units that more than 2k vertices list gets
// k + 1 at once (all it could ever send usefully) instead of just the
// missing units: later repairs nearby then find it able to help, and the
// tightening takes back what stays unused.  Listed by fewer (a grid's vertex
// at k >= 2), such a hub costs more than it serves.
struct RepairChoice {
    Generator* rng = nullptr;
    int explore = 0;
    bool hubs = false;
};

// Changed labels as (vertex, old label), in the order of the changes.
using Changes = std::vector<std::pair<int, int>>;

// Repair and tighten steps with their scratch sized once per graph, so that
// a search calling them at every iteration allocates nothing.
class LocalSteps {
public:
    explicit LocalSteps(IncrementalCertificate& cert);

    // Repairs after the labels of `changed` went down: only sets through
    // those vertices or their listers can fail.  Afterwards the labelling is
    // certified (when it was before the changes).
    void repair_after(const std::vector<int>& changed, Changes* changes = nullptr, RepairChoice choice = {});

    // Lowers each of `candidates` (in the order given) as far as it stays
    // certified.  Returns the units removed.
    std::int64_t tighten_vertices(const std::vector<int>& candidates, Changes* changes = nullptr);

    // Repairs any labelling, adding units only.  The failing sets are fixed
    // in the order the full certificate finds them (single vertices without
    // any defender first, then by smallest vertex), each time the first
    // one, without running the full certificate again: raising labels never
    // makes a set fail, so a root found clean stays clean unless a new
    // defender joins sets through it.
    void repair_all();

    // Tightens every labelled vertex, heaviest first (ties by index).  On a
    // certified labelling no single unit can be removed afterwards: fewer
    // units elsewhere never make a removal possible again.
    std::int64_t tighten_all();

private:
    // Fixes the failing set `s` by adding its deficit to one vertex of N(S)
    // chosen by `choice`, or labelling a lone vertex without any defender 1.
    void fix_violation(const std::vector<int>& s, Changes* changes, RepairChoice choice);
    // The vertex of N(S) that receives the deficit of `s`; -1 when S has no
    // defender at all.
    int choose_helper(const std::vector<int>& s, std::int64_t deficit, RepairChoice choice);
    // The shortfall that units on u remove: its own and that of its listers
    // (each at most the deficit), scored once per stamp `st`.
    std::int64_t gain_of(int u, std::int64_t deficit, std::uint32_t st);
    // Marks for a new search the roots below `limit` of the sets that a new
    // defender u can have joined.
    void recheck_around(int u, int limit);

    IncrementalCertificate& cert_;
    // A helper named by several members of the set is scored once per call.
    std::vector<std::uint32_t> scored_;
    std::vector<std::int64_t> gain_;
    std::uint32_t stamp_ = 0;
    std::vector<int> set_;
    Changes fixed_;
    // repair_all's roots to search again (a min-heap) and the breadth-first
    // walk that finds them.
    std::vector<int> recheck_, walk_, depth_;
    std::vector<char> queued_;
    std::vector<std::uint32_t> seen_;
    std::uint32_t seen_stamp_ = 0;
};

// Adds units (never removes any) until every attack of size k is defended.
// Throws the graph and labelling errors of validate_graph and validate_labels.
std::vector<int> repair(const Graph& neighbors, const std::vector<int>& labels, int k);
std::vector<int> repair(std::shared_ptr<const CompactGraph> graph, const std::vector<int>& labels, int k);

// Removes units one at a time while every attack of size k stays defended,
// until no single unit can go.  Throws std::invalid_argument when `labels`
// does not defend every attack to begin with, and the errors of repair.
std::vector<int> tighten(const Graph& neighbors, const std::vector<int>& labels, int k);
std::vector<int> tighten(std::shared_ptr<const CompactGraph> graph, const std::vector<int>& labels, int k);

}  // namespace quorvel
