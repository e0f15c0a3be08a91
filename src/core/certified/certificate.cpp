#include "certified/certificate.hpp"

#include <algorithm>
#include <vector>

namespace quorvel {

CertifyResult certify(const Graph& neighbors, const std::vector<int>& labels, int k) {
    validate_graph(neighbors);
    validate_labels(labels, neighbors);
    CertifyResult result;
    Certifier certifier(neighbors, k);
    std::vector<int> s;
    if (!certifier.find_violation(labels, s, result.sets_examined)) return result;

    // Any vertices complete the set to an undefended attack: the set's own
    // Hall condition already fails whatever else is attacked.
    result.defended = false;
    result.violating_set = s;
    std::vector<char> taken(neighbors.size(), 0);
    for (int v : s) taken[v] = 1;
    result.attack = s;
    for (int v = 0; static_cast<int>(result.attack.size()) < k; ++v)
        if (!taken[v]) result.attack.push_back(v);
    std::sort(result.attack.begin(), result.attack.end());
    return result;
}

}  // namespace quorvel
