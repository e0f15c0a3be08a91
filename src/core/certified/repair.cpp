#include "certified/repair.hpp"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "adjacency.hpp"
#include "certified/certificate.hpp"
#include "interrupt.hpp"

namespace quorvel {

std::vector<int> repair(const Graph& neighbors, const std::vector<int>& labels, int k) {
    validate_graph(neighbors);
    validate_labels(labels, neighbors);
    const int n = static_cast<int>(neighbors.size());
    std::vector<int> out = labels;
    Certifier certifier(neighbors, k);
    if (!certifier.in_range()) return out;

    // Distinct vertices whose lists contain u, to count the unguarded
    // vertices a unit placed at u could serve.
    ReverseAdjacency listers;
    build_reverse_adjacency(neighbors, static_cast<std::size_t>(n), true, listers);

    // Each round fixes one failing set S.  A vertex chosen as helper had
    // c(u) <= c(N(S)) < k and gains at least one unit of capacity, so it is
    // chosen at most k times; a member of S is labelled at most once.  The
    // loop therefore ends after at most n * (k + 1) rounds.
    std::vector<int> s, candidates;
    std::vector<char> is_candidate(static_cast<std::size_t>(n), 0);
    std::vector<int> shortfall(static_cast<std::size_t>(n), 0);
    std::uint64_t examined = 0;
    InterruptPoller poll;
    while (certifier.find_violation(out, s, examined)) {
        poll.tick(static_cast<std::uint32_t>(n) + 1);  // each round also scans every vertex
        const std::int64_t deficit = static_cast<std::int64_t>(s.size()) - certifier.capacity_of(s);
        candidates.clear();
        for (int v : s)
            for (int u : neighbors[v])
                if (!is_candidate[u]) {
                    is_candidate[u] = 1;
                    candidates.push_back(u);
                }
        for (int u : candidates) is_candidate[u] = 0;
        if (candidates.empty()) {
            // Only a lone vertex with an empty list fails this way.
            out[s.front()] = 1;
            continue;
        }
        // Shortfall of an unguarded vertex w: how far c(N(w)) is below k.  The
        // helper chosen is the one whose new units remove the most shortfall
        // per unit spent (a guarded vertex turns every added unit into
        // capacity, an unguarded one keeps the first for itself), then the
        // cheapest, then the lowest index.
        for (int w = 0; w < n; ++w) {
            shortfall[w] = 0;
            if (out[w] > 0) continue;
            const std::int64_t c = certifier.capacity_of_vertex(w, out);
            if (c < k) shortfall[w] = static_cast<int>(k - c);
        }
        int best = -1;
        std::int64_t best_gain = -1, best_cost = 1;
        for (int u : candidates) {
            std::int64_t gain = out[u] <= 0 ? shortfall[u] : 0;
            for (std::uint32_t i = listers.first(u); i < listers.last(u); ++i)
                gain += std::min<std::int64_t>(deficit, shortfall[listers.items[i]]);
            const std::int64_t cost = out[u] >= 1 ? deficit : deficit + 1 - static_cast<std::int64_t>(out[u]);
            const std::int64_t lhs = gain * best_cost, rhs = best_gain * cost;
            if (best < 0 || lhs > rhs || (lhs == rhs && (cost < best_cost || (cost == best_cost && u < best)))) {
                best = u;
                best_gain = gain;
                best_cost = cost;
            }
        }
        out[best] = static_cast<int>((out[best] >= 1 ? out[best] : 1) + deficit);
    }
    return out;
}

std::vector<int> tighten(const Graph& neighbors, const std::vector<int>& labels, int k) {
    validate_graph(neighbors);
    validate_labels(labels, neighbors);
    const int n = static_cast<int>(neighbors.size());
    Certifier certifier(neighbors, k);
    std::vector<int> s;
    std::uint64_t examined = 0;
    if (certifier.find_violation(labels, s, examined)) {
        throw std::invalid_argument("tighten needs a labelling that defends every attack of size " +
                                    std::to_string(k) + "; repair it first");
    }
    std::vector<int> out = labels;
    std::vector<int> order;
    for (int v = 0; v < n; ++v)
        if (out[v] >= 1) order.push_back(v);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return out[a] > out[b]; });

    // Each vertex goes down as far as it can before the next one is tried.
    // Fewer units elsewhere never make a removal possible again, so one pass
    // leaves no single removable unit.  Most vertices cannot give up even one
    // unit, so that is tried first.  Being defended is monotone in each label,
    // so beyond it the lowest label that keeps v defended is found by
    // bisection: the same result as removing one unit at a time, in
    // O(log label) checks instead of one per unit (2^31 for the largest label).
    for (int v : order) {
        int lo = 0, hi = out[v];  // out[v] = hi is defended; every label below lo is not
        out[v] = hi - 1;
        if (certifier.find_violation(out, s, examined)) {
            lo = hi;
        } else {
            hi -= 1;
        }
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            out[v] = mid;
            if (certifier.find_violation(out, s, examined)) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        out[v] = hi;
    }
    return out;
}

}  // namespace quorvel
