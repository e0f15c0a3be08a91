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
#include <optional>
#include <utility>
#include <vector>

#include "certified/stop_reason.hpp"
#include "graph.hpp"

namespace quorvel {

// What the search tells its progress callback.
struct SearchProgress {
    double elapsed = 0.0;  // seconds since the search began
    std::int64_t iterations = 0;
    std::int64_t best_weight = 0;
    bool improved = false;  // true for the first labelling and every new best
};

// An empty optional is no limit.
struct CertifiedSearchOptions {
    std::uint64_t seed = 0;
    std::optional<double> time_limit = 10.0;  // seconds
    std::optional<std::int64_t> iter_limit;   // improvement attempts
    std::optional<double> stall;              // seconds without improvement
    std::optional<std::int64_t> lower_bound;  // stop once the weight reaches it
    std::vector<int> start;                   // empty: the greedy labelling by newly covered vertices
    double heartbeat = 0.2;                   // seconds between calls without improvement
    // Stop this many times the duration of the start (the time to the first
    // tightened certified labelling) before the time limit, leaving the
    // caller time for its own finishing steps.
    double finish_reserve = 0.0;
    // Graphs of at least this many vertices are searched in a breadth-first
    // numbering, so that neighbours share cache lines; results come back in
    // the caller's numbering.  Smaller graphs fit in cache as they are.
    int renumber_from = 1 << 16;
    // Threads the search may use.  With several, graphs searched in that
    // numbering with at least `split_from` vertices are searched in as many
    // parts of it at once (each of at least half `split_from` vertices), and
    // then along the seams between them as a whole; smaller graphs by as
    // many searches at once that meet every few thousand iterations (see
    // certified_search).
    int threads = 1;
    int split_from = 1 << 16;
    // Called on every improvement and every `heartbeat` seconds otherwise,
    // always from the calling thread (a split search's halves report through
    // it: their sum, looked at every 10 ms); an exception from it ends the
    // search at once and propagates.
    std::function<void(const SearchProgress&)> progress;
};

struct CertifiedSearchResult {
    std::vector<int> labels;
    std::int64_t weight = 0;
    std::int64_t iterations = 0;
    double time_to_best = 0.0;
    double total_time = 0.0;
    std::vector<std::pair<double, std::int64_t>> trajectory;  // (seconds, weight) at each improvement
    StopReason stop_reason = StopReason::time_limit;
    bool interrupted = false;
};

// Throws std::invalid_argument unless 1 <= k <= n, for a negative or
// non-finite finish_reserve or fewer than one thread, and the errors of
// validate_graph / validate_labels.  An interrupt (quorvel::interrupted) ends
// the search: the best labelling so far comes back with interrupted = true.
// The same seed, iteration limit and number of threads (and no time limit
// reached) give the same result on every machine, whatever the threads'
// timing: a split search gives the seams' band its share of the limit first
// and the rest to its parts by size, the searches of a smaller graph share it
// evenly and meet after fixed numbers of iterations.  Without any limit it
// runs until interrupted (or the lower bound is reached).
CertifiedSearchResult certified_search(const Graph& neighbors, int k, const CertifiedSearchOptions& options);

}  // namespace quorvel
