#include "certified/construction.hpp"

#include <algorithm>

namespace quorvel {

std::vector<int> greedy_cover(const CompactGraph& graph, int k) {
    const int n = graph.n();
    const ReverseAdjacency& rev = graph.listers();
    std::vector<int> labels(static_cast<std::size_t>(n), 0);
    if (n == 0) return labels;
    // C(u) = {u} and the vertices listing u; gain[u] counts its uncovered ones.
    std::vector<char> self_listed(static_cast<std::size_t>(n), 0), covered(static_cast<std::size_t>(n), 0);
    std::vector<int> gain(static_cast<std::size_t>(n), 0);
    int top = 0;
    for (int u = 0; u < n; ++u) {
        for (std::uint32_t i = rev.first(u); i < rev.last(u); ++i)
            if (rev.items[i] == u) self_listed[u] = 1;
        gain[u] = static_cast<int>(rev.last(u) - rev.first(u)) + (self_listed[u] ? 0 : 1);
        top = std::max(top, gain[u]);
    }
    std::vector<std::vector<int>> bucket(static_cast<std::size_t>(top) + 1);
    // Descending index within a bucket, so the lowest index pops first.
    for (int u = n - 1; u >= 0; --u) bucket[gain[u]].push_back(u);
    auto lose = [&](int w) {
        if (--gain[w] > 0) bucket[gain[w]].push_back(w);
    };
    const int label = k + 1;
    while (top > 0) {
        std::vector<int>& b = bucket[top];
        if (b.empty()) {
            --top;
            continue;
        }
        const int u = b.back();
        b.pop_back();
        if (gain[u] != top || labels[u] != 0) continue;  // stale entry
        labels[u] = label;
        auto cover = [&](int v) {
            if (covered[v]) return;
            covered[v] = 1;
            // Whoever could have covered v counts it no more: v itself and v's list.
            bool self = false;
            for (std::uint32_t i = graph.first(v); i < graph.last(v); ++i) {
                const int w = graph.item(i);
                if (w == v) self = true;
                lose(w);
            }
            if (!self) lose(v);
        };
        cover(u);
        for (std::uint32_t i = rev.first(u); i < rev.last(u); ++i) cover(rev.items[i]);
        gain[u] = 0;
    }
    return labels;
}

}  // namespace quorvel
