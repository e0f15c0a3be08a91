#include "search.hpp"

#include <stdexcept>

namespace quorvel {

std::pair<std::vector<int>, int> greedy_uncovered(const Graph&, int) { throw std::logic_error("greedy_uncovered: not implemented yet"); }
std::pair<std::vector<int>, int> initialize(const Graph& neighbors, int num_attacks) { return greedy_uncovered(neighbors, num_attacks); }
std::vector<int> shaking(const std::vector<int>&, int) { throw std::logic_error("shaking: not implemented yet"); }
std::pair<std::vector<int>, std::pair<int, int>> local_search_swap_first_impr(const std::vector<int>&, const Graph&, const Graph&, int, std::uint32_t) {
    throw std::logic_error("local_search_swap_first_impr: not implemented yet");
}
VnsResult vns(const Graph&, std::uint64_t, std::uint64_t, std::uint64_t, int, int, int, int, int, float, int, std::uint32_t, bool,
              std::ostream&, const std::function<void()>&) {
    throw std::logic_error("vns: not implemented yet");
}

}  // namespace quorvel
