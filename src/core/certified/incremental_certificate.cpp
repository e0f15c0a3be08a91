#include "certified/incremental_certificate.hpp"

#include <algorithm>
#include <stdexcept>

#include "marks.hpp"
#include "certified/set_growth.hpp"

namespace quorvel {

IncrementalCertificate::IncrementalCertificate(const Graph& neighbors, int k)
    : n_(static_cast<int>(neighbors.size())), k_(k) {
    validate_graph(neighbors);
    const std::size_t n = neighbors.size();
    // Distinct forward lists: a neighbour named twice sends its units once.
    fbegin_.assign(n + 1, 0);
    std::vector<int> seen(n, -1);
    for (std::size_t v = 0; v < n; ++v) {
        for (int u : neighbors[v]) {
            if (seen[static_cast<std::size_t>(u)] == static_cast<int>(v)) continue;
            seen[static_cast<std::size_t>(u)] = static_cast<int>(v);
            fitems_.push_back(u);
        }
        fbegin_[v + 1] = static_cast<std::uint32_t>(fitems_.size());
    }
    build_reverse_adjacency(neighbors, n, true, rev_);
    // Symmetric when every vertex lists exactly the vertices listing it.
    symmetric_ = true;
    for (std::size_t v = 0; v < n && symmetric_; ++v) {
        const int mark = static_cast<int>(n + v);  // apart from the marks above
        for (std::uint32_t i = fbegin_[v]; i < fbegin_[v + 1]; ++i) seen[static_cast<std::size_t>(fitems_[i])] = mark;
        const int x = static_cast<int>(v);
        symmetric_ = rev_.last(x) - rev_.first(x) == fbegin_[v + 1] - fbegin_[v];
        for (std::uint32_t i = rev_.first(x); i < rev_.last(x) && symmetric_; ++i)
            symmetric_ = seen[static_cast<std::size_t>(rev_.items[i])] == mark;
    }
    label_.assign(n, 0);
    cap_.assign(n, 0);
    capn_.assign(n, 0);
    shortfall_.assign(n, 0);
    cnt_.assign(n, 0);
    blocked_.assign(n, 0);
    banned_.assign(n, 0);
    mark_.assign(n, 0);
    witness_width_ = in_range() ? static_cast<std::size_t>(std::min(k, 8)) : 0;
    witness_.assign(n * witness_width_, 0);
    witness_size_.assign(n, 0);
    const std::size_t depth = in_range() ? static_cast<std::size_t>(k) + 1 : 1;
    ext_.resize(depth);
    nh_.resize(depth);
}

void IncrementalCertificate::reset(const std::vector<int>& labels) {
    if (labels.size() != static_cast<std::size_t>(n_))
        throw std::invalid_argument("the labelling has " + std::to_string(labels.size()) +
                                    " labels for a graph of " + std::to_string(n_) + " vertices");
    label_ = labels;
    weight_ = 0;
    for (int u = 0; u < n_; ++u) {
        cap_[u] = label_[u] > 1 ? static_cast<std::int64_t>(label_[u]) - 1 : 0;
        weight_ += label_[u];
    }
    for (int v = 0; v < n_; ++v) {
        std::int64_t total = 0;
        for (std::uint32_t i = first(v); i < last(v); ++i) total += cap_[fitems_[i]];
        capn_[v] = total;
        update_shortfall(v);
    }
}

void IncrementalCertificate::set_label(int u, int label) {
    weight_ += static_cast<std::int64_t>(label) - label_[u];
    label_[u] = label;
    update_shortfall(u);
    const std::int64_t c = label > 1 ? static_cast<std::int64_t>(label) - 1 : 0;
    const std::int64_t delta = c - cap_[u];
    if (delta == 0) return;
    cap_[u] = c;
    for (std::uint32_t i = rev_.first(u); i < rev_.last(u); ++i) {
        const int w = rev_.items[i];
        capn_[w] += delta;
        update_shortfall(w);
    }
}

bool IncrementalCertificate::try_set(int u, int label) {
    const int old = label_[u];
    if (label < old && still_violated(u, label)) return false;
    set_label(u, label);
    if (label >= old || !violated_after_change(u)) return true;
    remember_violation(u);
    set_label(u, old);
    return false;
}

// A search refuses the same lowering over and over (a vertex the search
// tightens is mostly tight already), and the set that refused it last time
// usually still fails: checking that set costs its neighbourhood, a new
// search far more.
// Judged as if label(u) were already `label`, so a refusal costs no change.
bool IncrementalCertificate::still_violated(int u, int label) {
    const std::size_t size = witness_size_[static_cast<std::size_t>(u)];
    if (size == 0) return false;
    const int* w = &witness_[static_cast<std::size_t>(u) * witness_width_];
    for (std::size_t i = 0; i < size; ++i)
        if (w[i] == u ? label > 0 : !unguarded(w[i])) return false;
    const std::int64_t cap_u = label > 1 ? static_cast<std::int64_t>(label) - 1 : 0;
    const std::uint32_t st = stamp();
    std::int64_t total = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const int v = w[i];
        for (std::uint32_t j = first(v); j < last(v); ++j) {
            const int x = fitems_[j];
            const std::int64_t c = x == u ? cap_u : cap_[x];
            if (c > 0 && mark_[x] != st) {
                mark_[x] = st;
                total += c;
                if (total >= static_cast<std::int64_t>(size)) return false;
            }
        }
    }
    return true;
}

void IncrementalCertificate::remember_violation(int u) {
    const bool fits = set_.size() <= witness_width_;
    witness_size_[static_cast<std::size_t>(u)] = fits ? static_cast<std::uint8_t>(set_.size()) : 0;
    if (fits) std::copy(set_.begin(), set_.end(), witness_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(u) * witness_width_));
}

bool IncrementalCertificate::violated_after_change(int u) {
    roots_.clear();
    roots_.push_back(u);
    for (std::uint32_t i = rev_.first(u); i < rev_.last(u); ++i) roots_.push_back(rev_.items[i]);
    return search(roots_.data(), roots_.size());
}

bool IncrementalCertificate::find_violation_after_change(int u, std::vector<int>& found) {
    found.clear();
    if (!violated_after_change(u)) return false;
    minimize();
    found = set_;
    std::sort(found.begin(), found.end());
    return true;
}

bool IncrementalCertificate::find_violation_containing(const std::vector<int>& roots, std::vector<int>& found) {
    found.clear();
    for (int r : roots)
        if (r < 0 || r >= n_) throw std::out_of_range("root " + std::to_string(r) + " is not a vertex");
    if (!search(roots.data(), roots.size())) return false;
    minimize();
    found = set_;
    std::sort(found.begin(), found.end());
    return true;
}

bool IncrementalCertificate::find_violation_all(std::vector<int>& found) {
    std::vector<int> all(static_cast<std::size_t>(n_));
    for (int v = 0; v < n_; ++v) all[static_cast<std::size_t>(v)] = v;
    return find_violation_containing(all, found);
}

std::int64_t IncrementalCertificate::deficit(const std::vector<int>& s) {
    return static_cast<std::int64_t>(s.size()) - capacity_of(s);
}

// Connected sets (joined by a shared neighbour of positive capacity) of
// active vertices, each through at least one root.  Root i enumerates the
// sets holding it but none of the roots before it, by extension with
// exclusive neighbours, so each set is visited once.
bool IncrementalCertificate::search(const int* roots, std::size_t count) {
    if (!in_range()) return false;
    bool hit = false;
    for (std::size_t i = 0; i < count && !hit; ++i) {
        const int r = roots[i];
        if (banned_[r] || !unguarded(r)) continue;
        ++examined_;
        poll_.tick();
        if (capn_[r] == 0) {
            set_.assign(1, r);
            hit = true;
            break;
        }
        if (capn_[r] >= k_) continue;
        hit = grow_from_root(*this, r, [this](int x) { return !banned_[x]; });
        // On a hit the set's members are still counted; unwind them all.
        if (hit) {
            // The members below the last one were extended, and blocked
            // their neighbours at their own depth.
            const std::size_t m = set_.size();
            for (std::size_t j = m; j-- > 1;) {
                if (j + 1 < m) block(set_[j], nh_[j], -1);
                remove(set_[j]);
            }
        }
        block(r, nh_[0], -1);
        remove(r);
        banned_[r] = 1;
        banned_list_.push_back(r);
    }
    for (int r : banned_list_) banned_[r] = 0;
    banned_list_.clear();
    return hit;
}

void IncrementalCertificate::add(int v) {
    for (std::uint32_t i = first(v); i < last(v); ++i) {
        const int u = fitems_[i];
        if (cap_[u] > 0 && cnt_[u]++ == 0) sum_ += cap_[u];
    }
}

void IncrementalCertificate::remove(int v) {
    for (std::uint32_t i = first(v); i < last(v); ++i) {
        const int u = fitems_[i];
        if (cap_[u] > 0 && --cnt_[u] == 0) sum_ -= cap_[u];
    }
}

void IncrementalCertificate::block(int v, const std::vector<int>& nh, int delta) {
    blocked_[v] += delta;
    for (int x : nh) blocked_[x] += delta;
}

void IncrementalCertificate::neighbours_in_h(int v, std::vector<int>& out) {
    out.clear();
    const std::uint32_t s = stamp();
    mark_[v] = s;
    for (std::uint32_t i = first(v); i < last(v); ++i) {
        const int u = fitems_[i];
        if (cap_[u] <= 0) continue;
        for (std::uint32_t j = rev_.first(u); j < rev_.last(u); ++j) {
            const int x = rev_.items[j];
            if (mark_[x] != s) {
                mark_[x] = s;
                if (active(x)) out.push_back(x);
            }
        }
    }
}

void IncrementalCertificate::minimize() { shrink_to_minimal(*this); }

std::int64_t IncrementalCertificate::capacity_of(const std::vector<int>& s) {
    const std::uint32_t st = stamp();
    std::int64_t total = 0;
    for (int v : s) {
        for (std::uint32_t i = first(v); i < last(v); ++i) {
            const int u = fitems_[i];
            if (cap_[u] > 0 && mark_[u] != st) {
                mark_[u] = st;
                total += cap_[u];
            }
        }
    }
    return total;
}

std::uint32_t IncrementalCertificate::stamp() { return next_stamp(stamp_, mark_); }

}  // namespace quorvel
