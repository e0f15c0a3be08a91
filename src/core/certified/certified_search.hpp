// An anytime search over labellings that defend every attack of k vertices.
//
// Every labelling it holds is certified: it starts from a certified one
// (greedy cover, or the caller's labelling repaired) and changes it only by
// steps that the incremental certificate accepts.  Each iteration removes
// the units of a small random region, or moves units to a vertex nearby,
// repairs locally and tightens the surroundings; it walks through
// labellings of equal weight, and kicks (a few changes kept whatever they
// weigh) take it out of local optima.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "graph.hpp"

namespace quorvel {

struct CertifiedSearchOptions {
    std::uint64_t seed = 0;
    double time_limit = 10.0;             // seconds; < 0: none
    std::int64_t iteration_limit = -1;    // < 0: none
    double stall_limit = -1.0;            // seconds without improvement; < 0: none
    std::vector<int> start;               // empty: greedy cover
    double heartbeat = 0.2;               // seconds between calls without improvement
    // (seconds, iterations, weight, improved); an exception from it ends the
    // search and propagates.
    std::function<void(double, std::int64_t, std::int64_t, bool)> callback;
};

struct CertifiedSearchResult {
    std::vector<int> labels;
    std::int64_t weight = 0;
    std::int64_t iterations = 0;
    double time_to_best = 0.0;
    double total_time = 0.0;
    std::vector<std::pair<double, std::int64_t>> trajectory;  // (seconds, weight) at each improvement
    bool interrupted = false;
};

// Throws std::invalid_argument unless 1 <= k <= n, and the errors of
// validate_graph / validate_labels.  An interrupt (quorvel::interrupted) ends
// the search: the best labelling so far comes back with interrupted = true.
// The same seed with an iteration limit (and no time limit reached) gives the
// same result on every machine.
CertifiedSearchResult certified_search(const Graph& neighbors, int k, const CertifiedSearchOptions& options);

}  // namespace quorvel
