#include "certified/construction.hpp"

#include <algorithm>

#include "marks.hpp"

namespace quorvel {

std::vector<int> greedy_cover(const IncrementalCertificate& cert) {
    const int n = cert.n();
    const ReverseAdjacency& rev = cert.listers();
    std::vector<int> labels(static_cast<std::size_t>(n), 0);
    if (n == 0) return labels;
    // C(u) = {u} and the vertices listing u; gain[u] counts its uncovered ones.
    std::vector<char> self_listed(static_cast<std::size_t>(n), 0), covered(static_cast<std::size_t>(n), 0);
    std::vector<int> gain(static_cast<std::size_t>(n), 0);
    int top = 0;
    for (int u = 0; u < n; ++u) {
        for (std::uint32_t i = rev.first(u); i < rev.last(u); ++i)
            if (rev.items[i] == u) self_listed[u] = 1;
        gain[u] = static_cast<int>(rev.last(u) - rev.first(u)) + (self_listed[u] ? 0 : 1);
        top = std::max(top, gain[u]);
    }
    std::vector<std::vector<int>> bucket(static_cast<std::size_t>(top) + 1);
    // Descending index within a bucket, so the lowest index pops first.
    for (int u = n - 1; u >= 0; --u) bucket[gain[u]].push_back(u);
    auto lose = [&](int w) {
        if (--gain[w] > 0) bucket[gain[w]].push_back(w);
    };
    const int label = cert.k() + 1;
    while (top > 0) {
        std::vector<int>& b = bucket[top];
        if (b.empty()) {
            --top;
            continue;
        }
        const int u = b.back();
        b.pop_back();
        if (gain[u] != top || labels[u] != 0) continue;  // stale entry
        labels[u] = label;
        auto cover = [&](int v) {
            if (covered[v]) return;
            covered[v] = 1;
            // Whoever could have covered v counts it no more: v itself and v's list.
            bool self = false;
            for (std::uint32_t i = cert.first(v); i < cert.last(v); ++i) {
                const int w = cert.item(i);
                if (w == v) self = true;
                lose(w);
            }
            if (!self) lose(v);
        };
        cover(u);
        for (std::uint32_t i = rev.first(u); i < rev.last(u); ++i) cover(rev.items[i]);
        gain[u] = 0;
    }
    return labels;
}

LocalSteps::LocalSteps(IncrementalCertificate& cert)
    : cert_(cert), scored_(static_cast<std::size_t>(cert.n()), 0), gain_(static_cast<std::size_t>(cert.n()), 0) {}

void LocalSteps::fix_violation(const std::vector<int>& s, Changes* changes, RepairChoice choice) {
    IncrementalCertificate& cert = cert_;
    const std::int64_t deficit = cert.deficit(s);
    if (deficit <= 0) return;
    auto shortfall = [&](int w) { return cert.shortfall(w); };
    const ReverseAdjacency& rev = cert.listers();
    const std::uint32_t st = next_stamp(stamp_, scored_);
    int best = -1, ties = 0, useful = 0, pick = -1;
    std::int64_t best_gain = -1, best_cost = 1;
    const bool explore = choice.rng && choice.explore > 0 && choice.rng->chance(choice.explore, 100);
    for (int v : s) {
        for (std::uint32_t i = cert.first(v); i < cert.last(v); ++i) {
            const int u = cert.item(i);
            std::int64_t gain;
            if (scored_[u] == st) {
                gain = gain_[u];
            } else {
                gain = shortfall(u);
                for (std::uint32_t j = rev.first(u); j < rev.last(u); ++j)
                    gain += std::min(deficit, shortfall(rev.items[j]));
                scored_[u] = st;
                gain_[u] = gain;
            }
            const int lu = cert.label(u);
            const std::int64_t cost = lu >= 1 ? deficit : deficit + 1 - lu;
            if (explore) {
                // Uniform over the helpers that remove some shortfall.
                if (gain > 0 && choice.rng->below(static_cast<std::uint64_t>(++useful)) == 0) pick = u;
                continue;
            }
            const std::int64_t lhs = gain * best_cost, rhs = best_gain * cost;
            bool better = best < 0 || lhs > rhs || (lhs == rhs && cost < best_cost);
            if (!better && lhs == rhs && cost == best_cost) {
                if (choice.rng) {
                    better = choice.rng->below(static_cast<std::uint64_t>(++ties) + 1) == 0;
                } else {
                    better = u < best;
                }
            } else if (better) {
                ties = 0;
            }
            if (better) {
                best = u;
                best_gain = gain;
                best_cost = cost;
            }
        }
    }
    if (pick >= 0) best = pick;
    if (best < 0) {
        // A lone vertex without any defender guards itself.
        best = s.front();
        if (changes) changes->emplace_back(best, cert.label(best));
        cert.set_label(best, 1);
        return;
    }
    if (changes) changes->emplace_back(best, cert.label(best));
    const int lb = cert.label(best);
    cert.set_label(best, static_cast<int>((lb >= 1 ? lb : 1) + deficit));
}

void LocalSteps::repair_after(const std::vector<int>& changed, Changes* changes, RepairChoice choice) {
    // Raising labels never breaks a set, so once a root is clean it stays clean.
    for (int v : changed)
        while (cert_.find_violation_after_change(v, set_)) fix_violation(set_, changes, choice);
}

std::int64_t LocalSteps::tighten_vertices(const std::vector<int>& candidates, Changes* changes) {
    IncrementalCertificate& cert = cert_;
    std::int64_t removed = 0;
    for (int v : candidates) {
        const int before = cert.label(v);
        if (before <= 0 || !cert.try_set(v, before - 1)) continue;
        // Being certified is monotone in each label, so the lowest label v
        // can keep is found by bisection (labels of a caller's start can be
        // huge); most vertices stop within a unit or two anyway.
        int lo = 0, hi = before - 1;  // hi is certified; below lo is not
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (cert.try_set(v, mid)) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        removed += before - cert.label(v);
        if (changes) changes->emplace_back(v, before);
    }
    return removed;
}

void fix_violation(IncrementalCertificate& cert, const std::vector<int>& s, Changes* changes, RepairChoice choice) {
    LocalSteps(cert).fix_violation(s, changes, choice);
}

void repair_after(IncrementalCertificate& cert, const std::vector<int>& changed, Changes* changes,
                  RepairChoice choice) {
    LocalSteps(cert).repair_after(changed, changes, choice);
}

std::int64_t tighten_vertices(IncrementalCertificate& cert, const std::vector<int>& candidates, Changes* changes) {
    return LocalSteps(cert).tighten_vertices(candidates, changes);
}

void repair_all(IncrementalCertificate& cert) {
    LocalSteps steps(cert);
    std::vector<int> s, root(1);
    for (int v = 0; v < cert.n(); ++v) {
        root[0] = v;
        while (cert.find_violation_containing(root, s)) steps.fix_violation(s);
    }
}

std::int64_t tighten_all(IncrementalCertificate& cert) {
    std::vector<int> order;
    for (int v = 0; v < cert.n(); ++v)
        if (cert.label(v) >= 1) order.push_back(v);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return cert.label(a) > cert.label(b); });
    return LocalSteps(cert).tighten_vertices(order);
}

}  // namespace quorvel
