#include "adjacency.hpp"

#include <utility>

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

namespace {

// Row v is the list `row(v)` without repeats (each entry kept where it is
// first named), its entries passed through `name`.
template <class Row, class Name>
void distinct_rows(const Graph& neighbors, const Row& row, const Name& name, std::vector<std::uint32_t>& begin,
                   std::vector<int>& items) {
    const std::size_t n = neighbors.size();
    begin.assign(n + 1, 0);
    std::size_t entries = 0;
    for (const std::vector<int>& list : neighbors) entries += list.size();
    items.reserve(entries);
    std::vector<int> seen(n, -1);
    for (std::size_t v = 0; v < n; ++v) {
        // Rows taken in another order than their own lie anywhere in memory:
        // their headers and then their entries are fetched a few rows ahead.
        if (v + 16 < n) __builtin_prefetch(&row(v + 16));
        if (v + 8 < n) __builtin_prefetch(row(v + 8).data());
        for (int given : row(v)) {
            const int u = name(given);
            if (seen[static_cast<std::size_t>(u)] == static_cast<int>(v)) continue;
            seen[static_cast<std::size_t>(u)] = static_cast<int>(v);
            items.push_back(u);
        }
        begin[v + 1] = static_cast<std::uint32_t>(items.size());
    }
}

}  // namespace

CompactGraph::CompactGraph(const Graph& neighbors) {
    validate_graph(neighbors);
    distinct_rows(
        neighbors, [&](std::size_t v) -> const std::vector<int>& { return neighbors[v]; }, [](int u) { return u; },
        begin_, items_);
    complete();
}

CompactGraph::CompactGraph(const Graph& neighbors, const std::vector<int>& old_of, const std::vector<int>& new_of) {
    auto row = [&](std::size_t v) -> const std::vector<int>& { return neighbors[static_cast<std::size_t>(old_of[v])]; };
    distinct_rows(neighbors, row, [&](int u) { return new_of[static_cast<std::size_t>(u)]; }, begin_, items_);
    complete();
}

CompactGraph::CompactGraph(std::vector<std::uint32_t> begin, std::vector<int> items)
    : begin_(std::move(begin)), items_(std::move(items)) {
    complete();
}

CompactGraph CompactGraph::induced(int from, int to) const {
    std::vector<std::uint32_t> begin(static_cast<std::size_t>(to - from) + 1, 0);
    std::vector<int> items;
    items.reserve(begin_[static_cast<std::size_t>(to)] - begin_[static_cast<std::size_t>(from)]);
    for (int v = from; v < to; ++v) {
        for (std::uint32_t i = first(v); i < last(v); ++i)
            if (items_[i] >= from && items_[i] < to) items.push_back(items_[i] - from);
        begin[static_cast<std::size_t>(v - from) + 1] = static_cast<std::uint32_t>(items.size());
    }
    return CompactGraph(std::move(begin), std::move(items));
}

void CompactGraph::complete() {
    const std::size_t n = begin_.size() - 1;
    // The reverse of the distinct rows, read in one sweep of compressed
    // memory: on a large graph a third of the time of the general builder.
    ReverseAdjacency& rev = listers_;
    rev.begin.assign(n + 1, 0);
    for (int u : items_) ++rev.begin[static_cast<std::size_t>(u) + 1];
    for (std::size_t v = 0; v < n; ++v) rev.begin[v + 1] += rev.begin[v];
    rev.items.resize(items_.size());
    std::vector<std::uint32_t> fill(rev.begin.begin(), rev.begin.end() - 1);
    for (std::size_t w = 0; w < n; ++w)
        for (std::uint32_t i = begin_[w]; i < begin_[w + 1]; ++i)
            rev.items[fill[static_cast<std::size_t>(items_[i])]++] = static_cast<int>(w);
    // Symmetric when every vertex lists exactly the vertices listing it.
    std::vector<int> seen(n, -1);
    symmetric_ = true;
    for (std::size_t v = 0; v < n && symmetric_; ++v) {
        const int mark = static_cast<int>(v);
        for (std::uint32_t i = begin_[v]; i < begin_[v + 1]; ++i) seen[static_cast<std::size_t>(items_[i])] = mark;
        const int x = static_cast<int>(v);
        symmetric_ = rev.last(x) - rev.first(x) == begin_[v + 1] - begin_[v];
        for (std::uint32_t i = rev.first(x); i < rev.last(x) && symmetric_; ++i)
            symmetric_ = seen[static_cast<std::size_t>(rev.items[i])] == mark;
    }
}

}  // namespace quorvel
