// Exact certificate that a labelling defends every attack of a given size,
// and the repair/tighten steps built on it.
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
// connected sets are enumerated.
#pragma once

#include <cstdint>
#include <vector>

#include "graph.hpp"
#include "interrupt.hpp"
#include "marks.hpp"
#include "certified/set_growth.hpp"

namespace quorvel {

struct CertifyResult {
    bool defended = true;
    std::vector<int> attack;         // undefended attack of k vertices, ascending; empty when defended
    std::vector<int> violating_set;  // inclusion-minimal S with c(N(S)) < |S|, ascending; empty when defended
    std::uint64_t sets_examined = 0;
};

// Whether `labels` defends every attack of exactly k distinct vertices.
// k <= 0 and k > n leave nothing to defend (defended).  Negative labels count
// as 0.  Memory is linear in the size of the graph.  Throws the graph and
// labelling errors of validate_graph and validate_labels.
CertifyResult certify(const Graph& neighbors, const std::vector<int>& labels, int k);

// Searches for a set S of unguarded vertices, 1 <= |S| <= k, whose
// neighbours cannot send |S| units.  The working arrays are sized to the
// graph once and reused by every search, so repair and tighten, which call
// it over and over, allocate nothing after the first round.
class Certifier {
public:
    Certifier(const Graph& g, int k) : g_(g), n_(static_cast<int>(g.size())), k_(k) {
        const std::size_t n = g.size();
        cap_.assign(n, 0);
        active_.assign(n, 0);
        dbegin_.assign(n + 1, 0);
        rbegin_.assign(n + 1, 0);
        cursor_.assign(n + 1, 0);
        cnt_.assign(n, 0);
        blocked_.assign(n, 0);
        mark_.assign(n, 0);
        if (in_range()) {
            ext_.resize(static_cast<std::size_t>(k));
            nh_.resize(static_cast<std::size_t>(k));
        }
    }

    // Attacks of k distinct vertices exist only for 1 <= k <= n.
    bool in_range() const { return k_ >= 1 && k_ <= n_; }

    // On success `found` holds an inclusion-minimal violating set, ascending.
    // `examined` counts the sets whose condition was evaluated.
    bool find_violation(const std::vector<int>& labels, std::vector<int>& found, std::uint64_t& examined) {
        examined_ = 0;
        found.clear();
        const bool hit = search(labels);
        examined = examined_;
        if (!hit) return false;
        minimize();
        found = set_;
        std::sort(found.begin(), found.end());
        return true;
    }

    // c(N(v)) under `labels`.
    std::int64_t capacity_of_vertex(int v, const std::vector<int>& labels) {
        const std::uint32_t stamp = next_stamp();
        std::int64_t total = 0;
        for (int u : g_[v]) {
            if (labels[u] > 1 && mark_[u] != stamp) {
                mark_[u] = stamp;
                total += labels[u] - 1;
            }
        }
        return total;
    }

    // c(N(S)) under the labels of the last search.
    std::int64_t capacity_of(const std::vector<int>& s) {
        const std::uint32_t stamp = next_stamp();
        std::int64_t total = 0;
        for (int v : s) {
            for (int u : g_[v]) {
                if (cap_[u] > 0 && mark_[u] != stamp) {
                    mark_[u] = stamp;
                    total += cap_[u];
                }
            }
        }
        return total;
    }

private:
    bool search(const std::vector<int>& labels) {
        if (!in_range()) return false;
        for (int u = 0; u < n_; ++u) cap_[u] = labels[u] > 1 ? labels[u] - 1 : 0;

        // Single vertices first, so a vertex without any defender is reported
        // (lowest index) before any larger set.  Each unguarded vertex keeps
        // D(v), its distinct neighbours of positive capacity, only when
        // c(D(v)) < k: a vertex with c(D(v)) >= k lifts every set of at most
        // k vertices that contains it above its demand.
        dpool_.clear();
        int num_active = 0;
        for (int v = 0; v < n_; ++v) {
            dbegin_[v] = static_cast<int>(dpool_.size());
            active_[v] = 0;
            if (labels[v] > 0) continue;
            poll_.tick(static_cast<std::uint32_t>(g_[v].size()) + 1);
            const std::uint32_t stamp = next_stamp();
            std::int64_t total = 0;
            for (int u : g_[v]) {
                if (cap_[u] > 0 && mark_[u] != stamp) {
                    mark_[u] = stamp;
                    dpool_.push_back(u);
                    total += cap_[u];
                }
            }
            ++examined_;
            if (total == 0) {
                set_.assign(1, v);
                return true;
            }
            if (total < k_) {
                active_[v] = 1;
                ++num_active;
            } else {
                dpool_.resize(static_cast<std::size_t>(dbegin_[v]));
            }
        }
        dbegin_[n_] = static_cast<int>(dpool_.size());
        if (num_active < 2) return false;

        // R(u): the active vertices whose D contains u.
        std::fill(rbegin_.begin(), rbegin_.end(), 0);
        for (int v = 0; v < n_; ++v)
            for (int i = dbegin_[v]; i < dbegin_[v + 1]; ++i) ++rbegin_[dpool_[i] + 1];
        for (int u = 0; u < n_; ++u) rbegin_[u + 1] += rbegin_[u];
        rpool_.resize(static_cast<std::size_t>(rbegin_[n_]));
        std::copy(rbegin_.begin(), rbegin_.end(), cursor_.begin());
        for (int v = 0; v < n_; ++v)
            for (int i = dbegin_[v]; i < dbegin_[v + 1]; ++i) rpool_[cursor_[dpool_[i]]++] = v;

        // Connected sets, each generated once from its smallest vertex r by
        // extension with exclusive neighbours (vertices neither in the set
        // nor next to it), so no set is visited twice.
        std::fill(cnt_.begin(), cnt_.end(), 0);
        std::fill(blocked_.begin(), blocked_.end(), 0);
        for (int r = 0; r < n_; ++r) {
            if (!active_[r]) continue;
            // Members join only above the root: each set is found from its smallest vertex.
            if (grow_from_root(*this, r, [r](int x) { return x > r; })) return true;
            block(r, nh_[0], -1);
            remove(r);
        }
        return false;
    }

    template <class Search, class Admit>
    friend bool grow_connected_sets(Search& search, int d, const Admit& admit);
    template <class Search, class Admit>
    friend bool grow_from_root(Search& search, int r, const Admit& admit);

    void add(int v) {
        for (int i = dbegin_[v]; i < dbegin_[v + 1]; ++i) {
            const int u = dpool_[i];
            if (cnt_[u]++ == 0) sum_ += cap_[u];
        }
    }

    void remove(int v) {
        for (int i = dbegin_[v]; i < dbegin_[v + 1]; ++i) {
            const int u = dpool_[i];
            if (--cnt_[u] == 0) sum_ -= cap_[u];
        }
    }

    void block(int v, const std::vector<int>& nh, int delta) {
        blocked_[v] += delta;
        for (int x : nh) blocked_[x] += delta;
    }

    // Active vertices other than v that share a positive-capacity neighbour with v.
    void neighbours_in_h(int v, std::vector<int>& out) {
        out.clear();
        const std::uint32_t stamp = next_stamp();
        mark_[v] = stamp;
        for (int i = dbegin_[v]; i < dbegin_[v + 1]; ++i) {
            const int u = dpool_[i];
            for (int j = rbegin_[u]; j < rbegin_[u + 1]; ++j) {
                const int x = rpool_[j];
                if (mark_[x] != stamp) {
                    mark_[x] = stamp;
                    out.push_back(x);
                }
            }
        }
    }

    void minimize() { shrink_to_minimal(*this); }

    template <class Search>
    friend void shrink_to_minimal(Search& search);

    std::uint32_t next_stamp() { return quorvel::next_stamp(stamp_, mark_); }

    const Graph& g_;
    int n_;
    int k_;
    std::vector<int> cap_;         // c(u) = max(label - 1, 0)
    std::vector<char> active_;     // unguarded with 0 < c(D(v)) < k
    std::vector<int> dbegin_, dpool_;  // D(v) of active vertices
    std::vector<int> rbegin_, rpool_, cursor_;  // R(u)
    std::vector<int> cnt_;         // members of the current set listing u
    std::vector<int> blocked_;     // > 0: in the current set or next to it
    std::vector<std::uint32_t> mark_;
    std::uint32_t stamp_ = 0;
    std::vector<std::vector<int>> ext_, nh_;  // per depth
    std::vector<int> set_, trial_;
    std::int64_t sum_ = 0;
    std::uint64_t examined_ = 0;
    InterruptPoller poll_;  // the set enumeration can run for minutes
};

}  // namespace quorvel
