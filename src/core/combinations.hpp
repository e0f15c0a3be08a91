// Counting and enumerating combinations: the one binomial count and the one
// enumeration order used everywhere in the system.
#pragma once

#include <cstdint>
#include <vector>

namespace quorvel {

// n over k with unsigned 64-bit arithmetic that wraps silently.
std::uint64_t calc_num_combinations(int n, int k);

// Every k-element combination of xs, lexicographic over positions.
template <class T>
std::vector<std::vector<T>> generate_combinations_new(const std::vector<T>& xs, int k);

}  // namespace quorvel

#include "combinations_impl.hpp"
