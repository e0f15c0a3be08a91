// Exact certificate that a labelling defends every attack of a given size.
//
// A vertex v with label <= 0 is unguarded; a vertex u can send
// c(u) = max(label(u) - 1, 0) units.  One attack is defended exactly when its
// unguarded vertices can be given defenders from their own adjacency lists
// without any u sending more than c(u): a bipartite b-matching.  By Hall's
// theorem that fails exactly when some set S of unguarded attacked vertices
// has c(N(S)) < |S|, N(S) being the union of their lists.  Any S of at most k
// vertices lies in an attack of size k (k <= n), so every attack of size k is
// defended iff no unguarded S with 1 <= |S| <= k has c(N(S)) < |S|.
// An inclusion-minimal such S is connected in the graph joining two
// unguarded vertices that share a neighbour of positive capacity (otherwise
// c(N(S)) splits over the parts and one part already fails), so only those
// connected sets are enumerated (SetSearch, over an IncrementalCertificate).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "adjacency.hpp"
#include "graph.hpp"

namespace quorvel {

struct CertifyResult {
    bool defended = true;
    std::vector<int> attack;  // undefended attack of k vertices, ascending; empty when defended
    std::vector<int>
        violating_set;  // S with c(N(S)) < |S| that fails without any one member, ascending; empty when defended
    std::uint64_t sets_examined = 0;
};

// Whether `labels` defends every attack of exactly k distinct vertices.
// k <= 0 and k > n leave nothing to defend (defended).  Negative labels count
// as 0.  Memory is linear in the size of the graph; for a fixed k and
// bounded degrees so is the time.  Throws the graph and labelling errors of
// validate_graph and validate_labels.
CertifyResult certify(const Graph& neighbors, const std::vector<int>& labels, int k);
CertifyResult certify(std::shared_ptr<const CompactGraph> graph, const std::vector<int>& labels, int k);

}  // namespace quorvel
