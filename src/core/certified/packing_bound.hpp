// A lower bound on the lightest labelling defending every attack of k
// vertices, in time near-linear in the number of list entries: the larger
// of two dual solutions of the model's relaxation, a packing of weights on
// vertex sets scaled pass by pass until no vertex is overloaded, and weights
// on the single-vertex and ownership inequalities raised round by round.
// Why both bound the optimum is proven in the docstring of the companion
// package's packing_bound module.
#pragma once

#include <limits>

#include "graph.hpp"

namespace quorvel {

struct PackingOptions {
    // The most rounds of the ascent on the weights of the single and
    // ownership inequalities: -1 for the default, 0 for none (the passes
    // alone).
    int rounds = -1;
    // Threads of the ascent, 0 for the hardware's (at most 8); the value
    // does not depend on it.
    int threads = 0;
};

// The ceiling of the larger bound; at least 1 on a graph with vertices, 0
// on the empty graph.  The packing's family holds every vertex alone and,
// for k >= 2, up to four windows of s = 2 .. k consecutive dependants of
// each defender (dependants in vertex order, taken cyclically).  The
// ascent's rounds follow a schedule planned for as many as the time holds
// (at most 2,000), or without time for a budget of sweeps over the lists.
// Every pass's and round's value is a valid bound: once `seconds` have
// passed (measured from the call) no more sets are added and no further
// pass or round starts (nor one that would end past them), and the best
// value so far is returned; one pass over the single vertices and one round
// always run, so more time never gives less than none.
// Entries equal to their own vertex and repeats are ignored.  Throws
// std::out_of_range for an entry naming no vertex, std::invalid_argument
// for k < 1, and `interrupted` when the interrupt hook asks.
int packing_bound(const Graph& neighbors, int k, double seconds = std::numeric_limits<double>::infinity(),
                  const PackingOptions& options = PackingOptions());

}  // namespace quorvel
