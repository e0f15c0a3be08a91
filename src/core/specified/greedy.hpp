// The greedy starting labelling: repeatedly label the vertex whose closed
// neighbourhood holds the most uncovered vertices.
#pragma once

#include <utility>
#include <vector>

#include "graph.hpp"

namespace quorvel {

// (labels, weight).  Each chosen vertex gets one unit per vertex it newly
// covers (itself included unless already covered), at most num_attacks + 1.
std::pair<std::vector<int>, int> greedy_uncovered(const Graph& neighbors, int num_attacks);

// The starting labelling of the search: the greedy one.
std::pair<std::vector<int>, int> initialize(const Graph& neighbors, int num_attacks);

}  // namespace quorvel
