#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "brute_force.hpp"
#include "certified/packing_bound.hpp"
#include "check.hpp"

using cpptest::throws;
using quorvel::Graph;
using quorvel::packing_bound;

namespace {

Graph cycle(int n) {
    Graph g(n);
    for (int v = 0; v < n; ++v) g[v] = {(v + n - 1) % n, (v + 1) % n};
    return g;
}

// The lightest weight defending every attack of k vertices, by trying every
// labelling with labels 0 .. k + 1 (a higher label never helps).
int lightest(const Graph& g, int k) {
    const int n = static_cast<int>(g.size());
    std::vector<int> labels(n, 0);
    int best = (k + 1) * n;
    for (;;) {
        int weight = 0;
        for (int x : labels) weight += x;
        if (weight < best && brute::every_attack_defended(g, labels, k)) best = weight;
        // Steps to the next labelling like an odometer: labels at k + 1 roll over to 0 and the
        // next one rises, so with k = 1 {2, 0} becomes {0, 1}. Rolling over all n means every
        // labelling was tried.
        int v = 0;
        while (v < n && labels[v] == k + 1) labels[v++] = 0;
        if (v == n) return best;
        ++labels[v];
    }
}

}  // namespace

TEST_CASE("packing bound: tight where the optimum is a simple count") {
    // Four vertices labelled 2 each cover themselves and two neighbours: 4 * 2 = 8 for the 12
    // vertices.
    CHECK_EQ(packing_bound(cycle(12), 1), 8);
    Graph star(10);
    for (int v = 1; v < 10; ++v) {
        star[0].push_back(v);
        star[v] = {0};
    }
    CHECK_EQ(packing_bound(star, 2), 3);
    CHECK_EQ(packing_bound(brute::complete_graph(6), 3), 4);
    CHECK_EQ(packing_bound(Graph{}, 1), 0);
    CHECK_EQ(packing_bound(Graph(3), 2), 3);  // no edges: every vertex guarded
}

TEST_CASE("packing bound: never above the optimum, with or without time") {
    std::mt19937_64 rng(7);
    for (int round = 0; round < 40; ++round) {
        const int n = 2 + round % 5;
        const Graph g = brute::random_graph(rng, n, round % 3 == 0 ? 0.7 : 0.4, round % 2 == 1);
        for (int k = 1; k <= std::min(3, n); ++k) {
            const int optimum = lightest(g, k);
            const int bound = packing_bound(g, k);
            CHECK(1 <= bound && bound <= optimum);
            const int hurried = packing_bound(g, k, 0.0);
            CHECK(1 <= hurried && hurried <= bound);
            for (int rounds : {0, 1, 7}) {
                quorvel::PackingOptions options;
                options.rounds = rounds;
                const int early = packing_bound(g, k, std::numeric_limits<double>::infinity(), options);
                CHECK(1 <= early && early <= optimum);
            }
        }
    }
}

TEST_CASE("packing bound: the ascent's value does not depend on its threads") {
    // A grid with list entries enough for eight threads.
    const int side = 300;
    Graph g(side * side);
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            if (r > 0) g[r * side + c].push_back((r - 1) * side + c);
            if (c > 0) g[r * side + c].push_back(r * side + c - 1);
            if (c + 1 < side) g[r * side + c].push_back(r * side + c + 1);
            if (r + 1 < side) g[r * side + c].push_back((r + 1) * side + c);
        }
    }
    for (int k : {1, 2, 3}) {
        quorvel::PackingOptions options;
        options.rounds = 12;
        options.threads = 1;
        const int alone = packing_bound(g, k, std::numeric_limits<double>::infinity(), options);
        options.threads = 8;
        CHECK_EQ(packing_bound(g, k, std::numeric_limits<double>::infinity(), options), alone);
        options.rounds = 0;
        CHECK(packing_bound(g, k, std::numeric_limits<double>::infinity(), options) <= alone);
    }
}

TEST_CASE("packing bound: invalid input") {
    CHECK(throws<std::invalid_argument>([] { packing_bound(cycle(4), 0); }));
    CHECK(throws<std::out_of_range>([] { packing_bound(Graph{{1}, {2}}, 1); }));
    CHECK(throws<std::out_of_range>([] { packing_bound(Graph{{-1}, {0}}, 1); }));
}
