#include "certified/packing_bound.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "interrupt.hpp"

namespace quorvel {

namespace {

// Sets listed by one common defender, at most this many per defender and size.
constexpr int kSetsPerDefender = 4;
// Passes of the scaling climb, and the smallest relative gain worth another.
constexpr int kPasses = 12;
constexpr double kGain = 1e-3;
// Slack for floating point before the ceiling: the bound is a ratio of sums.
constexpr double kSlack = 1e-7;

using Clock = std::chrono::steady_clock;

// Adjacency in one array: items[start[v] .. start[v + 1]).
struct Lists {
    std::vector<std::size_t> start;
    std::vector<int> items;
    std::size_t size(int v) const { return start[v + 1] - start[v]; }
    const int* begin(int v) const { return items.data() + start[v]; }
    const int* end(int v) const { return items.data() + start[v + 1]; }
    struct Row {
        const int *first, *last;
        const int* begin() const { return first; }
        const int* end() const { return last; }
    };
    Row row(int v) const { return {begin(v), end(v)}; }
};

// defenders[v]: the other vertices on v's list, ascending, each once.
Lists defender_lists(const Graph& neighbors, InterruptPoller& poller) {
    const std::size_t n = neighbors.size();
    Lists d;
    d.start.assign(n + 1, 0);
    std::size_t total = 0;
    for (const auto& row : neighbors) total += row.size();
    d.items.reserve(total);
    for (std::size_t v = 0; v < n; ++v) {
        const std::size_t first = d.items.size();
        for (int u : neighbors[v]) {
            if (u < 0 || static_cast<std::size_t>(u) >= n) throw_not_a_vertex(v, u, n);
            if (static_cast<std::size_t>(u) != v) d.items.push_back(u);
        }
        std::sort(d.items.begin() + static_cast<std::ptrdiff_t>(first), d.items.end());
        d.items.erase(std::unique(d.items.begin() + static_cast<std::ptrdiff_t>(first), d.items.end()), d.items.end());
        d.start[v + 1] = d.items.size();
        poller.tick(static_cast<std::uint32_t>(neighbors[v].size() + 1));
    }
    return d;
}

// The defender lists renumbered by `order` (each in its original order).
Lists renumbered(const Lists& defenders, const std::vector<int>& order, const std::vector<int>& number) {
    const std::size_t n = order.size();
    Lists d;
    d.start.assign(n + 1, 0);
    d.items.reserve(defenders.items.size());
    for (std::size_t i = 0; i < n; ++i) {
        for (const int* u = defenders.begin(order[i]); u != defenders.end(order[i]); ++u) d.items.push_back(number[*u]);
        d.start[i + 1] = d.items.size();
    }
    return d;
}

// dependants[u]: the vertices whose defender lists hold u, in the order of
// their original numbers (which fixes the family of sets).  Built from the
// renumbered lists, where a vertex's dependants lie near it.
Lists dependant_lists(const Lists& defenders, const std::vector<int>& order) {
    const std::size_t n = order.size();
    Lists d;
    d.start.assign(n + 1, 0);
    for (int u : defenders.items) ++d.start[static_cast<std::size_t>(u) + 1];
    for (std::size_t u = 0; u < n; ++u) d.start[u + 1] += d.start[u];
    d.items.resize(defenders.items.size());
    std::vector<std::size_t> fill(d.start.begin(), d.start.end() - 1);
    for (std::size_t v = 0; v < n; ++v) {
        for (const int* u = defenders.begin(static_cast<int>(v)); u != defenders.end(static_cast<int>(v)); ++u) {
            d.items[fill[*u]++] = static_cast<int>(v);
        }
    }
    for (std::size_t u = 0; u < n; ++u) {
        std::sort(d.items.begin() + static_cast<std::ptrdiff_t>(d.start[u]),
                  d.items.begin() + static_cast<std::ptrdiff_t>(d.start[u + 1]),
                  [&order](int a, int b) { return order[a] < order[b]; });
    }
    return d;
}

// The family of sets and, for each, the terms of its inequality: one per
// vertex it touches, coded as 2 d + [member], d being how many members the
// vertex defends.  Code is wide enough for 2 k + 1.
template <class Code>
class Family {
public:
    Family(const Lists& defenders, int n) : defenders_(defenders), stamp_(static_cast<std::size_t>(n), 0),
                                           place_(static_cast<std::size_t>(n), 0) {
        start_.push_back(0);
    }

    void add(const int* members, int count) {
        ++epoch_;
        for (int i = 0; i < count; ++i) {
            for (const int* u = defenders_.begin(members[i]); u != defenders_.end(members[i]); ++u) {
                code_[touch(*u)] += 2;
            }
        }
        for (int i = 0; i < count; ++i) code_[touch(members[i])] |= 1;
        start_.push_back(vertex_.size());
        size_.push_back(count);
    }

    std::size_t sets() const { return size_.size(); }

    // Runs the passes; returns the best ratio reached.
    double climb(int levels, int n, Clock::time_point deadline, InterruptPoller& poller) const {
        const std::size_t m = sets();
        const std::size_t width = static_cast<std::size_t>(levels);
        std::vector<double> y(m, 1.0);
        std::vector<double> load(static_cast<std::size_t>(n) * width);
        std::vector<double> t(static_cast<std::size_t>(n));
        double best = 0.0;
        for (int pass = 0; pass < kPasses; ++pass) {
            const auto began = Clock::now();
            std::fill(load.begin(), load.end(), 0.0);
            double packed = 0.0;
            for (std::size_t s = 0; s < m; ++s) {
                const double w = y[s];
                packed += w * size_[s];
                for (std::size_t e = start_[s]; e < start_[s + 1]; ++e) {
                    double* at = load.data() + static_cast<std::size_t>(vertex_[e]) * width;
                    const unsigned c = code_[e];
                    if (c & 1u) at[0] += w;
                    for (unsigned level = 1; level <= (c >> 1); ++level) at[level] += w;
                }
                poller.tick(static_cast<std::uint32_t>(start_[s + 1] - start_[s] + 1));
            }
            double peak = 0.0;
            for (std::size_t u = 0; u < static_cast<std::size_t>(n); ++u) {
                const double* at = load.data() + u * width;
                double sum = 0.0, most = 0.0;
                for (std::size_t level = 0; level < width; ++level) {
                    sum += at[level];
                    most = std::max(most, sum / static_cast<double>(level + 1));
                }
                t[u] = most;
                peak = std::max(peak, most);
            }
            if (peak <= 0.0) break;
            const double value = packed / peak;
            if (value <= best * (1.0 + kGain)) {
                best = std::max(best, value);
                break;
            }
            best = value;
            // The next value costs this sweep again and the scaling sweep:
            // stop now rather than past the deadline.
            const auto now = Clock::now();
            if (pass + 1 == kPasses || now + 2 * (now - began) >= deadline) break;
            for (std::size_t s = 0; s < m; ++s) {
                double most = 0.0;
                for (std::size_t e = start_[s]; e < start_[s + 1]; ++e) most = std::max(most, t[vertex_[e]]);
                y[s] /= most;  // a set touches its members, whose t is positive
                poller.tick(static_cast<std::uint32_t>(start_[s + 1] - start_[s] + 1));
            }
        }
        return best;
    }

private:
    std::size_t touch(int u) {
        const std::size_t i = static_cast<std::size_t>(u);
        if (stamp_[i] != epoch_) {
            stamp_[i] = epoch_;
            place_[i] = vertex_.size();
            vertex_.push_back(u);
            code_.push_back(0);
        }
        return place_[i];
    }

    const Lists& defenders_;
    std::vector<std::uint64_t> stamp_;
    std::vector<std::size_t> place_;
    std::uint64_t epoch_ = 0;
    std::vector<std::size_t> start_;
    std::vector<int> vertex_;
    std::vector<Code> code_;
    std::vector<double> size_;
};

template <class Code>
double packing_ratio(const Lists& defenders, const Lists& dependants, int n, int k, int most_dependants,
                     Clock::time_point deadline, InterruptPoller& poller) {
    Family<Code> family(defenders, n);
    for (int v = 0; v < n; ++v) {
        family.add(&v, 1);
        poller.tick(static_cast<std::uint32_t>(defenders.size(v) + 1));
    }
    const int levels = 1 + std::min(k, most_dependants);
    // One pass over the single vertices: what a call without time gives, and
    // a floor for what time buys, since the first passes over a larger family
    // (every set at weight 1) can come out lower.
    const double floor = family.climb(levels, n, Clock::time_point::min(), poller);
    // Larger sets only while time is left: any family gives a valid bound.
    std::vector<int> members;
    for (int size = 2; size <= std::min(k, most_dependants) && Clock::now() < deadline; ++size) {
        members.resize(static_cast<std::size_t>(size));
        for (int u = 0; u < n; ++u) {
            const int count = static_cast<int>(dependants.size(u));
            if (count < size) continue;
            const int* w = dependants.begin(u);
            for (int shift = 0; shift < std::min(count, kSetsPerDefender); ++shift) {
                for (int j = 0; j < size; ++j) members[static_cast<std::size_t>(j)] = w[(shift + j) % count];
                family.add(members.data(), size);
                poller.tick(static_cast<std::uint32_t>(size) * 16u);
            }
            if (!(u & 4095) && Clock::now() >= deadline) break;
        }
    }
    if (Clock::now() >= deadline && family.sets() == static_cast<std::size_t>(n)) return floor;
    return std::max(floor, family.climb(levels, n, deadline, poller));
}

}  // namespace

int packing_bound(const Graph& neighbors, int k, double seconds) {
    const auto began = Clock::now();
    if (k < 1) throw std::invalid_argument("k must be at least 1, not " + std::to_string(k));
    const int n = static_cast<int>(neighbors.size());
    if (n == 0) return 0;
    const Clock::time_point deadline =
        std::isfinite(seconds) && seconds < 1e9
            ? began + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(seconds, 0.0)))
            : Clock::time_point::max();
    InterruptPoller poller;
    std::vector<int> order, number(static_cast<std::size_t>(n));
    Lists defenders;
    Lists dependants;
    {
        const Lists original = defender_lists(neighbors, poller);
        // The passes then touch memory near the last they touched instead of
        // anywhere, on graphs whose numbers say nothing of where a vertex lies.
        order = breadth_first_order(n, [&](int v) { return original.row(v); });
        for (int i = 0; i < n; ++i) number[order[i]] = i;
        check_interrupt();
        defenders = renumbered(original, order, number);
        dependants = dependant_lists(defenders, order);
        check_interrupt();
    }
    int most = 0;
    for (int u = 0; u < n; ++u) most = std::max(most, static_cast<int>(dependants.size(u)));
    // The code holds 2 d + 1 with d <= min(k, most).
    const double best = std::min(k, most) < 127
                            ? packing_ratio<std::uint8_t>(defenders, dependants, n, k, most, deadline, poller)
                            : packing_ratio<std::uint32_t>(defenders, dependants, n, k, most, deadline, poller);
    return std::max(1, static_cast<int>(std::ceil(best * (1.0 - kSlack) - kSlack)));
}

}  // namespace quorvel
