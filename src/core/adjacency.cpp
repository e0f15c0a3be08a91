#include "adjacency.hpp"

namespace quorvel {

void build_reverse_adjacency(const Graph& neighbors, std::size_t n, bool distinct, ReverseAdjacency& out) {
    out.begin.assign(n + 1, 0);
    // last_lister[u] == w + 1 once w has been counted for u.
    std::vector<std::uint32_t> last_lister(distinct ? n : 0, 0);
    auto counts = [&](std::size_t w, int u) {
        if (u < 0 || static_cast<std::size_t>(u) >= n) return false;
        if (!distinct) return true;
        if (last_lister[static_cast<std::size_t>(u)] == w + 1) return false;
        last_lister[static_cast<std::size_t>(u)] = static_cast<std::uint32_t>(w + 1);
        return true;
    };
    for (std::size_t w = 0; w < neighbors.size(); ++w)
        for (int u : neighbors[w])
            if (counts(w, u)) ++out.begin[static_cast<std::size_t>(u) + 1];
    for (std::size_t v = 0; v < n; ++v) out.begin[v + 1] += out.begin[v];
    out.items.resize(out.begin[n]);
    std::vector<std::uint32_t> fill(out.begin.begin(), out.begin.end() - 1);
    std::fill(last_lister.begin(), last_lister.end(), 0);
    for (std::size_t w = 0; w < neighbors.size(); ++w)
        for (int u : neighbors[w])
            if (counts(w, u)) out.items[fill[static_cast<std::size_t>(u)]++] = static_cast<int>(w);
}

}  // namespace quorvel
