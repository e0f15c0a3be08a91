// The depth-first growth of connected sets of unguarded vertices shared by
// the certificate and its incremental form: each set is extended only by
// exclusive neighbours (vertices neither in it nor next to it), so no set
// is visited twice, and growth stops where no superset of at most k
// vertices can fail Hall's condition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel {

// `search` holds the set (set_, sum_ = c(N(set))), the per-depth candidate
// lists ext_ and nh_, and the blocked_ counts; it adds and removes members
// (add, remove), blocks a member's neighbourhood (block) and lists the
// vertices sharing a defender with a member (neighbours_in_h).  `admit(x)`
// says whether x may join at all.  The set holds d vertices and
// ext_[d-1] its candidates; returns true, the failing set in set_, when
// some set of at most k vertices has c(N(S)) < |S|.
template <class Search, class Admit>
bool grow_connected_sets(Search& search, int d, const Admit& admit) {
    std::vector<int>& ext = search.ext_[static_cast<std::size_t>(d - 1)];
    while (!ext.empty()) {
        const int w = ext.back();
        ext.pop_back();
        search.add(w);
        search.set_.push_back(w);
        ++search.examined_;
        search.poll_.tick();
        if (search.sum_ < d + 1) return true;
        // A superset of at most k vertices can fail only while sum_ < k.
        if (d + 1 < search.k_ && search.sum_ < search.k_) {
            std::vector<int>& nh = search.nh_[static_cast<std::size_t>(d)];
            search.neighbours_in_h(w, nh);
            std::vector<int>& next = search.ext_[static_cast<std::size_t>(d)];
            next.assign(ext.begin(), ext.end());
            for (int x : nh)
                if (admit(x) && search.blocked_[x] == 0) next.push_back(x);
            search.block(w, nh, 1);
            if (grow_connected_sets(search, d + 1, admit)) return true;
            search.block(w, nh, -1);
        }
        search.set_.pop_back();
        search.remove(w);
    }
    return false;
}

// The sets rooted at r: r alone to begin with, its candidates the
// vertices sharing a defender with it that `admit` lets in.  After a miss
// the caller unwinds r (block(r, nh_[0], -1), remove(r)).
template <class Search, class Admit>
bool grow_from_root(Search& search, int r, const Admit& admit) {
    search.set_.assign(1, r);
    search.sum_ = 0;
    search.add(r);
    search.neighbours_in_h(r, search.nh_[0]);
    search.ext_[0].clear();
    for (int x : search.nh_[0])
        if (admit(x)) search.ext_[0].push_back(x);
    search.block(r, search.nh_[0], 1);
    return grow_connected_sets(search, 1, admit);
}

// Drops members of the failing set in set_ while the rest still fails
// (capacity_of(S) < |S|), so the deficit found is not diluted by vertices
// that are fine on their own; trial_ is scratch.
template <class Search>
void shrink_to_minimal(Search& search) {
    bool shrunk = true;
    while (shrunk && search.set_.size() > 1) {
        shrunk = false;
        for (std::size_t i = 0; i < search.set_.size(); ++i) {
            search.trial_.assign(search.set_.begin(), search.set_.end());
            search.trial_.erase(search.trial_.begin() + static_cast<std::ptrdiff_t>(i));
            if (search.capacity_of(search.trial_) < static_cast<std::int64_t>(search.trial_.size())) {
                search.set_.swap(search.trial_);
                shrunk = true;
                break;
            }
        }
    }
}

}  // namespace quorvel
