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

// Lazy enumeration of the k-subsets of 0 .. n-1 in the same lexicographic
// order, one index vector at a time.  Start from idx = 0, 1, ..., k-1 (with
// 0 <= k <= n); each call moves idx to the next subset and returns the
// first position it changed (positions before it keep their values), or -1
// after the last subset, leaving idx unchanged.
inline int advance_combination(std::vector<int>& idx, int n) {
    const int k = static_cast<int>(idx.size());
    int i = k - 1;
    while (i >= 0 && idx[i] == n - k + i) --i;
    if (i < 0) return -1;
    ++idx[i];
    for (int j = i + 1; j < k; ++j) idx[j] = idx[j - 1] + 1;
    return i;
}

// As advance_combination; false after the last subset.
inline bool next_combination(std::vector<int>& idx, int n) { return advance_combination(idx, n) >= 0; }

}  // namespace quorvel

#include "specified/combinations_impl.hpp"
