#include "certified/set_search.hpp"

#include <algorithm>
#include <limits>

#include "certified/incremental_certificate.hpp"
#include "marks.hpp"

namespace quorvel {

SetSearch::SetSearch(const IncrementalCertificate& cert) : cert_(cert) {
    const std::size_t n = static_cast<std::size_t>(cert.n());
    cnt_.assign(n, 0);
    blocked_.assign(n, 0);
    banned_.assign(n, 0);
    mark_.assign(n, 0);
    // A set of d vertices reads ext_[d - 1] and fills slot d only while d + 1 < k, so k + 1 slots
    // cover every depth. Out of range, the searches return before they touch a slot.
    const std::size_t depth = cert.in_range() ? static_cast<std::size_t>(cert.k()) + 1 : 1;
    ext_.resize(depth);
    nh_.resize(depth);
}

// The members below the last one were extended, and blocked their
// neighbours at their own depth; the root is left to release().
void SetSearch::unwind_members() {
    const std::size_t m = set_.size();
    for (std::size_t j = m; j-- > 1;) {
        // The last member completed the failing set and was never extended, so unblocking it would
        // push counts below zero. With set_ = {r, a, b}, b is only removed, a is unblocked through
        // nh_[1] and then removed.
        if (j + 1 < m) block(set_[j], nh_[j], -1);
        remove(set_[j]);
    }
}

inline void SetSearch::release(int r, bool hit) {
    // After a miss grow() has already undone everything above the root. Neither way changes set_,
    // so a failing set outlives the release.
    if (hit) unwind_members();
    block(r, nh_[0], -1);
    remove(r);
}

bool SetSearch::search_all() { return search_singles() || search_roots(0, cert_.n()); }

bool SetSearch::search_singles() {
    if (!cert_.in_range()) return false;
    // Single vertices first, so a vertex without any defender is reported
    // (lowest index) before any larger set.
    for (int v = 0; v < cert_.n(); ++v) {
        if (!cert_.unguarded(v)) continue;
        poll_.tick(cert_.last(v) - cert_.first(v) + 1);
        ++examined_;
        if (cert_.neighbour_capacity(v) == 0) {
            set_.assign(1, v);
            return true;
        }
    }
    return false;
}

bool SetSearch::search_roots(int from, int to) {
    if (!cert_.in_range() || cert_.k() < 2) return false;
    for (int r = from; r < to; ++r)
        if (cert_.active(r) && search_from(r)) return true;
    return false;
}

void SetSearch::take_over(const SetSearch& other, bool found) {
    examined_ += other.examined_;
    if (found) set_ = other.set_;
}

bool SetSearch::search_from(int r) {
    if (!cert_.in_range() || !cert_.active(r)) return false;
    // Returns before the root enters any count, so there is nothing to release.
    if (cert_.neighbour_capacity(r) == 0) {
        set_.assign(1, r);
        return true;
    }
    // Members join only above the root: each set is found from its smallest vertex.
    const bool hit = grow_from_root(r, [r](int x) { return x > r; });
    release(r, hit);
    return hit;
}

bool SetSearch::search_through(const int* roots, std::size_t count) {
    if (!cert_.in_range()) return false;
    const std::int64_t k = cert_.k();
    bool hit = false;
    for (std::size_t i = 0; i < count && !hit; ++i) {
        const int r = roots[i];
        // Also skips a root given twice once it has been searched.
        if (banned_[r] || !cert_.unguarded(r)) continue;
        ++examined_;
        poll_.tick();
        if (cert_.neighbour_capacity(r) == 0) {
            set_.assign(1, r);
            hit = true;
            break;
        }
        // c(N(S)) never falls as members join and |S| is at most k, so no failing set holds a root
        // with k or more units around it.
        if (cert_.neighbour_capacity(r) >= k) continue;
        hit = grow_from_root(r, [this](int x) { return !banned_[x]; });
        release(r, hit);
        // With roots {4, 7}, the search from 4 covers the sets holding 4, and the one from 7 those
        // holding 7 but not 4. The ban must wait until the root's own search is over.
        banned_[r] = 1;
        banned_list_.push_back(r);
    }
    // Runs after a hit too, since a ban left behind would hide sets from the next call.
    for (int r : banned_list_) banned_[r] = 0;
    banned_list_.clear();
    return hit;
}

// The sets rooted at r: r alone to begin with, its candidates the vertices
// sharing a defender with it that `admit` lets in.
template <class Admit>
bool SetSearch::grow_from_root(int r, const Admit& admit) {
    set_.assign(1, r);
    sum_ = 0;
    add(r);
    neighbours_in_h(r, nh_[0]);
    ext_[0].clear();
    for (int x : nh_[0])
        if (admit(x)) ext_[0].push_back(x);
    block(r, nh_[0], 1);
    return grow(1, admit);
}

// The set holds d vertices and ext_[d-1] its candidates; returns true, the
// failing set in set_, when some set of at most k vertices has c(N(S)) < |S|.
template <class Admit>
bool SetSearch::grow(int d, const Admit& admit) {
    const std::int64_t k = cert_.k();
    std::vector<int>& ext = ext_[static_cast<std::size_t>(d - 1)];
    while (!ext.empty()) {
        // Taking w off the list before growing with it keeps it out of the sets its remaining
        // siblings form, which is what makes each set appear once.
        const int w = ext.back();
        ext.pop_back();
        add(w);
        set_.push_back(w);
        ++examined_;
        poll_.tick();
        if (sum_ < d + 1) return true;
        // A superset of at most k vertices can fail only while sum_ < k.
        if (d + 1 < k && sum_ < k) {
            std::vector<int>& nh = nh_[static_cast<std::size_t>(d)];
            neighbours_in_h(w, nh);
            std::vector<int>& next = ext_[static_cast<std::size_t>(d)];
            // The siblings still waiting may join w's supersets as well. Of w's neighbours only
            // those with blocked_ at 0 are new: the others are in the set or next to an earlier
            // member, and had their turn as candidates.
            next.assign(ext.begin(), ext.end());
            for (int x : nh)
                if (admit(x) && blocked_[x] == 0) next.push_back(x);
            // Must follow the filling of next: blocking first would raise blocked_ for all of w's
            // neighbours and none would be taken.
            block(w, nh, 1);
            if (grow(d + 1, admit)) return true;
            block(w, nh, -1);
        }
        set_.pop_back();
        remove(w);
    }
    return false;
}

void SetSearch::add(int v) {
    for (std::uint32_t i = cert_.first(v); i < cert_.last(v); ++i) {
        const int u = cert_.item(i);
        const std::int64_t c = cert_.capacity(u);
        // A defender shared by several members counts once: two members next to a vertex of
        // capacity 3 give sum_ = 3, not 6. remove() mirrors this, so capacities must not change
        // between the two.
        if (c > 0 && cnt_[u]++ == 0) sum_ += c;
    }
}

void SetSearch::remove(int v) {
    for (std::uint32_t i = cert_.first(v); i < cert_.last(v); ++i) {
        const int u = cert_.item(i);
        const std::int64_t c = cert_.capacity(u);
        if (c > 0 && --cnt_[u] == 0) sum_ -= c;
    }
}

void SetSearch::block(int v, const std::vector<int>& nh, int delta) {
    blocked_[v] += delta;
    for (int x : nh) blocked_[x] += delta;
}

void SetSearch::neighbours_in_h(int v, std::vector<int>& out) {
    out.clear();
    const ReverseAdjacency& rev = cert_.listers();
    const std::uint32_t s = stamp();
    // Marking v first keeps it out of its own result; the marks also drop vertices reached through
    // several defenders.
    mark_[v] = s;
    for (std::uint32_t i = cert_.first(v); i < cert_.last(v); ++i) {
        const int u = cert_.item(i);
        if (cert_.capacity(u) <= 0) continue;
        for (std::uint32_t j = rev.first(u); j < rev.last(u); ++j) {
            const int x = rev.items[j];
            if (mark_[x] != s) {
                mark_[x] = s;
                if (cert_.active(x)) out.push_back(x);
            }
        }
    }
}

// Drops members while the rest still fails, so the deficit found is not
// diluted by vertices that are fine on their own.
void SetSearch::shrink() {
    bool shrunk = true;
    while (shrunk && set_.size() > 1) {
        shrunk = false;
        for (std::size_t i = 0; i < set_.size(); ++i) {
            trial_.assign(set_.begin(), set_.end());
            trial_.erase(trial_.begin() + static_cast<std::ptrdiff_t>(i));
            if (capacity_of(trial_.data(), trial_.size()) < static_cast<std::int64_t>(trial_.size())) {
                // The scan restarts after each drop because positions have shifted and the smaller
                // set has a new capacity to compare with.
                set_.swap(trial_);
                shrunk = true;
                break;
            }
        }
    }
}

template <class Capacity>
std::int64_t SetSearch::distinct_capacity(const int* s, std::size_t size, const Capacity& capacity,
                                          std::int64_t enough) {
    const std::uint32_t st = stamp();
    std::int64_t total = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const int v = s[i];
        for (std::uint32_t j = cert_.first(v); j < cert_.last(v); ++j) {
            const int x = cert_.item(j);
            const std::int64_t c = capacity(x);
            if (c > 0 && mark_[x] != st) {
                mark_[x] = st;
                total += c;
                if (total >= enough) return total;
            }
        }
    }
    return total;
}

std::int64_t SetSearch::capacity_of(const int* s, std::size_t size) {
    return distinct_capacity(
        s, size, [this](int x) { return cert_.capacity(x); }, std::numeric_limits<std::int64_t>::max());
}

bool SetSearch::fails_with(const int* s, std::size_t size, int u, int label) {
    for (std::size_t i = 0; i < size; ++i)
        if (s[i] == u ? label > 0 : !cert_.unguarded(s[i])) return false;
    const std::int64_t cap_u = label > 1 ? static_cast<std::int64_t>(label) - 1 : 0;
    const auto needed = static_cast<std::int64_t>(size);
    const auto capacity = [this, u, cap_u](int x) { return x == u ? cap_u : cert_.capacity(x); };
    return distinct_capacity(s, size, capacity, needed) < needed;
}

std::uint32_t SetSearch::stamp() { return next_stamp(stamp_, mark_); }

}  // namespace quorvel
