#include "certified/construction.hpp"

#include <algorithm>
#include <cstdint>

#include "coverage.hpp"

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

std::vector<int> greedy_newly_covered(const CompactGraph& graph, int k) {
    const int n = graph.n();
    const ReverseAdjacency& rev = graph.listers();
    std::vector<int> labels(static_cast<std::size_t>(n), 0);
    if (n == 0) return labels;
    // count[v]: uncovered vertices among v and its list.
    std::vector<int> count(static_cast<std::size_t>(n), 0);
    std::vector<char> covered(static_cast<std::size_t>(n), 0);
    int top = 0;
    for (int v = 0; v < n; ++v) {
        int c = 1;
        for (std::uint32_t i = graph.first(v); i < graph.last(v); ++i)
            if (graph.item(i) != v) ++c;
        count[v] = c;
        top = std::max(top, c);
    }
    // Per count, the vertices last seen with it, uncovered and covered apart.
    std::vector<std::vector<int>> open(static_cast<std::size_t>(top) + 1), closed(static_cast<std::size_t>(top) + 1);
    // Among equal counts the vertex whose count changed last comes first, so
    // the picks go on next to the last one, then the lowest number: in a
    // breadth-first numbering they sweep the graph from its first vertex,
    // without gaps that cost units when filled.
    for (int v = n - 1; v >= 0; --v) open[count[v]].push_back(v);
    auto pop = [&](std::vector<int>& b, bool want_covered) {
        while (!b.empty()) {
            const int v = b.back();
            b.pop_back();
            if (count[v] == top && static_cast<bool>(covered[v]) == want_covered) return v;
        }
        return -1;
    };
    CoverStep step(static_cast<std::size_t>(n));
    const std::int64_t cap = static_cast<std::int64_t>(k) + 1;
    int done = 0;
    while (done < n) {
        int best = -1;
        while (best < 0) {
            best = pop(open[top], false);
            if (best < 0) best = pop(closed[top], true);
            if (best < 0) --top;
        }
        const std::int64_t label = covered[best] ? top + 1 : top;
        labels[best] = static_cast<int>(std::min(label, cap));
        const int* row = graph.items().data() + graph.first(best);
        step.cover(best, row, row + (graph.last(best) - graph.first(best)), rev, covered, count);
        done += static_cast<int>(step.newly().size());
        for (int w : step.changed())
            if (count[w] > 0) (covered[w] ? closed : open)[count[w]].push_back(w);
    }
    return labels;
}

}  // namespace quorvel
