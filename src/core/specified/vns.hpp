// The variable neighbourhood search: greedy start, then shaking and the swap
// local search in turn, each step kept when a check against the intense
// attack sample finds nothing undefended.
#pragma once

#include <cstdint>
#include <ostream>
#include <tuple>
#include <utility>
#include <vector>

#include "graph.hpp"

namespace quorvel {

// (labels, (undefended count, weight), iterations, seconds the call ran,
// seconds at the last improvement).  The seconds are counted from the start
// of the call, the construction of the attack sets included; the time limit
// is looked at only between steps, so the call can run past it: by the
// seconds it ran minus time_limit.
using VnsResult = std::tuple<std::vector<int>, std::pair<int, int>, int, float, float>;

VnsResult vns(const Graph& neighbors, std::uint64_t comb_take_all_bound, std::uint64_t comb_intense_max,
              std::uint64_t comb_lightweight_max, int num_attacks, int time_limit, int iter_limit, int k_min, int k_max,
              float move_prob, int tries, std::uint32_t num_alternatives_cutoff, bool verbose, std::ostream& out);

}  // namespace quorvel
