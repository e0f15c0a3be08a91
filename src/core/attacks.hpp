// Attack generation from vertex neighbourhoods.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <unordered_set>
#include <vector>

#include "graph.hpp"

namespace quorvel {

// Hash of an attack (a list of vertex indices).
struct hasher {
    std::size_t operator()(const std::vector<int>& attack) const noexcept;
};

using AttackSet = std::unordered_set<std::vector<int>, hasher>;

// Distinct attacks of k vertices inside the radius-s neighbourhoods of the
// vertices 0 .. n-1, widened by the vertices of small components; writes
// the summary line to `out`.
Graph make_attacks_Ns(int n, int k, const Graph& neighbors, int s, std::ostream& out);
Graph make_attacks_Ns(int n, int k, const Graph& neighbors, int s = 3);

}  // namespace quorvel
