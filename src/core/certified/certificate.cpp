#include "certified/certificate.hpp"

#include <algorithm>
#include <vector>

#include "certified/incremental_certificate.hpp"

namespace quorvel {

CertifyResult certify(const Graph& neighbors, const std::vector<int>& labels, int k) {
    IncrementalCertificate cert(neighbors, k);  // validates the graph
    validate_labels(labels, neighbors);
    CertifyResult result;
    if (!cert.in_range()) return result;
    cert.reset(labels);
    std::vector<int> s;
    const bool failed = cert.find_violation_all(s);
    result.sets_examined = cert.sets_examined();
    if (!failed) return result;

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
