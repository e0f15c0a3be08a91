// The certificate kept up to date under single label changes.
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
#include <vector>

#include "adjacency.hpp"
#include "graph.hpp"
#include "interrupt.hpp"

namespace quorvel {

class IncrementalCertificate {
public:
    // Validates the graph.  Labels start at 0 everywhere; call reset().
    IncrementalCertificate(const Graph& neighbors, int k);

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
    // label(u) can have broken.  On success `found` is inclusion-minimal,
    // ascending.
    bool find_violation_after_change(int u, std::vector<int>& found);

    // A violating set containing at least one of `roots`.
    bool find_violation_containing(const std::vector<int>& roots, std::vector<int>& found);

    // A violating set anywhere: the full certificate.
    bool find_violation_all(std::vector<int>& found);

    // |S| - c(N(S)) under the current labels.
    std::int64_t deficit(const std::vector<int>& s);

    // Distinct adjacency without entries out of range: forward lists (who can
    // defend v) and listers (whom u can defend).
    std::uint32_t first(int v) const { return fbegin_[static_cast<std::size_t>(v)]; }
    std::uint32_t last(int v) const { return fbegin_[static_cast<std::size_t>(v) + 1]; }
    int item(std::uint32_t i) const { return fitems_[i]; }
    const ReverseAdjacency& listers() const { return rev_; }
    // Every vertex's listers are its own list (an undirected graph).
    bool symmetric() const { return symmetric_; }

    std::uint64_t sets_examined() const { return examined_; }

private:
    bool unguarded(int v) const { return label_[static_cast<std::size_t>(v)] <= 0; }
    bool active(int v) const { return label_[static_cast<std::size_t>(v)] <= 0 && capn_[static_cast<std::size_t>(v)] < k_; }
    void update_shortfall(int v) {
        const std::size_t i = static_cast<std::size_t>(v);
        shortfall_[i] = label_[i] <= 0 && capn_[i] < k_ ? static_cast<int>(k_ - capn_[i]) : 0;
    }
    bool search(const int* roots, std::size_t count);
    // The verdict of find_violation_after_change without shrinking the set.
    bool violated_after_change(int u);
    // Whether the set that last refused a lowering of u fails again with
    // label(u) = label; the failing set just found becomes that set.
    bool still_violated(int u, int label);
    void remember_violation(int u);
    template <class Search, class Admit>
    friend bool grow_connected_sets(Search& search, int d, const Admit& admit);
    template <class Search, class Admit>
    friend bool grow_from_root(Search& search, int r, const Admit& admit);
    template <class Search>
    friend void shrink_to_minimal(Search& search);
    void add(int v);
    void remove(int v);
    void block(int v, const std::vector<int>& nh, int delta);
    void neighbours_in_h(int v, std::vector<int>& out);
    void minimize();
    std::int64_t capacity_of(const std::vector<int>& s);
    std::uint32_t stamp();

    int n_;
    int k_;
    std::vector<std::uint32_t> fbegin_;
    std::vector<int> fitems_;
    ReverseAdjacency rev_;
    bool symmetric_ = false;
    std::vector<int> label_;
    std::vector<std::int64_t> cap_;   // c(u)
    std::vector<std::int64_t> capn_;  // c(N(v))
    std::vector<int> shortfall_;      // k - c(N(v)) for unguarded v when positive, else 0
    std::int64_t weight_ = 0;

    std::vector<int> cnt_;       // members of the current set next to u
    std::vector<int> blocked_;   // > 0: in the current set or next to it
    std::vector<char> banned_;   // a root already finished
    std::vector<std::uint32_t> mark_;
    std::uint32_t stamp_ = 0;
    std::vector<std::vector<int>> ext_, nh_;
    std::vector<int> set_, trial_, roots_, banned_list_;
    std::vector<int> witness_;            // per vertex, witness_width_ slots
    std::vector<std::uint8_t> witness_size_;  // 0: none kept
    std::size_t witness_width_ = 0;
    std::int64_t sum_ = 0;
    std::uint64_t examined_ = 0;
    InterruptPoller poll_;
};

}  // namespace quorvel
