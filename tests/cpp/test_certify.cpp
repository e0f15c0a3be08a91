#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "brute_force.hpp"
#include "certified/certificate.hpp"
#include "certified/repair.hpp"
#include "check.hpp"

using cpptest::throws;
using quorvel::certify;
using quorvel::Graph;
using quorvel::repair;
using quorvel::tighten;

namespace {

const Graph kPath3 = {{1}, {0, 2}, {1}};

}  // namespace

TEST_CASE("certify: shared defender with one spare unit loses the pair") {
    auto r = certify(kPath3, {0, 2, 0}, 2);
    CHECK(!r.defended);
    CHECK_EQ(r.attack, (std::vector<int>{0, 2}));
    CHECK_EQ(r.sets_examined, 3u);
    CHECK(certify(kPath3, {0, 3, 0}, 2).defended);
    CHECK(certify(kPath3, {0, 2, 0}, 1).defended);
}

TEST_CASE("certify: nothing to attack") {
    for (int k : {-1, 0, 4}) {
        auto r = certify(kPath3, {0, 0, 0}, k);
        CHECK(r.defended);
        CHECK(r.attack.empty());
        CHECK_EQ(r.sets_examined, 0u);
    }
}

TEST_CASE("certify: a star's centre serves two of any three leaves") {
    Graph star = {{1, 2, 3, 4, 5}, {0}, {0}, {0}, {0}, {0}};
    std::vector<int> labels = {3, 0, 0, 0, 0, 0};
    CHECK(certify(star, labels, 2).defended);
    auto r = certify(star, labels, 4);
    CHECK(!r.defended);
    CHECK_EQ(r.attack.size(), 4u);
}

TEST_CASE("certify: invalid input") {
    CHECK(throws<std::invalid_argument>([] { certify(kPath3, {0, 1}, 1); }));
    CHECK(throws<std::out_of_range>([] { certify({{1}, {3}}, {0, 2}, 1); }));
    CHECK(throws<std::out_of_range>([] { certify({{-1}, {0}}, {0, 2}, 1); }));
}

TEST_CASE("repair and tighten on a path") {
    CHECK_EQ(repair(kPath3, {0, 2, 0}, 2), (std::vector<int>{0, 3, 0}));
    CHECK_EQ(tighten(kPath3, {2, 2, 2}, 1), (std::vector<int>{0, 2, 0}));
    CHECK(throws<std::invalid_argument>([] { tighten(kPath3, {0, 2, 0}, 2); }));
}

TEST_CASE("certify: the violating set is minimal and inside the attack") {
    // Vertex 2 alone has no defender; the pair {0, 4} shares one spare unit.
    Graph g = {{1}, {0, 4}, {}, {4}, {1, 3}};
    auto r = certify(g, {0, 2, 0, 0, 0}, 3);
    CHECK(!r.defended);
    CHECK_EQ(r.violating_set, (std::vector<int>{2}));
    CHECK_EQ(r.attack, (std::vector<int>{0, 1, 2}));
    auto pair = certify(kPath3, {0, 2, 0}, 2);
    CHECK_EQ(pair.violating_set, (std::vector<int>{0, 2}));
    CHECK(certify(kPath3, {0, 3, 0}, 2).violating_set.empty());
}

namespace {

std::int64_t capacity_of(const Graph& g, const std::vector<int>& labels, const std::vector<int>& s) {
    std::vector<char> seen(g.size(), 0);
    std::int64_t total = 0;
    for (int v : s)
        for (int u : g[v])
            if (!seen[u]) {
                seen[u] = 1;
                total += std::max(labels[u] - 1, 0);
            }
    return total;
}

bool fails(const Graph& g, const std::vector<int>& labels, const std::vector<int>& s) {
    for (int v : s)
        if (labels[v] > 0) return false;
    return capacity_of(g, labels, s) < static_cast<std::int64_t>(s.size());
}

// Small graphs of every kind the lists allow: undirected, one-way, with
// repeated entries and self-loops, and labels from -1 to 3.
struct Case {
    Graph g;
    std::vector<int> labels;
    int k;
};

Case random_case(std::mt19937_64& rng, int max_n) {
    Case c;
    const int n = 1 + static_cast<int>(rng() % static_cast<std::uint64_t>(max_n));
    c.g = brute::random_graph(rng, n, 0.1 + 0.5 * static_cast<double>(rng() % 100) / 100.0, rng() % 4 == 0);
    if (rng() % 5 == 0) {
        const int v = static_cast<int>(rng() % static_cast<std::uint64_t>(n));
        c.g[v].push_back(v);
    }
    c.labels.resize(static_cast<std::size_t>(n));
    for (int& x : c.labels) x = static_cast<int>(rng() % 5) - 1;
    c.k = static_cast<int>(rng() % static_cast<std::uint64_t>(std::min(n, 4) + 2));  // 0 .. min(n, 4) + 1
    return c;
}

// The repair rule applied to the failing set the full certificate reports,
// rerun from scratch after every fix.
std::vector<int> repair_by_restarts(const Graph& g, std::vector<int> out, int k) {
    const int n = static_cast<int>(g.size());
    for (;;) {
        const quorvel::CertifyResult r = certify(g, out, k);
        if (r.defended) return out;
        const std::vector<int>& s = r.violating_set;
        const std::int64_t deficit = static_cast<std::int64_t>(s.size()) - capacity_of(g, out, s);
        std::vector<std::int64_t> shortfall(static_cast<std::size_t>(n), 0);
        for (int w = 0; w < n; ++w)
            if (out[w] <= 0) shortfall[w] = std::max<std::int64_t>(k - capacity_of(g, out, {w}), 0);
        int best = -1;
        std::int64_t best_gain = -1, best_cost = 1;
        for (int v : s)
            for (int u : g[v]) {
                std::int64_t gain = shortfall[u];
                for (int w = 0; w < n; ++w)
                    if (std::find(g[w].begin(), g[w].end(), u) != g[w].end()) gain += std::min(deficit, shortfall[w]);
                const std::int64_t cost = out[u] >= 1 ? deficit : deficit + 1 - out[u];
                const std::int64_t lhs = gain * best_cost, rhs = best_gain * cost;
                if (best < 0 || lhs > rhs || (lhs == rhs && (cost < best_cost || (cost == best_cost && u < best)))) {
                    best = u;
                    best_gain = gain;
                    best_cost = cost;
                }
            }
        if (best < 0) {
            out[s.front()] = 1;
        } else {
            out[best] = static_cast<int>((out[best] >= 1 ? out[best] : 1) + deficit);
        }
    }
}

// Heaviest first (ties by index), each vertex one unit at a time while the
// full certificate still holds.
std::vector<int> tighten_by_units(const Graph& g, std::vector<int> out, int k) {
    std::vector<int> order;
    for (int v = 0; v < static_cast<int>(g.size()); ++v)
        if (out[v] >= 1) order.push_back(v);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return out[a] > out[b]; });
    for (int v : order) {
        while (out[v] > 0) {
            --out[v];
            if (!certify(g, out, k).defended) {
                ++out[v];
                break;
            }
        }
    }
    return out;
}

}  // namespace

TEST_CASE("certify agrees with every attack, and its set and attack fail") {
    std::mt19937_64 rng(23);
    int undefended = 0;
    for (int round = 0; round < 600; ++round) {
        const Case c = random_case(rng, 10);
        const auto r = certify(c.g, c.labels, c.k);
        CHECK_EQ(r.defended, brute::every_attack_defended(c.g, c.labels, c.k));
        if (r.defended) {
            CHECK(r.attack.empty());
            CHECK(r.violating_set.empty());
            continue;
        }
        ++undefended;
        const std::vector<int>& s = r.violating_set;
        CHECK(std::is_sorted(s.begin(), s.end()));
        CHECK(static_cast<int>(s.size()) <= c.k);
        CHECK(fails(c.g, c.labels, s));
        for (std::size_t i = 0; i < s.size() && s.size() > 1; ++i) {
            std::vector<int> smaller = s;
            smaller.erase(smaller.begin() + static_cast<std::ptrdiff_t>(i));
            CHECK(!fails(c.g, c.labels, smaller));
        }
        CHECK_EQ(static_cast<int>(r.attack.size()), c.k);
        CHECK(std::is_sorted(r.attack.begin(), r.attack.end()));
        CHECK(std::includes(r.attack.begin(), r.attack.end(), s.begin(), s.end()));
        CHECK(!brute::attack_defended(c.g, c.labels, r.attack));
    }
    CHECK(undefended > 150);
}

TEST_CASE("repair fixes the failing sets in the order the full certificate reports them") {
    std::mt19937_64 rng(29);
    for (int round = 0; round < 400; ++round) {
        Case c = random_case(rng, round % 2 ? 10 : 40);
        if (round % 3 == 0) std::fill(c.labels.begin(), c.labels.end(), 0);
        const std::vector<int> out = repair(c.g, c.labels, c.k);
        CHECK_EQ(out, repair_by_restarts(c.g, c.labels, c.k));
        for (std::size_t v = 0; v < out.size(); ++v) CHECK(out[v] >= c.labels[v]);
        if (c.g.size() <= 10) CHECK(brute::every_attack_defended(c.g, out, c.k));
    }
}

TEST_CASE("tighten ends where no single unit can go, as removing unit by unit does") {
    std::mt19937_64 rng(31);
    for (int round = 0; round < 300; ++round) {
        Case c = random_case(rng, 10);
        const std::vector<int> start = repair(c.g, c.labels, c.k);
        const std::vector<int> out = tighten(c.g, start, c.k);
        CHECK_EQ(out, tighten_by_units(c.g, start, c.k));
        CHECK(brute::every_attack_defended(c.g, out, c.k));
        for (std::size_t v = 0; v < out.size(); ++v) {
            CHECK(out[v] <= start[v]);
            if (out[v] < 1) continue;
            std::vector<int> lower = out;
            --lower[v];
            CHECK(!brute::every_attack_defended(c.g, lower, c.k));
        }
    }
}

TEST_CASE("repair: a fix that joins a new defender reopens a set below the current root") {
    // Fixing a set found from a larger root gives a vertex its first spare
    // unit, which joins a failing set to vertices below that root; the full
    // certificate rerun from scratch reports that set next, and so must repair.
    const Graph g = {{4, 6, 9, 11, 4}, {},         {7},    {5}, {0, 7},      {3, 8}, {0, 8, 11},
                     {2, 4, 9, 11},    {5, 6, 11}, {0, 7}, {},  {0, 6, 7, 8}};
    const std::vector<int> labels = {0, 0, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0};
    const std::vector<int> out = repair(g, labels, 5);
    CHECK_EQ(out, repair_by_restarts(g, labels, 5));
    CHECK_EQ(out, (std::vector<int>{0, 1, 0, 0, 0, 2, 3, 3, 0, 2, 1, 0}));
}
