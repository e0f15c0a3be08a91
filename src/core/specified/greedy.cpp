#include "specified/greedy.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "adjacency.hpp"
#include "coverage.hpp"
#include "interrupt.hpp"
#include "marks.hpp"
#include "specified/labels.hpp"

namespace quorvel {

namespace {

// count[v]: vertices in v's closed neighbourhood, repeated entries once.
std::vector<int> closed_neighbourhood_sizes(const Graph& neighbors, InterruptPoller& poll) {
    const int n = static_cast<int>(neighbors.size());
    std::vector<int> count(static_cast<std::size_t>(n), 0);
    std::vector<std::uint32_t> mark(static_cast<std::size_t>(n), 0);
    std::uint32_t stamp = 0;
    for (int v = 0; v < n; ++v) {
        const std::uint32_t m = next_stamp(stamp, mark);
        mark[v] = m;
        int c = 1;
        for (int u : neighbors[v])
            if (mark[u] != m) {
                mark[u] = m;
                ++c;
            }
        count[v] = c;
        poll.tick(static_cast<std::uint32_t>(neighbors[v].size()) + 1);
    }
    return count;
}

// The choice of a full scan: the largest count; among equals the last
// uncovered vertex, or the first one when all of them are covered.  Two lazy
// max-heaps give it without the scan: uncovered vertices keyed (count, v),
// covered ones keyed (count, -v).  An entry is current while its vertex has
// that count and that coverage; stale entries are dropped on top.
class BestVertex {
public:
    BestVertex(const std::vector<int>& count, const std::vector<char>& covered) : count_(count), covered_(covered) {
        const int n = static_cast<int>(count.size());
        open_.reserve(static_cast<std::size_t>(n));
        for (int v = 0; v < n; ++v) open_.push_back(open_key(v));
        std::make_heap(open_.begin(), open_.end());
    }

    int pick() {
        const int a = settle(open_, false), b = settle(closed_, true);
        return (b < 0 || (a >= 0 && count_[a] >= count_[b])) ? a : b;
    }

    // After the count or the coverage of w changed; a count of 0 is never
    // chosen while anything is uncovered.
    void changed(int w) {
        if (count_[w] == 0) return;
        auto& heap = covered_[w] ? closed_ : open_;
        heap.push_back(covered_[w] ? closed_key(w) : open_key(w));
        std::push_heap(heap.begin(), heap.end());
    }

private:
    static std::uint64_t key(int c, std::uint32_t low) { return (static_cast<std::uint64_t>(c) << 32) | low; }
    std::uint64_t open_key(int v) const { return key(count_[v], static_cast<std::uint32_t>(v)); }
    std::uint64_t closed_key(int v) const { return key(count_[v], 0xffffffffu - static_cast<std::uint32_t>(v)); }

    int settle(std::vector<std::uint64_t>& heap, bool want_covered) {
        while (!heap.empty()) {
            const std::uint64_t top = heap.front();
            const std::uint32_t low = static_cast<std::uint32_t>(top);
            const int v = static_cast<int>(want_covered ? 0xffffffffu - low : low);
            if (static_cast<bool>(covered_[v]) == want_covered && count_[v] == static_cast<int>(top >> 32)) return v;
            std::pop_heap(heap.begin(), heap.end());
            heap.pop_back();
        }
        return -1;
    }

    const std::vector<int>& count_;
    const std::vector<char>& covered_;
    std::vector<std::uint64_t> open_, closed_;
};

}  // namespace

std::pair<std::vector<int>, int> greedy_uncovered(const Graph& neighbors, int num_attacks) {
    validate_graph(neighbors);
    const int n = static_cast<int>(neighbors.size());
    std::vector<int> labels(static_cast<std::size_t>(n), 0);
    if (n == 0) return {labels, 0};
    InterruptPoller poll;

    // count[v]: uncovered vertices in v's closed neighbourhood.  Covering u
    // lowers the count of u and of every vertex listing u, so the counts are
    // kept up to date in O(edges) overall instead of being recounted for
    // every vertex at every step.
    std::vector<int> count = closed_neighbourhood_sizes(neighbors, poll);
    ReverseAdjacency listers;
    build_reverse_adjacency(neighbors, static_cast<std::size_t>(n), true, listers);
    std::vector<char> covered(static_cast<std::size_t>(n), 0);
    BestVertex choice(count, covered);

    CoverStep step(static_cast<std::size_t>(n));
    // 64-bit so that a huge num_attacks means "no cap" instead of wrapping.
    const std::int64_t cap = static_cast<std::int64_t>(num_attacks) + 1;
    int covered_count = 0;
    while (covered_count < n) {
        const int best = choice.pick();
        const int best_count = count[best];
        // The best vertex's own count is one of the new units unless it was
        // covered already; either way it gets one per newly covered neighbour.
        const std::int64_t label = covered[best] ? best_count + 1 : best_count;
        labels[best] = static_cast<int>(std::min(label, cap));
        const std::vector<int>& row = neighbors[best];
        poll.tick(step.cover(best, row.data(), row.data() + row.size(), listers, covered, count));
        for (int w : step.changed()) choice.changed(w);
        covered_count += best_count;
    }
    return {labels, checked_weight(label_sum(labels), "greedy_uncovered")};
}

std::pair<std::vector<int>, int> initialize(const Graph& neighbors, int num_attacks) {
    return greedy_uncovered(neighbors, num_attacks);
}

}  // namespace quorvel
