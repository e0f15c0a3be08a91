// The incremental certificate against the full one (and, on small graphs,
// against every attack), over long random sequences of label changes.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "brute_force.hpp"
#include "certified/certificate.hpp"
#include "certified/construction.hpp"
#include "certified/incremental_certificate.hpp"
#include "certified/repair.hpp"
#include "check.hpp"

using quorvel::certify;
using quorvel::Graph;
using quorvel::IncrementalCertificate;
using quorvel::LocalSteps;

namespace {

using brute::every_attack_defended;
using brute::random_graph;

// Every vertex lists exactly the vertices listing it.
bool symmetric(const Graph& g) {
    // Looks for the reverse of each entry, so one pass over all v covers both directions. Presence
    // alone is tested: an entry repeated in one row and listed once in the other still counts as
    // symmetric.
    for (std::size_t v = 0; v < g.size(); ++v)
        for (int u : g[v])
            if (std::find(g[u].begin(), g[u].end(), static_cast<int>(v)) == g[u].end()) return false;
    return true;
}

// The kept shortfalls against k - c(N(v)) recounted from the labels.
bool shortfalls_match(const Graph& g, const IncrementalCertificate& inc) {
    for (std::size_t v = 0; v < g.size(); ++v) {
        std::vector<int> defenders(g[v]);
        std::sort(defenders.begin(), defenders.end());
        defenders.erase(std::unique(defenders.begin(), defenders.end()), defenders.end());
        std::int64_t capacity = 0;
        for (int u : defenders) capacity += std::max(inc.label(u) - 1, 0);
        const std::int64_t expected =
            inc.label(static_cast<int>(v)) <= 0 ? std::max<std::int64_t>(inc.k() - capacity, 0) : 0;
        if (inc.shortfall(static_cast<int>(v)) != expected) return false;
    }
    return true;
}

}  // namespace

// The labelling stays certified throughout: raises go in unchecked, since they cannot undo a
// defence, and a lowering stays only if try_set accepts it. Each lowering verdict is compared with
// certify, which on graphs of up to 9 vertices is itself compared with brute force.
TEST_CASE("incremental certificate: every verdict matches the full certificate") {
    std::mt19937_64 rng(7);
    int mismatches = 0, brute_mismatches = 0, refused = 0, kept = 0, shortfall_mismatches = 0;
    for (int round = 0; round < 120; ++round) {
        const int n = 2 + static_cast<int>(rng() % 13);
        const bool directed = round % 4 == 3;
        const Graph g = random_graph(rng, n, 0.15 + 0.5 * static_cast<double>(rng() % 100) / 100.0, directed);
        const int k = 1 + static_cast<int>(rng() % std::min(n, 5));
        IncrementalCertificate inc(g, k);
        CHECK_EQ(inc.symmetric(), symmetric(g));
        // Certified to start with: a greedy cover.
        inc.reset(quorvel::greedy_cover(inc.graph(), k));
        CHECK(certify(g, inc.labels(), k).defended);
        std::vector<int> found;
        for (int step = 0; step < 300; ++step) {
            const int u = static_cast<int>(rng() % static_cast<std::uint64_t>(n));
            const int old = inc.label(u);
            // Ranges over 0 .. k + 2, shifted down to -1 .. k + 1 on every 17th step so that
            // negative labels are tried too.
            const int target = static_cast<int>(rng() % static_cast<std::uint64_t>(k + 3)) - (step % 17 == 0 ? 1 : 0);
            if (target >= old) {
                inc.set_label(u, target);
            } else {
                // The verdict on the lowered labelling, before try_set undoes it.
                std::vector<int> lowered = inc.labels();
                lowered[u] = target;
                const bool full = certify(g, lowered, k).defended;
                if (n <= 9 && full != every_attack_defended(g, lowered, k)) ++brute_mismatches;
                const bool ok = inc.try_set(u, target);
                if (ok != full) ++mismatches;
                ok ? ++kept : ++refused;
                CHECK_EQ(inc.label(u), ok ? target : old);
            }
            if (step % 50 == 0) CHECK(!inc.find_violation_all(found));
            // Recounted after raises, accepted lowerings and refused ones alike, so a shortfall
            // not put back by an undone try_set shows up here.
            if (!shortfalls_match(g, inc)) ++shortfall_mismatches;
        }
        std::int64_t sum = 0;
        for (int x : inc.labels()) sum += x;
        CHECK_EQ(inc.weight(), sum);
    }
    CHECK_EQ(mismatches, 0);
    CHECK_EQ(brute_mismatches, 0);
    CHECK_EQ(shortfall_mismatches, 0);
    CHECK(kept > 1000);
    CHECK(refused > 1000);
}

TEST_CASE("incremental certificate: the full certificate of a large graph answers as one pass would") {
    // From 65,536 vertices the roots are searched in two halves at once: the
    // set reported and the sets examined must be those of a single pass
    // (single vertices without a defender first, then root by root).
    const Graph g = brute::grid(300, 300);
    const int n = static_cast<int>(g.size());
    // Fails the test if the threshold ever rises above these 90,000 vertices, where the comparison
    // would no longer reach the two-thread path.
    CHECK(n >= IncrementalCertificate::two_threads_from);
    for (int k = 2; k <= 3; ++k) {
        const std::vector<int> cover = quorvel::greedy_cover(quorvel::CompactGraph(g), k);
        // Clears the labels within two rows and columns of vertex v.
        auto holed = [&](std::vector<int> labels, int v) {
            // Zeroes a 5 by 5 block through row-major offsets, so v must lie at least two rows and
            // columns from the border; nearer, an index would wrap into another row or leave the
            // vector.
            for (int dr = -2; dr <= 2; ++dr)
                for (int dc = -2; dc <= 2; ++dc) labels[static_cast<std::size_t>(v + dr * 300 + dc)] = 0;
            return labels;
        };
        // A vertex without any defender: itself and its neighbours at most 1.
        auto lone = [&](std::vector<int> labels, int v) {
            labels[static_cast<std::size_t>(v)] = 0;
            // A label of 1 leaves a neighbour nothing to give, so capping at 1 takes away all of
            // v's capacity without zeroing the neighbours.
            for (int u : g[static_cast<std::size_t>(v)]) labels[static_cast<std::size_t>(u)] = std::min(labels[u], 1);
            return labels;
        };
        // Row 80 gives vertex 24,150 and row 220 gives vertex 66,150, one on each side of the
        // midpoint 45,000.
        const int low = 80 * 300 + 150, high = 220 * 300 + 150;
        // No violation, one in the upper half, one in each half, and a hole low with a lone vertex
        // high. Where both halves fail, the answer has to come from the lower one, whichever
        // thread finishes first.
        const std::vector<std::vector<int>> labellings = {cover, holed(cover, high), holed(holed(cover, high), low),
                                                          lone(holed(cover, low), high)};
        for (const std::vector<int>& labels : labellings) {
            IncrementalCertificate two(g, k), one(g, k);
            two.reset(labels);
            one.reset(labels);
            std::vector<int> found, expected;
            const bool failed = two.find_violation_all(found);
            std::uint64_t examined = 0;
            bool single = false;
            for (int v = 0; v < n && !single; ++v) {
                if (!one.unguarded(v)) continue;
                // Each unguarded vertex counts as one examined set, up to and including the first
                // whose neighbours can give nothing; that one ends the pass and is the expected
                // answer.
                ++examined;
                single = one.neighbour_capacity(v) == 0;
                if (single) expected = {v};
            }
            bool hit = single;
            for (int r = 0; r < n && !hit; ++r) hit = one.find_violation_from(r, expected);
            CHECK_EQ(failed, &labels != &labellings.front());  // only the cover is certified
            CHECK_EQ(failed, hit);
            CHECK_EQ(failed, !certify(g, labels, k).defended);
            CHECK(found == expected);
            // Compares the work as well as the answer: sets examined by one half past the point
            // where a single pass stops must not be counted.
            CHECK_EQ(two.sets_examined(), examined + one.sets_examined());
        }
    }
}

TEST_CASE("tighten: a large graph sorted out in two threads ends where one pass ends") {
    const Graph g = brute::grid(300, 300);
    std::mt19937_64 rng(5);
    for (int k = 1; k <= 3; ++k) {
        // A cover with spare units scattered over it, some heavy.
        std::vector<int> labels = quorvel::greedy_cover(quorvel::CompactGraph(g), k);
        // Adds 1 to 3 units per draw, and repeated hits on a vertex pile up. Additions leave the
        // cover certified, so tightening starts from a valid labelling with much to remove.
        for (int i = 0; i < 20000; ++i) labels[rng() % labels.size()] += 1 + static_cast<int>(rng() % 3);
        IncrementalCertificate one(g, k);
        one.reset(labels);
        LocalSteps(one).tighten_all();
        const std::vector<int> tightened = quorvel::tighten(g, labels, k);
        // Whole labellings are compared, not weights: the order in which units are removed can
        // decide where the remaining ones sit, so the threaded version must reproduce that outcome
        // too.
        CHECK(tightened == one.labels());
        CHECK(certify(g, tightened, k).defended);
    }
}

TEST_CASE("incremental certificate: violations found after unchecked changes") {
    // Set labels freely, then ask for a violation through the changed vertex;
    // the answer must match the full certificate whenever the labelling was
    // certified before the change.
    std::mt19937_64 rng(11);
    int checked = 0;
    for (int round = 0; round < 200; ++round) {
        const int n = 3 + static_cast<int>(rng() % 10);
        const Graph g = random_graph(rng, n, 0.4, round % 3 == 0);
        const int k = 1 + static_cast<int>(rng() % std::min(n, 4));
        IncrementalCertificate inc(g, k);
        LocalSteps steps(inc);
        std::vector<int> labels(n);
        for (int& x : labels) x = static_cast<int>(rng() % 4);
        inc.reset(labels);
        std::vector<int> found;
        const bool full_before = !certify(g, labels, k).defended;
        CHECK_EQ(inc.find_violation_all(found), full_before);
        if (full_before) {
            // The set reported is a violating one.
            CHECK(inc.deficit(found) > 0);
            CHECK(static_cast<int>(found.size()) <= k);
            // Repairing here makes the labelling certified before the next change, which the
            // comparison with find_violation_after_change depends on.
            steps.repair_all();
            CHECK(certify(g, inc.labels(), k).defended);
        }
        const int u = static_cast<int>(rng() % static_cast<std::uint64_t>(n));
        inc.set_label(u, 0);
        const bool broken = !certify(g, inc.labels(), k).defended;
        CHECK_EQ(inc.find_violation_after_change(u, found), broken);
        if (broken) {
            steps.repair_after({u});
            CHECK(certify(g, inc.labels(), k).defended);
        }
        steps.tighten_all();
        CHECK(certify(g, inc.labels(), k).defended);
        ++checked;
    }
    CHECK_EQ(checked, 200);
}

TEST_CASE("compact graph: renumbered and induced rows are those of the lists they stand for") {
    // The search builds its rows renumbered and cut into parts without
    // going through lists; each must equal the rows of the lists it stands for.
    auto same = [](const quorvel::CompactGraph& a, const quorvel::CompactGraph& b) {
        // Offsets and items are compared directly, so the order inside each row counts, not just
        // which vertices it holds.
        return a.begin() == b.begin() && a.items() == b.items() && a.listers().begin == b.listers().begin &&
               a.listers().items == b.listers().items && a.symmetric() == b.symmetric();
    };
    std::mt19937_64 rng(11);
    for (int round = 0; round < 60; ++round) {
        const int n = 1 + static_cast<int>(rng() % 14);
        const Graph g = random_graph(rng, n, 0.35, round % 3 == 0);
        std::vector<int> old_of(static_cast<std::size_t>(n)), new_of(static_cast<std::size_t>(n));
        for (int v = 0; v < n; ++v) old_of[static_cast<std::size_t>(v)] = v;
        std::shuffle(old_of.begin(), old_of.end(), rng);
        // new_of is the inverse of old_of: old_of = {2, 0, 1} gives new_of = {1, 2, 0}. New row 0
        // is then old row 2 with its entries translated.
        for (int v = 0; v < n; ++v) new_of[static_cast<std::size_t>(old_of[static_cast<std::size_t>(v)])] = v;
        Graph renumbered(static_cast<std::size_t>(n));
        for (int v = 0; v < n; ++v)
            for (int u : g[static_cast<std::size_t>(old_of[static_cast<std::size_t>(v)])])
                renumbered[static_cast<std::size_t>(v)].push_back(new_of[static_cast<std::size_t>(u)]);
        const quorvel::CompactGraph whole(g, old_of, new_of);
        CHECK(same(whole, quorvel::CompactGraph(renumbered)));
        const int from = static_cast<int>(rng() % static_cast<std::uint64_t>(n));
        const int to = from + 1 + static_cast<int>(rng() % static_cast<std::uint64_t>(n - from));
        // Entries leading out of the range are dropped and the rest shifted: with from = 2 and to
        // = 5, entry 4 becomes 2 and entry 5 disappears.
        Graph part(static_cast<std::size_t>(to - from));
        for (int v = from; v < to; ++v)
            for (int u : renumbered[static_cast<std::size_t>(v)])
                if (u >= from && u < to) part[static_cast<std::size_t>(v - from)].push_back(u - from);
        CHECK(same(whole.induced(from, to), quorvel::CompactGraph(part)));
        CHECK_EQ(quorvel::CompactGraph(g).symmetric(), symmetric(g));
    }
}
