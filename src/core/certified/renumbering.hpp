// The graph in breadth-first order (each component from its lowest vertex
// left), and the way back.  On a graph drawn without any order (points of a
// geometric graph, say) every step of a search would otherwise reach
// vertices scattered over all of memory.
#pragma once

#include <vector>

#include "adjacency.hpp"
#include "graph.hpp"

namespace quorvel {

class Renumbering {
public:
    explicit Renumbering(const Graph& g);

    // The graph in the new numbering.  Filled in the new order, so that the
    // lists lie in memory in it; they keep their order (a repeated entry
    // once), and one-way entries stay as given.
    CompactGraph compact(const Graph& g) const { return CompactGraph(g, old_of_, new_of_); }

    std::vector<int> to_new(const std::vector<int>& labels) const { return permute(labels, new_of_); }
    std::vector<int> to_old(const std::vector<int>& labels) const { return permute(labels, old_of_); }

private:
    static std::vector<int> permute(const std::vector<int>& labels, const std::vector<int>& target);

    std::vector<int> old_of_;  // by new number
    std::vector<int> new_of_;  // by old number
};

}  // namespace quorvel
