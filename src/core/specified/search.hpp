// Search heuristics: greedy construction, shaking, swap local search and
// the variable neighbourhood search that drives them.
#pragma once

#include <cstdint>
#include <ostream>
#include <tuple>
#include <utility>
#include <vector>

#include "graph.hpp"

namespace quorvel {

std::pair<std::vector<int>, int> greedy_uncovered(const Graph& neighbors, int num_attacks);
std::pair<std::vector<int>, int> initialize(const Graph& neighbors, int num_attacks);

std::vector<int> shaking(const std::vector<int>& solution, int k);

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

using VnsResult = std::tuple<std::vector<int>, std::pair<int, int>, int, float, float>;

VnsResult vns(const Graph& neighbors, std::uint64_t comb_take_all_bound, std::uint64_t comb_intense_max,
              std::uint64_t comb_lightweight_max, int num_attacks, int time_limit, int iter_limit, int k_min,
              int k_max, float move_prob, int tries, std::uint32_t num_alternatives_cutoff, bool verbose,
              std::ostream& out);

}  // namespace quorvel
