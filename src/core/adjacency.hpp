// Reverse adjacency: for every vertex u, the vertices whose lists contain u;
// and a graph's distinct lists both ways in compressed rows (CompactGraph).
#pragma once

#include <cstdint>
#include <vector>

#include "graph.hpp"

namespace quorvel {

// Compressed rows: the listers of u are items[begin[u]] .. items[begin[u+1]-1],
// in increasing order of the lister.
struct ReverseAdjacency {
    std::vector<std::uint32_t> begin;
    std::vector<int> items;

    std::uint32_t first(int u) const { return begin[static_cast<std::size_t>(u)]; }
    std::uint32_t last(int u) const { return begin[static_cast<std::size_t>(u) + 1]; }
};

// Over the vertices 0 .. n-1; entries outside that range are skipped.  With
// `distinct`, a lister that names u twice is kept once.
void build_reverse_adjacency(const Graph& neighbors, std::size_t n, bool distinct, ReverseAdjacency& out);

// The lists of a graph without repeats (each kept at its first mention), in
// compressed rows, with their reverse (the listers, as
// build_reverse_adjacency gives them with `distinct`).  Built once per graph
// and shared, read only, by every certificate on it: building it is the
// costly part of a certificate on a large graph.
class CompactGraph {
public:
    // Validates the graph (validate_graph's errors).
    explicit CompactGraph(const Graph& neighbors);
    // The graph renumbered, vertex old_of[v] becoming v (new_of the inverse
    // permutation); the graph must be valid (not checked).
    CompactGraph(const Graph& neighbors, const std::vector<int>& old_of, const std::vector<int>& new_of);
    // Rows already distinct and naming only the vertices 0 .. begin.size() - 2
    // (not checked): the forward rows items[begin[v]] .. items[begin[v+1]-1].
    CompactGraph(std::vector<std::uint32_t> begin, std::vector<int> items);

    // The subgraph induced by the vertices [from, to), numbered from `from`;
    // the rows keep their order.
    CompactGraph induced(int from, int to) const;

    int n() const { return static_cast<int>(begin_.size()) - 1; }
    // v's distinct list: item(first(v)) .. item(last(v) - 1), in its order.
    std::uint32_t first(int v) const { return begin_[static_cast<std::size_t>(v)]; }
    std::uint32_t last(int v) const { return begin_[static_cast<std::size_t>(v) + 1]; }
    int item(std::uint32_t i) const { return items_[i]; }
    const std::vector<std::uint32_t>& begin() const { return begin_; }
    const std::vector<int>& items() const { return items_; }
    const ReverseAdjacency& listers() const { return listers_; }
    // Every vertex's listers are its own list (an undirected graph).
    bool symmetric() const { return symmetric_; }

private:
    // The listers and the symmetry, from the forward rows.
    void complete();

    std::vector<std::uint32_t> begin_;
    std::vector<int> items_;
    ReverseAdjacency listers_;
    bool symmetric_ = false;
};

}  // namespace quorvel
