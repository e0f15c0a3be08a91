#include "certify.hpp"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace quorvel_tools {

void validate_input(const Graph& neighbors, const std::vector<int>& labels) {
    const std::size_t n = neighbors.size();
    if (labels.size() != n) {
        throw std::invalid_argument("labels has " + std::to_string(labels.size()) + " entries but the graph has " +
                                    std::to_string(n) + " vertices");
    }
    for (std::size_t v = 0; v < n; ++v) {
        for (int u : neighbors[v]) {
            if (u < 0 || static_cast<std::size_t>(u) >= n) {
                throw std::out_of_range("neighbors[" + std::to_string(v) + "] lists vertex " + std::to_string(u) +
                                        ", outside 0.." + std::to_string(static_cast<long long>(n) - 1));
            }
        }
    }
}

namespace {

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
            set_.assign(1, r);
            sum_ = 0;
            add(r);
            neighbours_in_h(r, nh_[0]);
            ext_[0].clear();
            for (int x : nh_[0])
                if (x > r) ext_[0].push_back(x);
            block(r, nh_[0], 1);
            if (grow(r, 1)) return true;
            block(r, nh_[0], -1);
            remove(r);
        }
        return false;
    }

    // The set holds d vertices and sum_ < k; ext_[d-1] lists its candidates.
    bool grow(int r, int d) {
        std::vector<int>& ext = ext_[static_cast<std::size_t>(d - 1)];
        while (!ext.empty()) {
            const int w = ext.back();
            ext.pop_back();
            add(w);
            set_.push_back(w);
            ++examined_;
            if (sum_ < d + 1) return true;
            // A superset of at most k vertices can fail only while sum_ < k.
            if (d + 1 < k_ && sum_ < k_) {
                std::vector<int>& nh = nh_[static_cast<std::size_t>(d)];
                neighbours_in_h(w, nh);
                std::vector<int>& next = ext_[static_cast<std::size_t>(d)];
                next.assign(ext.begin(), ext.end());
                for (int x : nh)
                    if (x > r && blocked_[x] == 0) next.push_back(x);
                block(w, nh, 1);
                if (grow(r, d + 1)) return true;
                block(w, nh, -1);
            }
            set_.pop_back();
            remove(w);
        }
        return false;
    }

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

    // Drops members while the rest still fails, so the deficit found is not
    // diluted by vertices that are fine on their own.
    void minimize() {
        bool shrunk = true;
        while (shrunk && set_.size() > 1) {
            shrunk = false;
            for (std::size_t i = 0; i < set_.size(); ++i) {
                trial_.assign(set_.begin(), set_.end());
                trial_.erase(trial_.begin() + static_cast<std::ptrdiff_t>(i));
                if (capacity_of(trial_) < static_cast<std::int64_t>(trial_.size())) {
                    set_.swap(trial_);
                    shrunk = true;
                    break;
                }
            }
        }
    }

    std::uint32_t next_stamp() {
        if (++stamp_ == 0) {
            std::fill(mark_.begin(), mark_.end(), 0);
            stamp_ = 1;
        }
        return stamp_;
    }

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
};

}  // namespace

CertifyResult certify(const Graph& neighbors, const std::vector<int>& labels, int k) {
    validate_input(neighbors, labels);
    CertifyResult result;
    Certifier certifier(neighbors, k);
    std::vector<int> s;
    if (!certifier.find_violation(labels, s, result.sets_examined)) return result;

    // Any vertices complete the set to an undefended attack: the set's own
    // Hall condition already fails whatever else is attacked.
    result.defended = false;
    std::vector<char> taken(neighbors.size(), 0);
    for (int v : s) taken[v] = 1;
    result.attack = s;
    for (int v = 0; static_cast<int>(result.attack.size()) < k; ++v)
        if (!taken[v]) result.attack.push_back(v);
    std::sort(result.attack.begin(), result.attack.end());
    return result;
}

std::vector<int> repair(const Graph& neighbors, const std::vector<int>& labels, int k) {
    validate_input(neighbors, labels);
    const int n = static_cast<int>(neighbors.size());
    std::vector<int> out = labels;
    Certifier certifier(neighbors, k);
    if (!certifier.in_range()) return out;

    // Distinct vertices whose lists contain u, to count the unguarded
    // vertices a unit placed at u could serve.
    std::vector<int> ibegin(static_cast<std::size_t>(n) + 1, 0), ipool;
    {
        std::vector<int> seen(static_cast<std::size_t>(n), -1);
        for (int w = 0; w < n; ++w)
            for (int u : neighbors[w])
                if (seen[u] != w) {
                    seen[u] = w;
                    ++ibegin[u + 1];
                }
        for (int u = 0; u < n; ++u) ibegin[u + 1] += ibegin[u];
        ipool.resize(static_cast<std::size_t>(ibegin[n]));
        std::vector<int> cursor(ibegin.begin(), ibegin.end() - 1);
        std::fill(seen.begin(), seen.end(), -1);
        for (int w = 0; w < n; ++w)
            for (int u : neighbors[w])
                if (seen[u] != w) {
                    seen[u] = w;
                    ipool[cursor[u]++] = w;
                }
    }

    // Each round fixes one failing set S.  A vertex chosen as helper had
    // c(u) <= c(N(S)) < k and gains at least one unit of capacity, so it is
    // chosen at most k times; a member of S is labelled at most once.  The
    // loop therefore ends after at most n * (k + 1) rounds.
    std::vector<int> s, candidates;
    std::vector<char> is_candidate(static_cast<std::size_t>(n), 0);
    std::vector<int> shortfall(static_cast<std::size_t>(n), 0);
    std::uint64_t examined = 0;
    while (certifier.find_violation(out, s, examined)) {
        const std::int64_t deficit = static_cast<std::int64_t>(s.size()) - certifier.capacity_of(s);
        candidates.clear();
        for (int v : s)
            for (int u : neighbors[v])
                if (!is_candidate[u]) {
                    is_candidate[u] = 1;
                    candidates.push_back(u);
                }
        for (int u : candidates) is_candidate[u] = 0;
        if (candidates.empty()) {
            // Only a lone vertex with an empty list fails this way.
            out[s.front()] = 1;
            continue;
        }
        // Shortfall of an unguarded vertex w: how far c(N(w)) is below k.  The
        // helper chosen is the one whose new units remove the most shortfall
        // per unit spent (a guarded vertex turns every added unit into
        // capacity, an unguarded one keeps the first for itself), then the
        // cheapest, then the lowest index.
        for (int w = 0; w < n; ++w) {
            shortfall[w] = 0;
            if (out[w] > 0) continue;
            const std::int64_t c = certifier.capacity_of_vertex(w, out);
            if (c < k) shortfall[w] = static_cast<int>(k - c);
        }
        int best = -1;
        std::int64_t best_gain = -1, best_cost = 1;
        for (int u : candidates) {
            std::int64_t gain = out[u] <= 0 ? shortfall[u] : 0;
            for (int i = ibegin[u]; i < ibegin[u + 1]; ++i) gain += std::min<std::int64_t>(deficit, shortfall[ipool[i]]);
            const std::int64_t cost = out[u] >= 1 ? deficit : deficit + 1 - static_cast<std::int64_t>(out[u]);
            const std::int64_t lhs = gain * best_cost, rhs = best_gain * cost;
            if (best < 0 || lhs > rhs || (lhs == rhs && (cost < best_cost || (cost == best_cost && u < best)))) {
                best = u;
                best_gain = gain;
                best_cost = cost;
            }
        }
        out[best] = static_cast<int>((out[best] >= 1 ? out[best] : 1) + deficit);
    }
    return out;
}

std::vector<int> tighten(const Graph& neighbors, const std::vector<int>& labels, int k) {
    validate_input(neighbors, labels);
    const int n = static_cast<int>(neighbors.size());
    Certifier certifier(neighbors, k);
    std::vector<int> s;
    std::uint64_t examined = 0;
    if (certifier.find_violation(labels, s, examined)) {
        throw std::invalid_argument("tighten needs a labelling that defends every attack of size " +
                                    std::to_string(k) + "; repair it first");
    }
    std::vector<int> out = labels;
    std::vector<int> order;
    for (int v = 0; v < n; ++v)
        if (out[v] >= 1) order.push_back(v);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return out[a] > out[b]; });

    // Each vertex goes down as far as it can before the next one is tried.
    // Fewer units elsewhere never make a removal possible again, so one pass
    // leaves no single removable unit.  Most vertices cannot give up even one
    // unit, so that is tried first.  Being defended is monotone in each label,
    // so beyond it the lowest label that keeps v defended is found by
    // bisection: the same result as removing one unit at a time, in
    // O(log label) checks instead of one per unit (2^31 for the largest label).
    for (int v : order) {
        int lo = 0, hi = out[v];  // out[v] = hi is defended; every label below lo is not
        out[v] = hi - 1;
        if (certifier.find_violation(out, s, examined)) {
            lo = hi;
        } else {
            hi -= 1;
        }
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            out[v] = mid;
            if (certifier.find_violation(out, s, examined)) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        out[v] = hi;
    }
    return out;
}

}  // namespace quorvel_tools
