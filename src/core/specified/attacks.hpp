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

// How an attack met before is recognised: bit sets of the vertices whose
// region holds each vertex (graphs up to about 23,000 vertices), or a table
// of the attacks found.  The result is the same; tests compare the two.
enum class AttackDedup { automatic, owner_sets, lookup_table };
Graph make_attacks_Ns(int n, int k, const Graph& neighbors, int s, std::ostream& out, AttackDedup dedup);
Graph make_attacks_Ns(int n, int k, const Graph& neighbors, int s = 3);

// Whether the owner bit sets of n visited vertices over `vertices` rows fit
// their budget, and the bytes they take.
bool owner_sets_fit(int n, std::size_t vertices);
std::uint64_t owner_sets_bytes(int n, std::size_t vertices);

// The number of attacks make_attacks_Ns(n, k, neighbors, s) returns, by the
// same walk and the owner bit sets, without building them: for graphs whose
// owner sets fit (n = 1 .. the graph's size, 1 <= k).
std::uint64_t count_attacks_Ns(int n, int k, const Graph& neighbors, int s);

}  // namespace quorvel
