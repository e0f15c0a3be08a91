#include <cstdint>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "check.hpp"
#include "graph.hpp"
#include "specified/attacks.hpp"
#include "specified/combinations.hpp"
#include "specified/hash_order.hpp"

using quorvel::Graph;

TEST_CASE("print_neighbors writes one line per list, every entry followed by a blank") {
    std::ostringstream out;
    // The empty middle list still gets its newline, which is why two newlines stand together in
    // the expected text.
    quorvel::print_neighbors(Graph{{1, 2}, {}, {0}}, out);
    CHECK_EQ(out.str(), std::string("1 2 \n\n0 \n"));

    std::ostringstream none;
    quorvel::print_neighbors(Graph{}, none);
    CHECK_EQ(none.str(), std::string());
}

TEST_CASE("print_solution writes the labels and then the weight") {
    std::ostringstream out;
    quorvel::print_solution({{0, 2, 0}, 2}, out);
    CHECK_EQ(out.str(), std::string("0 2 0 \n2\n"));

    std::ostringstream empty;
    quorvel::print_solution({{}, 0}, empty);
    CHECK_EQ(empty.str(), std::string("\n0\n"));

    std::ostringstream negative;
    quorvel::print_solution({{-1, 3}, -7}, negative);
    CHECK_EQ(negative.str(), std::string("-1 3 \n-7\n"));
}

TEST_CASE("hasher gives the worked values") {
    const quorvel::hasher h;
    CHECK_EQ(h({}), std::size_t{0});
    CHECK_EQ(h({0}), std::size_t{2654435832ULL});
    // {0} and {-1} hash alike, so a set using hasher has to tell such keys apart by comparing
    // them. The next two lines show that the position of a value counts.
    CHECK_EQ(h({-1}), std::size_t{2654435832ULL});
    CHECK_EQ(h({0, 1}), std::size_t{172251576469ULL});
    CHECK_EQ(h({1, 0}), std::size_t{225056424531ULL});
    CHECK_EQ(h({5, 7, 9}), std::size_t{14009956364847ULL});
}

TEST_CASE("advance_combination walks the k-subsets in lexicographic order") {
    std::vector<int> idx{0, 1};
    std::vector<std::vector<int>> seen{idx};
    std::vector<int> changed;
    // The return value is the leftmost position that changed, negative once no subset is left: {0,
    // 1} to {0, 2} gives 1, while {0, 3} to {1, 2} gives 0 because both entries move.
    for (int i; (i = quorvel::advance_combination(idx, 4)) >= 0;) {
        seen.push_back(idx);
        changed.push_back(i);
    }
    CHECK(seen == (std::vector<std::vector<int>>{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}));
    CHECK(changed == (std::vector<int>{1, 1, 0, 1, 0}));
    CHECK(idx == (std::vector<int>{2, 3}));  // left on the last subset

    std::vector<int> empty;
    CHECK(!quorvel::next_combination(empty, 3));  // k = 0: a single subset

    // Same order as the materialised enumeration.
    std::vector<int> xs(7);
    for (int i = 0; i < 7; ++i) xs[i] = i;
    const auto all = quorvel::generate_combinations_new(xs, 3);
    std::vector<int> cur{0, 1, 2};
    std::size_t pos = 0;
    bool same = all[pos] == cur;
    while (quorvel::next_combination(cur, 7)) same = same && ++pos < all.size() && all[pos] == cur;
    CHECK(same);
    // A walk that ends too soon would leave same true; the count, 35 subsets for 3 out of 7,
    // exposes it.
    CHECK_EQ(pos + 1, all.size());
}

TEST_CASE("generate_combinations_new on a negative k throws the library's length error") {
    CHECK(cpptest::throws<std::length_error>([] { quorvel::generate_combinations_new(std::vector<int>{1, 2}, -1); }));
}

TEST_CASE("generate_combinations_new reserves exactly the count") {
    const auto combos = quorvel::generate_combinations_new(std::vector<int>{1, 2, 3, 4, 5, 6}, 3);
    CHECK_EQ(combos.size(), std::size_t{20});
    // 6 * 5 * 4 / 6 = 20. Growth by repeated insertion would usually overshoot this capacity.
    CHECK_EQ(combos.capacity(), std::size_t{20});
}

// The straightforward form of the neighbourhood generation: the attack
// order is the container's, so the set must be filled exactly like this.
static Graph reference_attacks(int n, int k, const Graph& g, int s) {
    // Vertices from components with fewer than k members join every region, since such a component
    // cannot fill a k-subset by itself.
    std::vector<int> small;
    for (const auto& comp : quorvel::find_connected_components(g))
        if (static_cast<int>(comp.size()) < k) small.insert(small.end(), comp.begin(), comp.end());
    const std::uint64_t possible = quorvel::calc_num_combinations(n, k);
    std::unordered_set<std::vector<int>, quorvel::hasher> set;
    for (int v = 0; v < n; ++v) {
        // Sized by g rather than n, because a region can reach vertices at or beyond n when only
        // part of the graph is visited.
        std::vector<bool> in(g.size(), false);
        in[v] = true;
        for (int u : g[v]) {
            in[u] = true;
            if (s >= 2)
                for (int w : g[u]) {
                    in[w] = true;
                    if (s == 3)
                        for (int x : g[w]) in[x] = true;
                }
        }
        for (int x : small) in[x] = true;
        // The ascending scan leaves the region sorted and free of repeats, so a subset reached
        // from two vertices is the same vector and the set drops the second one.
        std::vector<int> region;
        for (int x = 0; x < static_cast<int>(in.size()); ++x)
            if (in[x]) region.push_back(x);
        for (const auto& c : quorvel::generate_combinations_new(region, k)) set.insert(c);
        // Tested for equality, and only after a whole region has gone in. With n below g.size()
        // the count can jump past possible: for n = 2 and k = 1 possible is 2, but a first region
        // of three vertices inserts three sets and the loop goes on. Moving the test or using >=
        // could change the result.
        if (set.size() == possible) break;
    }
    return Graph(set.begin(), set.end());
}

TEST_CASE("make_attacks_Ns keeps the order of the straightforward form") {
    // A ring of 24 vertices with chords, plus a 2-vertex and a 1-vertex component.
    Graph g(27);
    auto edge = [&g](int a, int b) {
        g[a].push_back(b);
        g[b].push_back(a);
    };
    for (int i = 0; i < 24; ++i) edge(i, (i + 1) % 24);
    for (int i = 0; i < 24; i += 5) edge(i, (i + 7) % 24);
    // Vertex 26 gets no edge. Both extra components are smaller than k = 3, only vertex 26 is for
    // k = 2, and neither is for k = 1.
    edge(24, 25);
    for (int s = 1; s <= 3; ++s) {
        for (int k = 1; k <= 3; ++k) {
            std::ostringstream out;
            const Graph got = quorvel::make_attacks_Ns(27, k, g, s, out);
            CHECK(got == reference_attacks(27, k, g, s));
        }
    }
}

TEST_CASE("make_attacks_Ns writes the summary line to the given stream") {
    std::ostringstream out;
    // The regions are {0, 1}, {0, 1, 2}, {1, 2, 3} and {2, 3}; their pairs cover all but {0, 3},
    // hence 5 out of 6.
    const Graph path{{1}, {0, 2}, {1, 3}, {2}};
    const Graph got = quorvel::make_attacks_Ns(4, 2, path, 1, out);
    CHECK_EQ(got.size(), std::size_t{5});
    CHECK_EQ(out.str(), std::string("There are 5 attacks for neighborhood 1 out of possible 6\n"));

    std::ostringstream silent;
    bool thrown = false;
    try {
        quorvel::make_attacks_Ns(4, 2, path, 4, silent);
    } catch (const std::out_of_range& e) {
        thrown = std::string(e.what()) == "Allowed neighborhood sizes (s) are 1, 2 or 3";
    }
    CHECK(thrown);
    CHECK(silent.str().empty());
}

TEST_CASE("make_attacks_Ns matches the straightforward form on random graphs, both ways of deduplicating") {
    // Seeded random lists: asymmetric entries, repeats, self-entries and
    // isolated vertices included, so small components and one-way reach occur.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 60; ++trial) {
        // The engine's sequence is fixed by the standard and reduced with %, so every run sees the
        // same graphs. Adding or reordering an rng() call changes all later draws.
        const int n = 1 + static_cast<int>(rng() % 40);
        const int degree = 1 + static_cast<int>(rng() % 4);
        Graph g(n);
        for (int v = 0; v < n; ++v) {
            if (rng() % 7 == 0) continue;
            const int d = static_cast<int>(rng() % (degree + 1));
            for (int i = 0; i < d; ++i) {
                const int u = static_cast<int>(rng() % n);
                g[v].push_back(u);
                if (rng() % 3 != 0) g[u].push_back(v);
            }
        }
        // s cycles every 3 trials and the partial visit every 4, so within 12 trials each s meets
        // a partial visit.
        const int s = 1 + trial % 3;
        const int k = 1 + static_cast<int>(rng() % 4);
        // Now and then only the first vertices' neighbourhoods are visited,
        // while their regions still reach every vertex of the graph.
        const int visited = trial % 4 == 0 ? 1 + static_cast<int>(rng() % n) : n;
        const Graph expected = reference_attacks(visited, k, g, s);
        for (auto dedup : {quorvel::AttackDedup::owner_sets, quorvel::AttackDedup::lookup_table}) {
            std::ostringstream out;
            CHECK(quorvel::make_attacks_Ns(visited, k, g, s, out, dedup) == expected);
        }
    }
}

TEST_CASE("hash_chain_order follows a default-constructed set through its rehashes") {
    std::mt19937_64 rng(11);
    for (std::size_t size : {0u, 1u, 12u, 13u, 14u, 29u, 100u, 5000u, 70000u}) {
        std::vector<std::uint64_t> hashes;
        Graph keys;
        std::unordered_set<std::vector<int>, quorvel::hasher> set;
        while (keys.size() < size) {
            const std::vector<int> key{static_cast<int>(rng() % 1000), static_cast<int>(rng() % 1000)};
            // Only accepted keys are recorded, so keys and hashes stay in insertion order and
            // share their indices.
            if (set.insert(key).second) {
                keys.push_back(key);
                hashes.push_back(quorvel::hasher{}(key));
            }
        }
        Graph got;
        // The result holds indices into hashes, which keys turns back into vectors for comparison
        // with the set's own iteration order.
        for (std::uint32_t e : quorvel::hash_chain_order(hashes)) got.push_back(keys[e]);
        CHECK(got == Graph(set.begin(), set.end()));
    }
}
