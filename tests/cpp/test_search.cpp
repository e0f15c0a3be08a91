// The pair shuffle of the swap local search, observed from outside: on a
// complete graph labelled [2, 0, ...] under the attack [1, 2] exactly two
// pairs, (1, 0) and (2, 0), have an improving move, and the first of them in
// shuffled order decides the result.  The defence checks run in exact mode
// and draw nothing, so the generator advances only by the shuffle's draws.
#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "brute_force.hpp"
#include "check.hpp"
#include "interrupt.hpp"
#include "specified/greedy.hpp"
#include "specified/random.hpp"
#include "specified/swap_search.hpp"
#include "specified/vns.hpp"

using namespace quorvel;

namespace {

// Which of the labellings [0, 2, 0, ...] / [0, 0, 2, ...] the shuffled
// order leads to.
std::vector<int> expected_winner(const std::vector<std::pair<int, int>>& order, int n) {
    std::vector<int> labels(n, 0);
    for (const auto& [a, b] : order) {
        if (b == 0 && (a == 1 || a == 2)) {
            labels[a] = 2;
            break;
        }
    }
    return labels;
}

std::vector<std::pair<int, int>> pair_list(int n) {
    std::vector<std::pair<int, int>> pairs;
    for (int a = 1; a < n; ++a)
        for (int b = 0; b < a; ++b) pairs.emplace_back(a, b);
    return pairs;
}

}  // namespace

TEST_CASE("local search shuffle: n = 3 makes one draw over [0, 5]") {
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        global_random_generator.seed(seed);
        std::mt19937 expected(seed);
        auto order = pair_list(3);
        const std::uint64_t x = uniform_uint64(expected, 0, 5);
        std::swap(order[1], order[x / 3]);
        std::swap(order[2], order[x % 3]);

        const auto result = local_search_swap_first_impr({2, 0, 0}, brute::complete_graph(3), {{1, 2}}, 5, 1000);
        CHECK(result.first == expected_winner(order, 3));
        CHECK(result.second == std::make_pair(0, 2));
        CHECK(global_random_generator == expected);
    }
}

TEST_CASE("local search shuffle: n = 4 draws over [0, 1], [0, 11], [0, 29]") {
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        global_random_generator.seed(seed);
        std::mt19937 expected(seed);
        auto order = pair_list(4);
        std::swap(order[1], order[uniform_uint64(expected, 0, 1)]);
        const std::uint64_t x = uniform_uint64(expected, 0, 11);
        std::swap(order[2], order[x / 4]);
        std::swap(order[3], order[x % 4]);
        const std::uint64_t y = uniform_uint64(expected, 0, 29);
        std::swap(order[4], order[y / 6]);
        std::swap(order[5], order[y % 6]);

        const auto result = local_search_swap_first_impr({2, 0, 0, 0}, brute::complete_graph(4), {{1, 2}}, 5, 1000);
        CHECK(result.first == expected_winner(order, 4));
        CHECK(result.second == std::make_pair(0, 2));
        CHECK(global_random_generator == expected);
    }
}

TEST_CASE("vns writes its lines to the given stream") {
    global_random_generator.seed(123);
    std::ostringstream out;
    // Path 0-1-2: greedy gives [0, 3, 0]; k_min above the weight keeps every
    // pass at the loop head.
    const auto result = vns({{1}, {0, 2}, {1}}, 100, 100, 100, 2, 60, 4, 5, 6, 0.5f, 5, 1000, true, out);
    CHECK_EQ(std::get<2>(result), 4);
    CHECK_EQ(out.str(), std::string("Initial solution fitness: 0 3\n"));
}

namespace {
int hook_calls = 0;
bool third_call_interrupts() { return ++hook_calls == 3; }
}  // namespace

TEST_CASE("vns ends when the interrupt hook asks, also while it only spins at the loop head") {
    global_random_generator.seed(123);
    for (int k_min : {1, 5}) {  // 5 > k_max: no step ever runs
        std::ostringstream out;
        hook_calls = 0;
        set_interrupt_hook(&third_call_interrupts);
        bool thrown = false;
        try {
            vns({{1}, {0, 2}, {1}}, 100, 100, 100, 2, 3600, 2000000000, k_min, 3, 0.5f, 5, 1000, false, out);
        } catch (const interrupted&) {
            thrown = true;
        }
        set_interrupt_hook(nullptr);
        CHECK(thrown);
        CHECK_EQ(hook_calls, 3);
    }
}

// The greedy construction as a full scan per step, recounting every closed
// neighbourhood with sets: the choice the incremental form must reproduce.
static std::pair<std::vector<int>, int> greedy_by_scan(const Graph& g, int num_attacks) {
    const int n = static_cast<int>(g.size());
    std::vector<int> labels(n, 0);
    std::set<int> covered;
    while (static_cast<int>(covered.size()) < n) {
        int best = -1, best_count = 0;
        std::set<int> best_new;
        for (int v = 0; v < n; ++v) {
            std::set<int> fresh;
            if (!covered.count(v)) fresh.insert(v);
            for (int u : g[v])
                if (!covered.count(u)) fresh.insert(u);
            const int count = static_cast<int>(fresh.size());
            if (count > best_count || (count == best_count && count > 0 && fresh.count(v))) {
                best = v;
                best_count = count;
                best_new = fresh;
            }
        }
        const long long label = best_new.count(best) ? best_count : best_count + 1;
        labels[best] = static_cast<int>(std::min<long long>(label, static_cast<long long>(num_attacks) + 1));
        covered.insert(best_new.begin(), best_new.end());
    }
    int weight = 0;
    for (int x : labels) weight += x;
    return {labels, weight};
}

TEST_CASE("greedy_uncovered makes the full scan's choices, ties included") {
    // Regular structures (rings, grids, matchings) tie often; random lists
    // add asymmetric, repeated and self entries.
    std::mt19937 rng(5);
    std::vector<Graph> graphs;
    for (int n : {1, 2, 7, 12}) {
        Graph ring(n);
        for (int v = 0; v < n; ++v) {
            ring[v].push_back((v + 1) % n);
            ring[(v + 1) % n].push_back(v);
        }
        graphs.push_back(ring);
    }
    Graph grid(36);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c) {
            if (c + 1 < 6) {
                grid[r * 6 + c].push_back(r * 6 + c + 1);
                grid[r * 6 + c + 1].push_back(r * 6 + c);
            }
            if (r + 1 < 6) {
                grid[r * 6 + c].push_back(r * 6 + c + 6);
                grid[r * 6 + c + 6].push_back(r * 6 + c);
            }
        }
    graphs.push_back(grid);
    for (int trial = 0; trial < 200; ++trial) {
        const int n = 1 + static_cast<int>(rng() % 50);
        Graph g(n);
        const int edges = static_cast<int>(rng() % (2 * n + 1));
        for (int e = 0; e < edges; ++e) {
            const int a = static_cast<int>(rng() % n), b = static_cast<int>(rng() % n);
            g[a].push_back(b);
            if (rng() % 4 != 0) g[b].push_back(a);
        }
        graphs.push_back(g);
    }
    for (const Graph& g : graphs)
        for (int num_attacks : {-1, 0, 2, 1000})
            CHECK(greedy_uncovered(g, num_attacks) == greedy_by_scan(g, num_attacks));
}

TEST_CASE("the swap search's shortcuts keep every answer and draw of the plain search") {
    // Random lists (asymmetric, repeated and self entries), labels with
    // zeros, ones, larger values and a few negatives, attacks with repeated
    // vertices, and cutoffs and tries that put checks in both modes.  The
    // larger instances make longer passes, where one move's shortcuts rest
    // on the answers of many others.
    struct Size {
        int vertices, attacks, length, trials;
    };
    std::mt19937 rng(3);
    int compared = 0;
    for (const Size size : {Size{14, 12, 3, 400}, Size{40, 80, 4, 300}}) {
        for (int trial = 0; trial < size.trials; ++trial) {
            const int n = 2 + static_cast<int>(rng() % size.vertices);
            Graph g(n);
            const int edges = static_cast<int>(rng() % (3 * n));
            for (int e = 0; e < edges; ++e) {
                const int a = static_cast<int>(rng() % n), b = static_cast<int>(rng() % n);
                g[a].push_back(b);
                if (rng() % 4 != 0) g[b].push_back(a);
            }
            std::vector<int> labels(n);
            for (int& x : labels) {
                const unsigned r = rng() % 10;
                x = r < 5 ? 0 : r < 7 ? 1 : r < 9 ? static_cast<int>(2 + rng() % 4) : -static_cast<int>(rng() % 2);
            }
            long long sum = 0;
            for (int x : labels) sum += x;
            if (sum < 0) labels[0] += static_cast<int>(-sum);
            Graph attacks(1 + rng() % size.attacks);
            for (auto& attack : attacks) {
                const int len = 1 + static_cast<int>(rng() % size.length);
                for (int j = 0; j < len; ++j) attack.push_back(static_cast<int>(rng() % n));
            }
            const int tries = static_cast<int>(rng() % 4);
            const std::uint32_t cutoffs[] = {0, 1, 2, 3, 5, 100};
            const std::uint32_t cutoff = cutoffs[rng() % 6];
            const std::uint32_t seed = rng();
            global_random_generator.seed(seed);
            const auto plain = local_search_swap(labels, g, attacks, tries, cutoff, SwapChecks::every_entry);
            const auto after_plain = global_random_generator();
            global_random_generator.seed(seed);
            const auto fast = local_search_swap(labels, g, attacks, tries, cutoff, SwapChecks::shortcuts);
            const auto after_fast = global_random_generator();
            CHECK(fast == plain);
            CHECK_EQ(after_fast, after_plain);
            const bool same = fast == plain && after_fast == after_plain;
            if (!same) break;
            ++compared;
        }
    }
    CHECK_EQ(compared, 700);
}
