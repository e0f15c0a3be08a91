// The draw procedures and hash-order models must match GCC's libstdc++ draw
// for draw: these tests run both side by side.
#include <algorithm>
#include <iterator>
#include <numeric>
#include <random>
#include <unordered_set>
#include <vector>

#include "check.hpp"
#include "specified/hash_order.hpp"
#include "specified/random.hpp"

using namespace quorvel;

TEST_CASE("generator is seeded with 123") {
    std::mt19937 g(123);
    // A fixed number, so the reference engine is itself tied to a known output before other tests
    // compare against it.
    CHECK_EQ(g(), 2991312382u);
}

TEST_CASE("the engine matches std::mt19937 output for output and in state") {
    for (std::uint32_t seed : {0u, 1u, 123u, 5489u, 0xffffffffu}) {
        Mt19937 a(seed);
        std::mt19937 b(seed);
        CHECK(a == b);
        // The engine refreshes its 624 words of state as a block; 40 blocks and 7 more outputs
        // leave the state comparison below partway through a block.
        for (int i = 0; i < 624 * 40 + 7; ++i) CHECK_EQ(a(), b());
        CHECK(a == b);
        Mt19937 c(seed);
        CHECK(!(a == c));
        // Seeding again in the middle of a block must discard the old position; for 0xffffffff the
        // sum wraps to 0.
        a.seed(seed + 1);
        b.seed(seed + 1);
        CHECK(a == b);
        CHECK_EQ(a(), b());
    }
    CHECK(Mt19937() == std::mt19937());
}

TEST_CASE("32-bit uniform draws match uniform_int_distribution<int>") {
    std::mt19937 a(7), b(7);
    const int bounds[][2] = {{0, 0},
                             {0, 1},
                             {0, 2},
                             {-5, 5},
                             {0, 6},
                             {3, 1000000},
                             {0, 2147483646},
                             {-2147483647 - 1, 2147483647},
                             {-2147483647 - 1, 0},
                             {0, 2147483647}};
    for (auto& r : bounds) {
        for (int i = 0; i < 2000; ++i) {
            std::uniform_int_distribution<int> d(r[0], r[1]);
            CHECK_EQ(uniform_int32(a, r[0], r[1]), d(b));
        }
    }
    CHECK(a == b);
}

TEST_CASE("64-bit uniform draws match uniform_int_distribution<long> and <unsigned long>") {
    std::mt19937 a(11), b(11);
    const long bounds[][2] = {{0, 5},
                              {0, 4294967295L},
                              {0, 4294967296L},
                              {-3, 99999999999L},
                              {0, 9223372036854775807L},
                              {-9223372036854775807L - 1, 9223372036854775807L}};
    for (auto& r : bounds) {
        for (int i = 0; i < 2000; ++i) {
            std::uniform_int_distribution<long> d(r[0], r[1]);
            CHECK_EQ(uniform_int64(a, r[0], r[1]), d(b));
        }
    }
    const unsigned long ubounds[][2] = {{0, 1}, {0, 29}, {0, 18446744073709551615UL}, {5, 123456789012345UL}};
    for (auto& r : ubounds) {
        for (int i = 0; i < 2000; ++i) {
            std::uniform_int_distribution<unsigned long> d(r[0], r[1]);
            CHECK_EQ(uniform_uint64(a, r[0], r[1]), d(b));
        }
    }
    CHECK(a == b);
}

TEST_CASE("selection sampling matches std::sample over a forward range") {
    std::mt19937 a(3), b(3);
    const long sizes[][2] = {{0, 3},  {1, 1},    {5, 0},      {5, 2},      {5, 5},         {5, 9},
                             {10, 3}, {100, 37}, {65535, 10}, {65536, 10}, {70000, 69990}, {200000, 5}};
    for (auto& sz : sizes) {
        const long W = sz[0], m = sz[1];
        std::vector<long> population(W);
        std::iota(population.begin(), population.end(), 0L);
        std::vector<long> expected, got;
        std::sample(population.begin(), population.end(), std::back_inserter(expected), m, b);
        selection_sample(a, W, m, [&](std::int64_t i) { got.push_back(i); });
        CHECK(got == expected);
        CHECK(a == b);
    }
}

TEST_CASE("shuffle matches std::shuffle with a 32-bit engine") {
    // With a plan too, used twice per size, and sizes whose last paired
    // draws reject often (P * P just below 2^32).
    std::mt19937 a(5), b(5), c(5);
    ShufflePlan plan;
    for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 20u, 19900u, 65535u, 65536u, 70001u}) {
        for (int round = 0; round < 2; ++round) {
            std::vector<std::pair<int, int>> x(n), y, z;
            for (std::size_t i = 0; i < n; ++i) x[i] = {static_cast<int>(i), -static_cast<int>(i)};
            y = x;
            z = x;
            shuffle_like_libstdcxx(x, a);
            std::shuffle(y.begin(), y.end(), b);
            shuffle_like_libstdcxx(z, c, plan);
            CHECK(x == y);
            CHECK(z == y);
            CHECK(a == b);
            CHECK(c == b);
        }
    }
}

namespace {

// Keeps first-drawn order, which matters since the iteration order of the set depends on insertion
// order. max_value + 1 must be at least count, or the loop never ends.
std::vector<int> random_distinct(std::mt19937& g, std::size_t count, int max_value) {
    std::unordered_set<int> seen;
    std::vector<int> out;
    std::uniform_int_distribution<int> d(0, max_value);
    while (out.size() < count) {
        int v = d(g);
        if (seen.insert(v).second) out.push_back(v);
    }
    return out;
}

}  // namespace

TEST_CASE("fixed-bucket order matches a reserved unordered_set<int>") {
    std::mt19937 g(17);
    std::vector<std::size_t> scratch;
    for (int round = 0; round < 3000; ++round) {
        const std::size_t n = 1 + round % 40;
        // Never more than n, so the reserved set keeps its bucket count while filling.
        const std::size_t count = 1 + g() % n;
        std::vector<int> items = random_distinct(g, count, round % 2 ? 60 : 100000);
        std::unordered_set<int> real;
        real.reserve(n);
        for (int v : items) real.insert(v);
        CHECK_EQ(hash_bucket_count_for(n), real.bucket_count());
        hash_order_fixed(items, hash_bucket_count_for(n), scratch);
        CHECK(items == std::vector<int>(real.begin(), real.end()));
    }
}

TEST_CASE("grown order matches a default-constructed unordered_set<int>") {
    std::mt19937 g(19);
    std::vector<std::size_t> scratch;
    for (int round = 0; round < 1500; ++round) {
        // Sizes 0 .. 29 come up repeatedly, the empty set included; later rounds take 30 .. 329 to
        // pass through more rehashes.
        const std::size_t count = round < 1000 ? round % 30 : 30 + g() % 300;
        std::vector<int> items = random_distinct(g, count, round % 3 == 0 ? static_cast<int>(count) + 40 : 1000000);
        std::unordered_set<int> real;
        // Without reserve the set rehashes as it grows and relinks its nodes each time, so the
        // order depends on the growth steps as well as on the values.
        for (int v : items) real.insert(v);
        hash_order_grown(items, scratch);
        CHECK(items == std::vector<int>(real.begin(), real.end()));
    }
}
