// A certified starting labelling in time linear in the size of the graph,
// and the local repair and tighten steps that keep a labelling certified
// while touching only the vertices near a change.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "generator.hpp"
#include "graph.hpp"
#include "certified/incremental_certificate.hpp"

namespace quorvel {

// Greedy cover: repeatedly labels k + 1 the vertex that can defend the most
// vertices not yet covered (itself and the vertices listing it), until every
// vertex is covered.  Every unguarded vertex then has neighbours that can
// send k units, so the labelling is certified.  A bucket queue with lazy
// entries keeps it linear in the size of the graph.  Uncertified input is
// impossible here, so it never checks for an interrupt.
std::vector<int> greedy_cover(const IncrementalCertificate& cert);

// Fixes the violating set `s` by adding its deficit to one vertex of N(S):
// the one whose new units remove the most shortfall (how far c(N(w)) is
// below k for unguarded w) per unit, ties to the lowest index.  Changed
// labels are appended to `changes` as (vertex, old label) when given.  With
// a generator, ties are broken at random, and with `explore` percent
// probability any helper that removes some shortfall is taken instead.
struct RepairChoice {
    Generator* rng = nullptr;
    int explore = 0;
};
using Changes = std::vector<std::pair<int, int>>;

// The local steps with their scratch sized once per graph, so that a search
// calling them at every iteration allocates nothing.
class LocalSteps {
public:
    explicit LocalSteps(IncrementalCertificate& cert);

    void fix_violation(const std::vector<int>& s, Changes* changes = nullptr, RepairChoice choice = {});

    // Repairs after the labels of `changed` went down: only sets through
    // those vertices or their listers can fail.  Afterwards the labelling is
    // certified (when it was before the changes).
    void repair_after(const std::vector<int>& changed, Changes* changes = nullptr, RepairChoice choice = {});

    // Lowers each of `candidates` (in the order given) as far as it stays
    // certified, one unit at a time.  Returns the units removed.
    std::int64_t tighten_vertices(const std::vector<int>& candidates, Changes* changes = nullptr);

private:
    IncrementalCertificate& cert_;
    // A helper named by several members of the set is scored once per call.
    std::vector<std::uint32_t> scored_;
    std::vector<std::int64_t> gain_;
    std::uint32_t stamp_ = 0;
    std::vector<int> set_;
};

// The same steps with scratch of their own, for one-off calls.
void fix_violation(IncrementalCertificate& cert, const std::vector<int>& s, Changes* changes = nullptr,
                   RepairChoice choice = {});
void repair_after(IncrementalCertificate& cert, const std::vector<int>& changed, Changes* changes = nullptr,
                  RepairChoice choice = {});
std::int64_t tighten_vertices(IncrementalCertificate& cert, const std::vector<int>& candidates,
                              Changes* changes = nullptr);

// Repairs any labelling: every vertex in turn is the root of the sets checked.
void repair_all(IncrementalCertificate& cert);

// Tightens every labelled vertex, heaviest first (ties by index).
std::int64_t tighten_all(IncrementalCertificate& cert);

}  // namespace quorvel
