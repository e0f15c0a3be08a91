// The search for a set S of unguarded vertices, 1 <= |S| <= k, whose
// neighbours cannot send |S| units (see certificate.hpp), over the labels
// and capacities an IncrementalCertificate keeps.
//
// Sets are grown depth first from a root, each extended only by exclusive
// neighbours (vertices neither in it nor next to it in the graph joining two
// active vertices that share a neighbour of positive capacity), so no set is
// visited twice; growth stops where no superset of at most k vertices can
// fail.  The working arrays are sized to the graph once and left clean after
// every search, so the searches the certificate runs at every step allocate
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "interrupt.hpp"

namespace quorvel {

class IncrementalCertificate;

class SetSearch {
public:
    // Reads the labels and capacities of `cert`, which must outlive it.
    explicit SetSearch(const IncrementalCertificate& cert);
    SetSearch(const SetSearch&) = delete;
    SetSearch& operator=(const SetSearch&) = delete;

    // Every set, in a fixed order: the single vertices without any defender
    // first (lowest index), then the connected sets by their smallest vertex.
    bool search_all();

    // search_all in two steps: the single vertices without any defender,
    // then the sets by their smallest vertex among the roots [from, to).
    // The sets found from one root do not depend on the roots searched
    // before it, so ranges of roots can be searched apart.
    bool search_singles();
    bool search_roots(int from, int to);

    // The sets whose smallest vertex is r.
    bool search_from(int r);

    // Takes over the count of another search over the same certificate,
    // and with `found` its failing set.
    void take_over(const SetSearch& other, bool found);

    // The sets holding at least one of `roots`: root i enumerates those
    // holding it and none of the roots before it.
    bool search_through(const int* roots, std::size_t count);

    // The failing set of the last successful search, in the order found.
    // shrink() drops members while the rest still fails, until no single
    // member can go; a subset two or more members smaller can still fail.
    const std::vector<int>& found() const { return set_; }
    void shrink();

    // c(N(S)) under the current labels.
    std::int64_t capacity_of(const int* s, std::size_t size);

    // Whether S fails as if label(u) were `label` (a cheap recheck of a set
    // that failed before).
    bool fails_with(const int* s, std::size_t size, int u, int label);

    // Sets (and roots) whose condition was evaluated, over all searches.
    std::uint64_t examined() const { return examined_; }

private:
    template <class Admit>
    bool grow_from_root(int r, const Admit& admit);
    template <class Admit>
    bool grow(int d, const Admit& admit);
    // Takes the root (and, after a hit, every member) out of the counts.
    void release(int r, bool hit);
    void unwind_members();
    void add(int v);
    void remove(int v);
    void block(int v, const std::vector<int>& nh, int delta);
    // Active vertices other than v that share a positive-capacity neighbour with v.
    void neighbours_in_h(int v, std::vector<int>& out);
    std::uint32_t stamp();
    // c(N(S)) with `capacity(x)` for each neighbour x, counted up to `enough` at the most.
    template <class Capacity>
    std::int64_t distinct_capacity(const int* s, std::size_t size, const Capacity& capacity, std::int64_t enough);

    const IncrementalCertificate& cert_;
    std::vector<int> cnt_;      // members of the current set next to u
    std::vector<int> blocked_;  // > 0: in the current set or next to it
    std::vector<char> banned_;  // a root already finished
    std::vector<std::uint32_t> mark_;
    std::uint32_t stamp_ = 0;
    std::vector<std::vector<int>> ext_, nh_;  // per depth
    std::vector<int> set_, trial_, banned_list_;
    std::int64_t sum_ = 0;  // c(N(current set))
    std::uint64_t examined_ = 0;
    InterruptPoller poll_;  // a search can run for minutes
};

}  // namespace quorvel
