// The neighbourhood an attack is gathered from: the vertices within s steps
// of a vertex along the adjacency lists, widened by the vertices of
// components too small to hold an attack.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "graph.hpp"
#include "marks.hpp"

namespace quorvel {

// The vertices of components with fewer than k vertices, in component order.
std::vector<int> small_component_vertices(const Graph& neighbors, int k);

// Vertices reachable from v in at most s steps along the lists, plus the
// small-component vertices, ascending.
class Regions {
public:
    Regions(const Graph& g, int s, const std::vector<int>& small) : g_(g), s_(s), small_(small), mark_(g.size(), 0) {}

    void of(int v, std::vector<int>& out) {
        const std::uint32_t m = next_stamp(stamp_, mark_);
        out.clear();
        auto add = [&](int x) {
            if (mark_[x] != m) {
                mark_[x] = m;
                out.push_back(x);
            }
        };
        add(v);
        for (int u : g_[v]) {
            add(u);
            if (s_ < 2) continue;
            for (int w : g_[u]) {
                add(w);
                if (s_ == 3)
                    for (int x : g_[w]) add(x);
            }
        }
        for (int x : small_) add(x);
        std::sort(out.begin(), out.end());
    }

private:
    const Graph& g_;
    int s_;
    const std::vector<int>& small_;
    std::vector<std::uint32_t> mark_;
    std::uint32_t stamp_ = 0;
};

}  // namespace quorvel
