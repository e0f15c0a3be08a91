// Weights of labellings as the specified functions report them: a sum of
// 32-bit labels that must fit a 32-bit integer.
#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel {

inline constexpr std::int64_t kIntMin = std::numeric_limits<int>::min();
inline constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();

inline std::int64_t label_sum(const std::vector<int>& labels) {
    std::int64_t sum = 0;
    for (int x : labels) sum += x;
    return sum;
}

// The sum of the positive labels, which bounds what one vertex can collect.
inline std::int64_t positive_label_sum(const std::vector<int>& labels) {
    std::int64_t sum = 0;
    for (int x : labels)
        if (x > 0) sum += x;
    return sum;
}

// `sum` as an int, or std::overflow_error naming `who`.
inline int checked_weight(std::int64_t sum, const char* who) {
    if (sum < kIntMin || sum > kIntMax) {
        throw std::overflow_error(std::string(who) + ": the sum of the labels does not fit a 32-bit integer");
    }
    return static_cast<int>(sum);
}

}  // namespace quorvel
