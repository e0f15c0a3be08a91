// Times the two greedy labellings by newly covered vertices on one graph read
// from stdin ("n" then one line per vertex: degree, then its list): the
// module's greedy over the lists, and the large graphs' start over the
// breadth-first renumbered compact rows (the renumbering not timed).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>

#include "certified/construction.hpp"
#include "certified/renumbering.hpp"
#include "specified/greedy.hpp"

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 3;
    int n = 0;
    std::cin >> n;
    quorvel::Graph g(static_cast<std::size_t>(n));
    for (auto& row : g) {
        int d = 0;
        std::cin >> d;
        row.resize(static_cast<std::size_t>(d));
        for (int& u : row) std::cin >> u;
    }
    const quorvel::Renumbering order(g);
    const quorvel::CompactGraph compact = order.compact(g);
    using clock = std::chrono::steady_clock;
    double best_module = 1e300, best_start = 1e300;
    long long sum_module = 0, sum_start = 0;
    for (int r = 0; r < repeats; ++r) {
        auto t0 = clock::now();
        const auto module = quorvel::greedy_uncovered(g, 2);
        auto t1 = clock::now();
        const auto start = quorvel::greedy_newly_covered(compact, 2);
        auto t2 = clock::now();
        best_module = std::min(best_module, std::chrono::duration<double>(t1 - t0).count());
        best_start = std::min(best_start, std::chrono::duration<double>(t2 - t1).count());
        sum_module = module.second;
        sum_start = 0;
        for (int x : start) sum_start += x;
    }
    std::printf("%.4f %.4f %lld %lld\n", best_module, best_start, sum_module, sum_start);
    return 0;
}
