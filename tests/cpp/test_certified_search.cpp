// The certified search in the core: certified results, determinism, the
// starting labelling, limits and errors.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "brute_force.hpp"
#include "certified/certificate.hpp"
#include "certified/certified_search.hpp"
#include "certified/construction.hpp"
#include "certified/incremental_certificate.hpp"
#include "certified/repair.hpp"
#include "check.hpp"
#include "generator.hpp"
#include "interrupt.hpp"
#include "specified/greedy.hpp"

using cpptest::throws;
using quorvel::certified_search;
using quorvel::CertifiedSearchOptions;
using quorvel::Graph;

namespace {

using brute::grid;

// The grid with its diagonals too: every inner vertex is listed by 8, enough
// for the walk's repairs to make hubs at k = 2 and 3.
Graph king_grid(int rows, int cols) {
    Graph g(static_cast<std::size_t>(rows * cols));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc)
                    if ((dr || dc) && r + dr >= 0 && r + dr < rows && c + dc >= 0 && c + dc < cols)
                        g[static_cast<std::size_t>(r * cols + c)].push_back((r + dr) * cols + c + dc);
    return g;
}

CertifiedSearchOptions by_iterations(std::uint64_t seed, std::int64_t iterations) {
    CertifiedSearchOptions o;
    o.seed = seed;
    o.time_limit.reset();
    o.iter_limit = iterations;
    return o;
}

// A graph with its vertices shuffled, then numbered breadth-first from
// vertex 0 with the lists in their order: the search's own renumbering of
// it is the identity, so its steps can be replayed in this numbering.
Graph breadth_first_shuffled(const Graph& g, unsigned seed) {
    std::vector<int> shuffled(g.size());
    for (std::size_t v = 0; v < g.size(); ++v) shuffled[v] = static_cast<int>(v);
    std::mt19937 engine(seed);
    std::shuffle(shuffled.begin(), shuffled.end(), engine);
    Graph h(g.size());
    for (std::size_t v = 0; v < g.size(); ++v)
        for (int u : g[v]) h[static_cast<std::size_t>(shuffled[v])].push_back(shuffled[static_cast<std::size_t>(u)]);
    std::vector<int> order{0}, number(h.size(), -1);
    number[0] = 0;
    for (std::size_t head = 0; head < order.size(); ++head)
        for (int u : h[static_cast<std::size_t>(order[head])])
            if (number[static_cast<std::size_t>(u)] < 0) {
                number[static_cast<std::size_t>(u)] = static_cast<int>(order.size());
                order.push_back(u);
            }
    Graph out(h.size());
    for (std::size_t v = 0; v < h.size(); ++v)
        for (int u : h[static_cast<std::size_t>(order[v])]) out[v].push_back(number[static_cast<std::size_t>(u)]);
    return out;
}

std::int64_t sum(const std::vector<int>& labels) {
    std::int64_t s = 0;
    for (int x : labels) s += x;
    return s;
}

}  // namespace

TEST_CASE("search generator: uniform draws by rejecting the short last block") {
    // The draw written the plain way, beside an engine of the same seed;
    // bounds near 2**64 reject often, so both branches of the draw run.
    std::mt19937_64 engine(99);
    quorvel::Generator g(99);
    const std::uint64_t bounds[] = {1, 2, 3, 7, 1000, (1ull << 32) + 1, (1ull << 63) + 1, 3ull << 62, ~0ull};
    for (std::uint64_t n : bounds) {
        for (int i = 0; i < 500; ++i) {
            const std::uint64_t threshold = (0 - n) % n;
            std::uint64_t r = engine();
            while (r < threshold) r = engine();
            CHECK_EQ(g.below(n), r % n);
        }
    }
}

TEST_CASE("certified search: certified, reproducible, never heavier than its start") {
    const Graph g = grid(7, 9);
    for (int k = 1; k <= 4; ++k) {
        const auto a = certified_search(g, k, by_iterations(3, 2000));
        const auto b = certified_search(g, k, by_iterations(3, 2000));
        CHECK(quorvel::certify(g, a.labels, k).defended);
        CHECK_EQ(a.labels, b.labels);
        CHECK_EQ(a.iterations, 2000);
        CHECK(!a.interrupted);
        CHECK(a.stop_reason == quorvel::StopReason::iteration_limit);
        std::int64_t sum = 0;
        for (int x : a.labels) sum += x;
        CHECK_EQ(a.weight, sum);
        CHECK(a.weight <= a.trajectory.front().second);
        CHECK_EQ(a.trajectory.back().second, a.weight);
    }
}

TEST_CASE("certified search: the callback sees every improvement") {
    const Graph g = grid(6, 6);
    auto o = by_iterations(1, 500);
    std::vector<std::int64_t> improvements;
    o.progress = [&](const quorvel::SearchProgress& p) {
        if (p.improved) improvements.push_back(p.best_weight);
    };
    const auto r = certified_search(g, 2, o);
    CHECK_EQ(improvements.size(), r.trajectory.size());
    for (std::size_t i = 0; i < improvements.size(); ++i) CHECK_EQ(improvements[i], r.trajectory[i].second);
}

TEST_CASE("certified search: each rule stops it under its own name") {
    const Graph g = grid(6, 6);
    auto o = by_iterations(1, 300);
    const auto by_count = certified_search(g, 2, o);
    CHECK(by_count.stop_reason == quorvel::StopReason::iteration_limit);
    // A bound at the weight the search reaches ends it on reaching it.
    o.lower_bound = by_count.weight;
    o.iter_limit.reset();
    const auto by_bound = certified_search(g, 2, o);
    CHECK(by_bound.stop_reason == quorvel::StopReason::lower_bound);
    CHECK(by_bound.weight <= by_count.weight);
    o.lower_bound.reset();
    o.stall = 0.0;
    CHECK(certified_search(g, 2, o).stop_reason == quorvel::StopReason::stall);
    o.stall.reset();
    o.time_limit = 0.0;
    CHECK(certified_search(g, 2, o).stop_reason == quorvel::StopReason::time_limit);
    CHECK_EQ(std::string(quorvel::stop_reason_text(quorvel::StopReason::interrupted)), "Ctrl-C");
}

TEST_CASE("stop reasons: each has words of its own") {
    using quorvel::StopReason;
    const std::vector<std::pair<StopReason, std::string>> words{
        {StopReason::time_limit, "time limit"},           {StopReason::stall, "stall"},
        {StopReason::iteration_limit, "iteration limit"}, {StopReason::interrupted, "Ctrl-C"},
        {StopReason::lower_bound, "lower bound reached"}, {StopReason::proven_optimal, "proven optimal"},
        {StopReason::bound_settled, "bound settled"}};
    for (const auto& [reason, text] : words) CHECK_EQ(std::string(quorvel::stop_reason_text(reason)), text);
}

TEST_CASE("certified search: an exception from the progress callback ends it at once") {
    const Graph g = grid(6, 6);
    auto o = by_iterations(1, 1000000000);
    std::int64_t calls = 0;
    o.progress = [&](const quorvel::SearchProgress&) {
        if (++calls == 2) throw std::runtime_error("stop");
    };
    CHECK(throws<std::runtime_error>([&] { certified_search(g, 2, o); }));
    CHECK_EQ(calls, 2);
}

TEST_CASE("certified search: a start labelling is repaired, and its errors") {
    const Graph g = grid(5, 5);
    auto o = by_iterations(2, 0);
    o.start.assign(25, 0);
    const auto r = certified_search(g, 3, o);
    CHECK(quorvel::certify(g, r.labels, 3).defended);
    CHECK(throws<std::invalid_argument>([&] { certified_search(g, 26, o); }));
    o.start.assign(3, 0);
    CHECK(throws<std::invalid_argument>([&] { certified_search(g, 1, o); }));
}

TEST_CASE("certified search: a renumbered graph answers in the caller's numbering") {
    // One-way entries and repeats survive the renumbering; vertex 0 lists
    // nobody, so the breadth-first order needs several roots.
    Graph g = grid(6, 7);
    g[0].clear();
    g[5].push_back(30);
    g[5].push_back(30);
    g[41].push_back(2);
    for (int k = 1; k <= 3; ++k) {
        auto o = by_iterations(4, 1500);
        o.renumber_from = 0;
        const auto a = certified_search(g, k, o);
        CHECK(quorvel::certify(g, a.labels, k).defended);
        CHECK_EQ(a.labels, certified_search(g, k, o).labels);
        // A certified start in the caller's numbering is only ever lowered.
        o.start = a.labels;
        o.iter_limit = 0;
        const auto b = certified_search(g, k, o);
        for (std::size_t v = 0; v < g.size(); ++v) CHECK(b.labels[v] >= 0 && b.labels[v] <= a.labels[v]);
        CHECK(quorvel::certify(g, b.labels, k).defended);
    }
}

TEST_CASE("certified search: a renumbered graph ends lighter than the greedy by newly covered vertices") {
    // The greedy by newly covered vertices, repaired and tightened, replayed
    // with the public steps: the module's greedy, and the linear one over the
    // rows in the numbering the search itself uses, its start; on the king's
    // grid the walk's repairs make hubs.
    struct Case {
        Graph g;
        std::int64_t pinned[3];  // the search's weights for k = 1, 2, 3
    };
    const Case cases[] = {{breadth_first_shuffled(grid(9, 11), 7), {50, 66, 74}},
                          {breadth_first_shuffled(king_grid(12, 13), 5), {40, 59, 76}}};
    for (const Case& c : cases) {
        for (int k = 1; k <= 3; ++k) {
            const Graph& g = c.g;
            const std::vector<int> greedy = quorvel::greedy_uncovered(g, k).first;
            const std::int64_t uncovered = sum(quorvel::tighten(g, quorvel::repair(g, greedy, k), k));
            auto o = by_iterations(6, 1500);
            o.renumber_from = 0;
            const auto a = certified_search(g, k, o);
            CHECK(quorvel::certify(g, a.labels, k).defended);
            CHECK_EQ(a.labels, certified_search(g, k, o).labels);
            CHECK_EQ(a.weight, sum(a.labels));
            CHECK(a.weight <= uncovered);
            CHECK_EQ(a.weight, c.pinned[k - 1]);
            // Its start is the linear one: the breadth-first numbering is the graph's own.
            const std::vector<int> linear = quorvel::greedy_newly_covered(quorvel::CompactGraph(g), k);
            o.iter_limit = 0;
            CHECK_EQ(certified_search(g, k, o).weight, sum(quorvel::tighten(g, quorvel::repair(g, linear, k), k)));
        }
    }
}

namespace {

CertifiedSearchOptions split(std::uint64_t seed, std::int64_t iterations) {
    auto o = by_iterations(seed, iterations);
    o.renumber_from = 0;
    o.split_from = 0;
    o.threads = 2;
    return o;
}

// A run on several threads to its iteration limit: it defends every attack
// (checked attack by attack), repeats whatever the threads' timing, and ends
// with its best.
void check_threaded_run(const Graph& g, int k, const CertifiedSearchOptions& o) {
    const auto a = certified_search(g, k, o);
    CHECK(brute::every_attack_defended(g, a.labels, k));
    CHECK_EQ(a.labels, certified_search(g, k, o).labels);
    CHECK_EQ(a.iterations, *o.iter_limit);
    CHECK(a.stop_reason == quorvel::StopReason::iteration_limit);
    CHECK_EQ(a.weight, sum(a.labels));
    CHECK_EQ(a.trajectory.back().second, a.weight);
}

std::thread::id hook_thread;
std::atomic<int> hook_calls{0}, foreign_hook_calls{0};
bool fifth_call_interrupts() {
    if (std::this_thread::get_id() != hook_thread) ++foreign_hook_calls;
    return ++hook_calls >= 5;
}

}  // namespace

TEST_CASE("certified search: a split search defends every attack of the whole graph") {
    // Checked attack by attack, not by the certificate: the halves' labellings
    // side by side, each certified on its own half only, must defend the
    // attacks across the seam too; undirected and one-way lists.
    std::mt19937_64 rng(11);
    std::vector<Graph> graphs{grid(5, 6), king_grid(4, 7)};
    for (int i = 0; i < 4; ++i) graphs.push_back(brute::random_graph(rng, 14, 0.25, i % 2 == 1));
    for (const Graph& g : graphs) {
        for (int k = 1; k <= 3; ++k) {
            const auto o = split(2, 400);
            check_threaded_run(g, k, o);
        }
    }
    // A start in the caller's numbering is repaired half by half.
    auto o = split(1, 0);
    o.start.assign(30, 0);
    CHECK(brute::every_attack_defended(graphs[0], certified_search(graphs[0], 2, o).labels, 2));
}

TEST_CASE("certified search: searches on several threads that meet defend every attack and repeat") {
    // Three searches of one graph, meeting every 8,192 iterations: the
    // labelling they agree on is a join of their changes, repaired.
    std::mt19937_64 rng(12);
    std::vector<Graph> graphs{grid(5, 6)};
    for (int i = 0; i < 3; ++i) graphs.push_back(brute::random_graph(rng, 14, 0.25, i % 2 == 1));
    for (const Graph& g : graphs) {
        for (int k = 1; k <= 3; ++k) {
            auto o = by_iterations(3, 30000);
            o.threads = 3;
            check_threaded_run(g, k, o);
        }
    }
}

TEST_CASE("certified search: a split search's pinned weights") {
    const Graph g = breadth_first_shuffled(king_grid(12, 13), 5);
    const std::int64_t pinned[3] = {40, 60, 76};
    for (int k = 1; k <= 3; ++k) {
        const auto r = certified_search(g, k, split(6, 1500));
        CHECK(quorvel::certify(g, r.labels, k).defended);
        CHECK_EQ(r.weight, pinned[k - 1]);
    }
    // Too few vertices to give each half an attack: searched whole.
    auto o = split(6, 1500);
    const Graph small = grid(2, 2);
    o.split_from = 0;
    CHECK_EQ(certified_search(small, 3, o).labels, [&] {
        o.split_from = 1 << 30;
        return certified_search(small, 3, o).labels;
    }());
}

TEST_CASE("certified search: a split search reports, stops and ends from the calling thread") {
    const Graph g = king_grid(30, 30);
    const std::thread::id caller = std::this_thread::get_id();
    auto o = split(3, 0);
    o.iter_limit.reset();
    o.time_limit = 0.5;
    o.heartbeat = 0.05;
    std::vector<quorvel::SearchProgress> seen;
    o.progress = [&](const quorvel::SearchProgress& p) {
        CHECK(std::this_thread::get_id() == caller);
        seen.push_back(p);
    };
    const auto timed = certified_search(g, 2, o);
    CHECK(timed.stop_reason == quorvel::StopReason::time_limit);
    CHECK(seen.size() >= 2);
    CHECK(!seen.empty() && seen.front().improved);
    for (std::size_t i = 1; i < seen.size(); ++i) {
        CHECK(seen[i].best_weight <= seen[i - 1].best_weight);
        CHECK_EQ(seen[i].improved, seen[i].best_weight < seen[i - 1].best_weight);
        CHECK(seen[i].iterations >= seen[i - 1].iterations);
    }
    CHECK(!seen.empty() && seen.back().best_weight >= timed.weight);

    // The sum of the halves' weights against the bound.
    o.progress = nullptr;
    o.time_limit = 60.0;
    o.lower_bound = timed.weight + 10;
    const auto bounded = certified_search(g, 2, o);
    CHECK(bounded.stop_reason == quorvel::StopReason::lower_bound);
    CHECK(bounded.weight <= timed.weight + 10);
    CHECK(bounded.total_time < 30.0);
    o.lower_bound.reset();

    // An exception from the callback ends the halves and propagates.
    int calls = 0;
    o.progress = [&](const quorvel::SearchProgress&) {
        if (++calls == 2) throw std::runtime_error("stop");
    };
    CHECK(throws<std::runtime_error>([&] { certified_search(g, 2, o); }));
    CHECK_EQ(calls, 2);
    o.progress = nullptr;

    // Only the calling thread asks the interrupt hook; the halves end with
    // their best labellings when it says so.
    hook_thread = caller;
    hook_calls = foreign_hook_calls = 0;
    quorvel::set_interrupt_hook(&fifth_call_interrupts);
    const auto interrupted = certified_search(g, 3, o);
    quorvel::set_interrupt_hook(nullptr);
    CHECK(interrupted.interrupted);
    CHECK(interrupted.stop_reason == quorvel::StopReason::interrupted);
    CHECK(interrupted.total_time < 30.0);
    CHECK_EQ(foreign_hook_calls.load(), 0);
    CHECK(quorvel::certify(g, interrupted.labels, 3).defended);
}
