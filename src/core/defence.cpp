/*
 * Throws std::logic_error from each of its three functions, so a caller gets an exception in place
 * of a result. The parameters are unnamed because none is read, and the stream handed to the last
 * receives nothing.
 */
#include "defence.hpp"

#include <stdexcept>

namespace quorvel {

std::pair<bool, std::unordered_set<int>> is_attack_defended(const std::vector<int>&, const Graph&, const std::vector<int>&, int, std::uint32_t) { throw std::logic_error("not implemented yet"); }
std::tuple<int, Coverage, std::unordered_set<int>> solution_quasi_infeasibility_roulette(const std::vector<int>&, const Graph&, const Graph&, int, std::uint32_t, bool) { throw std::logic_error("not implemented yet"); }
std::pair<int, std::vector<int>> binary_solution_quasi_infeasibility_roulette_lazy_combinations(const std::vector<int>&, const Graph&, int, std::uint64_t, int, std::uint32_t, int, std::ostream&) { throw std::logic_error("not implemented yet"); }

}  // namespace quorvel
