// Reverse adjacency: for every vertex u, the vertices whose lists contain u.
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

}  // namespace quorvel
