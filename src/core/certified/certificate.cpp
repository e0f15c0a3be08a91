#include "certified/certificate.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "certified/incremental_certificate.hpp"

namespace quorvel {

CertifyResult certify(const Graph& neighbors, const std::vector<int>& labels, int k) {
    return certify(std::make_shared<const CompactGraph>(neighbors), labels, k);  // validates the graph
}

CertifyResult certify(std::shared_ptr<const CompactGraph> graph, const std::vector<int>& labels, int k) {
    const std::size_t n = static_cast<std::size_t>(graph->n());
    IncrementalCertificate cert(std::move(graph), k);
    validate_labels(labels, n);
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
    std::vector<char> taken(n, 0);
    for (int v : s) taken[v] = 1;
    result.attack = s;
    for (int v = 0; static_cast<int>(result.attack.size()) < k; ++v)
        if (!taken[v]) result.attack.push_back(v);
    std::sort(result.attack.begin(), result.attack.end());
    return result;
}

}  // namespace quorvel
