// Exact checks by brute force for small graphs, independent of the
// certificate: one attack by augmenting paths, every attack by enumeration.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "graph.hpp"

namespace brute {

// Whether one attack is defended: a b-matching of its unguarded vertices to
// listed neighbours with capacity, found by augmenting paths.
inline bool attack_defended(const quorvel::Graph& g, const std::vector<int>& labels, const std::vector<int>& attack) {
    std::vector<int> left;
    for (int v : attack)
        if (labels[v] <= 0) left.push_back(v);
    const int n = static_cast<int>(g.size());
    std::vector<int> cap(n);
    for (int u = 0; u < n; ++u) cap[u] = labels[u] > 1 ? labels[u] - 1 : 0;
    std::vector<std::vector<int>> served(n);  // defender -> attacked vertices it serves
    std::vector<int> seen;
    std::function<bool(int)> augment = [&](int v) -> bool {
        for (int u : g[v]) {
            if (seen[u]) continue;
            seen[u] = 1;
            if (static_cast<int>(served[u].size()) < cap[u]) {
                served[u].push_back(v);
                return true;
            }
            for (int& w : served[u]) {
                if (augment(w)) {
                    w = v;
                    return true;
                }
            }
        }
        return false;
    };
    for (int v : left) {
        seen.assign(n, 0);
        if (!augment(v)) return false;
    }
    return true;
}

// Every attack of exactly k vertices (n <= 20); k outside 1..n: nothing to defend.
inline bool every_attack_defended(const quorvel::Graph& g, const std::vector<int>& labels, int k) {
    const int n = static_cast<int>(g.size());
    if (k < 1 || k > n) return true;
    for (std::uint32_t mask = 0; mask < (1u << n); ++mask) {
        if (__builtin_popcount(mask) != k) continue;
        std::vector<int> attack;
        for (int v = 0; v < n; ++v)
            if (mask >> v & 1u) attack.push_back(v);
        if (!attack_defended(g, labels, attack)) return false;
    }
    return true;
}

// Undirected with edge probability p, or directed lists when `directed`;
// vertex 0 names its first neighbour twice (a repeated entry counts once).
inline quorvel::Graph random_graph(std::mt19937_64& rng, int n, double p, bool directed) {
    quorvel::Graph g(n);
    std::uniform_real_distribution<double> coin(0.0, 1.0);
    for (int v = 0; v < n; ++v)
        for (int u = directed ? 0 : v + 1; u < n; ++u) {
            if (u == v || coin(rng) >= p) continue;
            g[v].push_back(u);
            if (!directed) g[u].push_back(v);
        }
    if (n > 1 && !directed && !g[0].empty()) g[0].push_back(g[0][0]);
    return g;
}

// The rows x cols grid, row by row.
inline quorvel::Graph grid(int rows, int cols) {
    quorvel::Graph g(static_cast<std::size_t>(rows * cols));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const int v = r * cols + c;
            if (r > 0) g[v].push_back(v - cols);
            if (r + 1 < rows) g[v].push_back(v + cols);
            if (c > 0) g[v].push_back(v - 1);
            if (c + 1 < cols) g[v].push_back(v + 1);
        }
    return g;
}

// Every vertex listing every other one, ascending.
inline quorvel::Graph complete_graph(int n) {
    quorvel::Graph g(n);
    for (int v = 0; v < n; ++v)
        for (int u = 0; u < n; ++u)
            if (u != v) g[v].push_back(u);
    return g;
}

}  // namespace brute
