// The step shared by the greedy labellings by newly covered vertices: cover
// a chosen vertex and its list, and keep every vertex's count of uncovered
// vertices among itself and its list up to date, in O(edges) over a whole run
// instead of a recount per step.  How the next vertex is chosen is the
// caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "adjacency.hpp"
#include "marks.hpp"

namespace quorvel {

class CoverStep {
public:
    explicit CoverStep(std::size_t n) : mark_(n, 0) {}

    // Covers `best` and its list [row, row_end) (repeats allowed).  Covering u lowers
    // the count of u and of every vertex listing u.  Returns the work done,
    // for an interrupt poller.
    std::uint32_t cover(int best, const int* row, const int* row_end, const ReverseAdjacency& listers,
                        std::vector<char>& covered, std::vector<int>& count) {
        newly_.clear();
        if (!covered[best]) {
            covered[best] = 1;
            newly_.push_back(best);
        }
        for (const int* p = row; p != row_end; ++p)
            if (!covered[*p]) {
                covered[*p] = 1;
                newly_.push_back(*p);
            }
        const std::uint32_t m = next_stamp(stamp_, mark_);
        changed_.clear();
        std::uint32_t work = 0;
        for (int u : newly_) {
            lower(u, m, count);
            for (std::uint32_t i = listers.first(u); i < listers.last(u); ++i)
                if (listers.items[i] != u) lower(listers.items[i], m, count);
            work += listers.last(u) - listers.first(u) + 1;
        }
        return work;
    }

    // The vertices this step covered: `best` first (unless it was covered
    // already), then its list's in their order.
    const std::vector<int>& newly() const { return newly_; }
    // The vertices whose count it lowered, each once, in the order first
    // lowered: a caller's ties may depend on it.
    const std::vector<int>& changed() const { return changed_; }

private:
    void lower(int w, std::uint32_t m, std::vector<int>& count) {
        --count[static_cast<std::size_t>(w)];
        if (mark_[static_cast<std::size_t>(w)] != m) {
            mark_[static_cast<std::size_t>(w)] = m;
            changed_.push_back(w);
        }
    }

    std::vector<int> newly_, changed_;
    std::vector<std::uint32_t> mark_;
    std::uint32_t stamp_ = 0;
};

}  // namespace quorvel
