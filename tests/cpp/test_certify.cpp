#include <stdexcept>
#include <vector>

#include "certified/certificate.hpp"
#include "certified/repair.hpp"
#include "check.hpp"

using quorvel::certify;
using quorvel::Graph;
using quorvel::repair;
using quorvel::tighten;

namespace {

const Graph kPath3 = {{1}, {0, 2}, {1}};

template <class E, class F>
bool throws(F f) {
    try {
        f();
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
    return false;
}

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
