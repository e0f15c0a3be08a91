// Template definitions for combinations.hpp.
#pragma once

#include <vector>

#include "interrupt.hpp"

namespace quorvel {

template <class T>
std::vector<std::vector<T>> generate_combinations_new(const std::vector<T>& xs, int k) {
    const int n = static_cast<int>(xs.size());
    if (n < k) return {};
    // A negative k becomes a huge size here: the library's length error.
    std::vector<int> index(k);
    for (int j = 0; j < k; ++j) index[j] = j;

    std::vector<std::vector<T>> result;
    // One reservation from the (possibly wrapped) count; beyond max_size()
    // this is the library's length error, before anything is built.
    result.reserve(calc_num_combinations(n, k));

    std::vector<T> current;
    current.reserve(static_cast<std::size_t>(k));
    for (int j = 0; j < k; ++j) current.push_back(xs[index[j]]);
    result.push_back(current);

    InterruptPoller poll;
    for (;;) {
        poll.tick();
        const int i = advance_combination(index, n);
        if (i < 0) break;
        for (int j = i; j < k; ++j) current[j] = xs[index[j]];
        result.push_back(current);
    }
    return result;
}

}  // namespace quorvel
