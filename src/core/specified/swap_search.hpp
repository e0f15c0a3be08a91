// The swap local search: move units between two vertices while that lowers
// the number of undefended attacks of a list, first improvement, pairs in
// shuffled order.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "graph.hpp"

namespace quorvel {

// (labels, (undefended count, weight of the given labelling)).
std::pair<std::vector<int>, std::pair<int, int>> local_search_swap_first_impr(const std::vector<int>& solution,
                                                                              const Graph& neighbors,
                                                                              const Graph& attacks, int tries,
                                                                              std::uint32_t num_alternatives_cutoff);

// How the swap search counts a move's re-check list: with its shortcuts
// (on graphs and attack lists whose reach sets fit in memory), or by
// checking every entry.  The same result and draws; tests compare them.
enum class SwapChecks { shortcuts, every_entry };
std::pair<std::vector<int>, std::pair<int, int>> local_search_swap(const std::vector<int>& solution,
                                                                   const Graph& neighbors, const Graph& attacks,
                                                                   int tries, std::uint32_t num_alternatives_cutoff,
                                                                   SwapChecks checks);

// The search with its working storage kept between runs, so that a caller
// running it again and again (the VNS driver, once per step) allocates
// nothing once the first run has sized it.
class SwapSearch {
public:
    explicit SwapSearch(SwapChecks checks = SwapChecks::shortcuts);
    ~SwapSearch();
    SwapSearch(const SwapSearch&) = delete;
    SwapSearch& operator=(const SwapSearch&) = delete;

    // Runs from `solution` on input already validated; returns the best
    // count, the labels that reach it are labels().  The graph and the
    // attack list must stay alive and unchanged between runs that pass the
    // same objects: what is derived from them is kept.
    int run(const std::vector<int>& solution, const Graph& neighbors, const Graph& attacks, int tries,
            std::uint32_t num_alternatives_cutoff);

    std::vector<int>& labels();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel
