// The certificate engine: labels and capacities kept up to date under
// single label changes, and the searches for a failing set (everywhere, from
// one root, or through the vertices a change touched) by its SetSearch.
//
// With c(u) = max(label(u) - 1, 0), a labelling defends every attack of k
// vertices iff no set S of unguarded vertices (label <= 0), 1 <= |S| <= k,
// has c(N(S)) < |S| (see certificate.hpp).  Lowering label(u) changes only
// c(u) and whether u is unguarded, so the only sets whose condition can turn
// false are those that contain u or a vertex listing u; raising a label never
// turns one false.  A search that starts certified and checks, after each
// lowering, only the connected sets through those vertices therefore stays
// certified while touching a neighbourhood instead of the whole graph.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "adjacency.hpp"
#include "certified/set_search.hpp"
#include "graph.hpp"

namespace quorvel {

class IncrementalCertificate {
public:
    // Validates the graph.  Labels start at 0 everywhere; call reset().
    IncrementalCertificate(const Graph& neighbors, int k);
    // Over a graph already compacted, shared with other certificates.
    IncrementalCertificate(std::shared_ptr<const CompactGraph> graph, int k);
    // The set search holds a reference to its owner.
    IncrementalCertificate(const IncrementalCertificate&) = delete;
    IncrementalCertificate& operator=(const IncrementalCertificate&) = delete;

    int n() const { return n_; }
    int k() const { return k_; }
    // Attacks of k distinct vertices exist only for 1 <= k <= n.
    bool in_range() const { return k_ >= 1 && k_ <= n_; }

    // Takes a whole labelling (one label per vertex, else invalid_argument).
    // It need not be certified; find_violation_all tells.
    void reset(const std::vector<int>& labels);

    const std::vector<int>& labels() const { return label_; }
    int label(int v) const { return label_[static_cast<std::size_t>(v)]; }
    std::int64_t weight() const { return weight_; }
    // c(u) = max(label(u) - 1, 0): the units u can send.
    std::int64_t capacity(int u) const { return cap_[static_cast<std::size_t>(u)]; }
    bool unguarded(int v) const { return label_[static_cast<std::size_t>(v)] <= 0; }
    // Unguarded with c(N(v)) < k: only such vertices can be in a failing set.
    // That is a positive shortfall, one read where the set search looks most.
    bool active(int v) const { return shortfall_[static_cast<std::size_t>(v)] > 0; }
    // c(N(v)): what v's distinct neighbours can send together.
    std::int64_t neighbour_capacity(int v) const { return capn_[static_cast<std::size_t>(v)]; }
    // How far c(N(v)) falls short of k when v is unguarded, else 0.
    std::int64_t shortfall(int v) const { return shortfall_[static_cast<std::size_t>(v)]; }

    // Sets a label without any check (raising, or undoing a change).
    void set_label(int u, int label);

    // Lowers (or sets) label(u) and keeps the change only when every attack
    // of k vertices stays defended; the labelling must be certified before.
    bool try_set(int u, int label);

    // A violating set through u or a vertex listing u: the sets a change of
    // label(u) can have broken.  On success `found` is ascending, and no
    // single member can be dropped from it with the rest still failing.
    bool find_violation_after_change(int u, std::vector<int>& found);

    // A violating set containing at least one of `roots`.
    bool find_violation_containing(const std::vector<int>& roots, std::vector<int>& found);

    // A violating set anywhere: the full certificate.  Single vertices
    // without any defender come first (lowest index), then the connected
    // sets by their smallest vertex, so the set found does not depend on
    // what was searched before.  From `two_threads_from` vertices the roots
    // are searched in two halves at once, with the same answer.
    bool find_violation_all(std::vector<int>& found);
    static constexpr int two_threads_from = 1 << 16;

    // A violating set whose smallest vertex is r, in the order of
    // find_violation_all; r must be active for anything to be found.
    bool find_violation_from(int r, std::vector<int>& found);

    // |S| - c(N(S)) under the current labels.
    std::int64_t deficit(const std::vector<int>& s);

    // Distinct adjacency without entries out of range: forward lists (who can
    // defend v) and listers (whom u can defend).
    std::uint32_t first(int v) const { return fbegin_[static_cast<std::size_t>(v)]; }
    std::uint32_t last(int v) const { return fbegin_[static_cast<std::size_t>(v) + 1]; }
    int item(std::uint32_t i) const { return fitems_[i]; }
    const ReverseAdjacency& listers() const { return *rev_; }
    // Every vertex's listers are its own list (an undirected graph).
    bool symmetric() const { return symmetric_; }
    const CompactGraph& graph() const { return *graph_; }

    // Sets (and roots) examined over all searches so far.
    std::uint64_t sets_examined() const { return search_.examined(); }

private:
    void update_shortfall(int v) {
        const std::size_t i = static_cast<std::size_t>(v);
        shortfall_[i] = label_[i] <= 0 && capn_[i] < k_ ? static_cast<int>(k_ - capn_[i]) : 0;
    }
    bool search_all_two_threads();
    // The verdict of find_violation_after_change without shrinking the set.
    bool violated_after_change(int u);
    // Whether the set that last refused a lowering of u fails again with
    // label(u) = label; the failing set just found becomes that set.
    bool still_violated(int u, int label);
    void remember_violation(int u);
    // The failing set just found, shrunk (SetSearch::shrink) and ascending.
    void take_found(std::vector<int>& found);

    std::shared_ptr<const CompactGraph> graph_;
    int n_;
    int k_;
    // graph_'s rows, read at every step.
    const std::uint32_t* fbegin_;
    const int* fitems_;
    const ReverseAdjacency* rev_;
    bool symmetric_;
    std::vector<int> label_;
    std::vector<int> cap_;            // c(u), below any label: half the cache of a wider type
    std::vector<std::int64_t> capn_;  // c(N(v))
    std::vector<int> shortfall_;      // k - c(N(v)) for unguarded v when positive, else 0
    std::int64_t weight_ = 0;

    std::vector<int> roots_;
    std::vector<int> witness_;                // per vertex, witness_width_ slots
    std::vector<std::uint8_t> witness_size_;  // 0: none kept
    std::size_t witness_width_ = 0;
    SetSearch search_;  // last: it reads the members above
};

}  // namespace quorvel
