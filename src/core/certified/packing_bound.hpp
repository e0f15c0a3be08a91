// A lower bound on the lightest labelling defending every attack of k
// vertices, in time near-linear in the number of list entries: a packing of
// weights on vertex sets, scaled pass by pass until no vertex is overloaded.
// Why any such packing bounds the optimum is proven in the docstring of the
// companion package's packing_bound module.
#pragma once

#include <limits>

#include "graph.hpp"

namespace quorvel {

// ceil(sum_S y_S |S| / t) for the packing the passes reach; at least 1 on a
// graph with vertices, 0 on the empty graph.  The family holds every vertex
// alone and, for k >= 2, up to four windows of s = 2 .. k consecutive
// dependants of each defender (dependants in vertex order, taken
// cyclically).  Each pass's value is a valid bound: once `seconds` have
// passed (measured from the call) no more sets are added and no further
// pass starts (nor one that would end past them), and the best value so
// far is returned; one pass always runs.  More time never gives less: the
// value is at least that of one pass over the single vertices alone, which
// is what a call without time gives.
// Entries equal to their own vertex and repeats are ignored.  Throws
// std::out_of_range for an entry naming no vertex, std::invalid_argument
// for k < 1, and `interrupted` when the interrupt hook asks.
struct PackingOptions {
    // Rounds of the ascent on the weights of the single and ownership rows
    // (see packing_bound): -1 for the default, 0 for none (the passes alone).
    int rounds = -1;
    // Threads of the ascent, 0 for the hardware's (at most 8); the value
    // does not depend on it.
    int threads = 0;
};

int packing_bound(const Graph& neighbors, int k, double seconds = std::numeric_limits<double>::infinity(),
                  const PackingOptions& options = PackingOptions());

}  // namespace quorvel
