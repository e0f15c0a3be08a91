#include <algorithm>
#include <vector>

#include "check.hpp"
#include "specified/defence.hpp"
#include "specified/verification.hpp"

using namespace quorvel;

TEST_CASE("defence set lists a defender taken up again after backtracking once") {
    // Exact mode tries 3 then 2 for vertex 0; 1 can only use 2, so it drops
    // 2 and comes back to it.
    const std::vector<int> labels = {0, 0, 2, 2};
    const Graph g = {{3, 2}, {2}, {}, {}};
    DefenceScratch s;
    defence_prepare(s, labels, g, 1, 100);
    CHECK(defend(s, std::vector<int>{0, 1}));
    std::vector<int> d = s.defence;
    std::sort(d.begin(), d.end());
    CHECK(d == (std::vector<int>{2, 3}));

    Measurement m;
    measure_attacks(s, Graph{{0, 1}, {1}}, true, m);
    CHECK(m.coverage[2] == (std::vector<int>{0, 1}));
    CHECK(m.coverage[3] == (std::vector<int>{0}));
}
