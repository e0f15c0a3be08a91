// Template definitions for combinations.hpp.
#pragma once

#include <stdexcept>

namespace quorvel {

template <class T>
std::vector<std::vector<T>> generate_combinations_new(const std::vector<T>& xs, int k) {
    throw std::logic_error("generate_combinations_new: not implemented yet");
}

}  // namespace quorvel
