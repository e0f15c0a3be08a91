// A certified starting labelling in time linear in the size of the graph.
#pragma once

#include <vector>

#include "adjacency.hpp"

namespace quorvel {

// Greedy cover: repeatedly labels k + 1 the vertex that can defend the most
// vertices not yet covered (itself and the vertices listing it), until every
// vertex is covered.  Every unguarded vertex then has neighbours that can
// send k units, so the labelling is certified.  A bucket queue with lazy
// entries keeps it linear in the size of the graph.  Uncertified input is
// impossible here, so it never checks for an interrupt.
std::vector<int> greedy_cover(const CompactGraph& graph, int k);

}  // namespace quorvel
