/*
 * Throws std::logic_error for every n and k, counting nothing.
 */
#include "combinations.hpp"

namespace quorvel {

std::uint64_t calc_num_combinations(int, int) { throw std::logic_error("calc_num_combinations: not implemented yet"); }

}  // namespace quorvel
