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

// Greedy by newly covered vertices: repeatedly labels the vertex whose
// closed list holds the most vertices not yet covered with that many units
// (one more when it was covered already, at most k + 1), until every vertex
// is covered.  Not certified in general: it is a start for repair_all,
// lighter than the cover, and in linear time (a bucket queue with lazy
// entries, uncovered vertices first among equal counts).  Repaired and
// tightened it is about as light as the module's greedy labelling, at a
// fraction of its time on a large graph.
std::vector<int> greedy_newly_covered(const CompactGraph& graph, int k);

}  // namespace quorvel
