#include "certified/renumbering.hpp"

#include <cstddef>

namespace quorvel {

Renumbering::Renumbering(const Graph& g)
    : old_of_(breadth_first_order(static_cast<int>(g.size()),
                                  [&](int v) -> const std::vector<int>& { return g[static_cast<std::size_t>(v)]; })),
      new_of_(g.size()) {
    for (std::size_t i = 0; i < old_of_.size(); ++i)
        new_of_[static_cast<std::size_t>(old_of_[i])] = static_cast<int>(i);
}

std::vector<int> Renumbering::permute(const std::vector<int>& labels, const std::vector<int>& target) {
    std::vector<int> out(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) out[static_cast<std::size_t>(target[i])] = labels[i];
    return out;
}

}  // namespace quorvel
