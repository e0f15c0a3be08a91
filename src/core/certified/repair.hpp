// Turning any labelling into one that defends every attack of k vertices
// (repair), and a defended one into a lighter defended one (tighten).
#pragma once

#include <vector>

#include "graph.hpp"

namespace quorvel {

// Adds units (never removes any) until every attack of size k is defended.
std::vector<int> repair(const Graph& neighbors, const std::vector<int>& labels, int k);

// Removes units one at a time while every attack of size k stays defended,
// until no single unit can go.  Throws std::invalid_argument when `labels`
// does not defend every attack to begin with.
std::vector<int> tighten(const Graph& neighbors, const std::vector<int>& labels, int k);

}  // namespace quorvel
