#include "specified/shaking.hpp"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "interrupt.hpp"
#include "specified/labels.hpp"
#include "specified/random.hpp"

namespace quorvel {

namespace {

bool all_zero(const std::vector<int>& labels) {
    return std::all_of(labels.begin(), labels.end(), [](int x) { return x == 0; });
}

void check_shaking_input(const std::vector<int>& solution, int k) {
    if (solution.empty()) throw std::invalid_argument("shaking: the solution is empty, there is no vertex to draw");
    if (k < 0) throw std::invalid_argument("shaking: k must not be negative, got " + std::to_string(k));
    if (k == 0 && all_zero(solution)) {
        throw std::invalid_argument("shaking: k is 0 and every label is 0, there is no unit to remove");
    }
}

// The unit list is never built: the chosen positions come in increasing
// order, so one walk over the labels maps each to its vertex.
void remove_sampled_units(const std::vector<int>& solution, int k, std::vector<int>& result) {
    const std::int64_t units = positive_label_sum(solution);
    if (units < 1 || k < 1) return;
    int v = 0;
    std::int64_t end = solution[0] > 0 ? solution[0] : 0;  // one past the last position of vertex v
    selection_sample(global_random_generator, units, k, [&](std::int64_t pos) {
        while (pos >= end) {
            ++v;
            if (solution[v] > 0) end += solution[v];
        }
        --result[v];
    });
}

}  // namespace

std::vector<int> shaking(const std::vector<int>& solution, int k) {
    check_shaking_input(solution, k);
    std::vector<int> result(solution);
    const int n = static_cast<int>(solution.size());
    auto& g = global_random_generator;
    remove_sampled_units(solution, k, result);

    InterruptPoller poll;
    for (int i = 0; i < k; ++i) {
        poll.tick();
        const int v = uniform_int32(g, 0, n - 1);
        result[v] = static_cast<int>(static_cast<std::uint32_t>(result[v]) + 1u);
    }

    // Negative labels can cancel the additions; find out before a draw loop
    // that could never end.
    if (all_zero(result)) {
        throw std::invalid_argument("shaking: every label is 0 before the final removal, there is no unit to remove");
    }
    for (;;) {
        poll.tick();
        const int v = uniform_int32(g, 0, n - 1);
        if (result[v] != 0) {
            result[v] = static_cast<int>(static_cast<std::uint32_t>(result[v]) - 1u);
            break;
        }
    }
    return result;
}

}  // namespace quorvel
