#include "certified/repair.hpp"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "interrupt.hpp"
#include "marks.hpp"

namespace quorvel {

LocalSteps::LocalSteps(IncrementalCertificate& cert)
    : cert_(cert), scored_(static_cast<std::size_t>(cert.n()), 0), gain_(static_cast<std::size_t>(cert.n()), 0) {}

// Inlined into choose_helper's loop over every helper of a failing set,
// where a call per helper shows in every repair.
[[gnu::always_inline]] inline std::int64_t LocalSteps::gain_of(int u, std::int64_t deficit, std::uint32_t st) {
    if (scored_[u] == st) return gain_[u];
    const ReverseAdjacency& rev = cert_.listers();
    std::int64_t gain = cert_.shortfall(u);
    for (std::uint32_t j = rev.first(u); j < rev.last(u); ++j) gain += std::min(deficit, cert_.shortfall(rev.items[j]));
    scored_[u] = st;
    gain_[u] = gain;
    return gain;
}

int LocalSteps::choose_helper(const std::vector<int>& s, std::int64_t deficit, RepairChoice choice) {
    const IncrementalCertificate& cert = cert_;
    const std::uint32_t st = next_stamp(stamp_, scored_);
    int best = -1, ties = 0, useful = 0, pick = -1;
    std::int64_t best_gain = -1, best_cost = 1;
    const bool explore = choice.rng && choice.explore > 0 && choice.rng->chance(choice.explore, 100);
    for (int v : s) {
        for (std::uint32_t i = cert.first(v); i < cert.last(v); ++i) {
            const int u = cert.item(i);
            const std::int64_t gain = gain_of(u, deficit, st);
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
    return pick >= 0 ? pick : best;
}

void LocalSteps::fix_violation(const std::vector<int>& s, Changes* changes, RepairChoice choice) {
    IncrementalCertificate& cert = cert_;
    const std::int64_t deficit = cert.deficit(s);
    if (deficit <= 0) return;
    int best = choose_helper(s, deficit, choice);
    if (best < 0) {
        // A lone vertex without any defender guards itself.
        best = s.front();
        if (changes) changes->emplace_back(best, cert.label(best));
        cert.set_label(best, 1);
        return;
    }
    if (changes) changes->emplace_back(best, cert.label(best));
    const int lb = cert.label(best);
    std::int64_t label = (lb >= 1 ? lb : 1) + deficit;
    const ReverseAdjacency& rev = cert.listers();
    const std::int64_t listed_by = rev.last(best) - rev.first(best);
    if (choice.hubs && lb <= 0 && listed_by > 2 * static_cast<std::int64_t>(cert.k()))
        label = std::max<std::int64_t>(label, cert.k() + 1);
    cert.set_label(best, static_cast<int>(label));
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
        // can keep is one: most vertices stop within a unit or two, so two
        // more single steps come first, then bisection (labels of a
        // caller's start can be huge).
        int lo = 0, hi = before - 1;  // hi is certified (v's label); below lo is not
        for (int step = 0; step < 2 && lo < hi; ++step) {
            if (!cert.try_set(v, hi - 1))
                lo = hi;
            else
                --hi;
        }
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

// A set that fails after a repair and not before must be joined through a
// defender whose capacity was 0 before: otherwise it failed before as well,
// and was connected then.  Such a set holds two vertices listing that
// defender and, being connected with at most k members, its smallest vertex
// lies within k - 1 steps of them among the active vertices.
void LocalSteps::recheck_around(int u, int limit) {
    const ReverseAdjacency& rev = cert_.listers();
    const std::size_t n = static_cast<std::size_t>(cert_.n());
    if (seen_.size() != n) {
        seen_.assign(n, 0);
        depth_.assign(n, 0);
        queued_.assign(n, 0);
    }
    const std::uint32_t st = next_stamp(seen_stamp_, seen_);
    walk_.clear();
    for (std::uint32_t i = rev.first(u); i < rev.last(u); ++i) {
        const int w = rev.items[i];
        if (seen_[w] != st && cert_.active(w)) {
            seen_[w] = st;
            depth_[w] = 0;
            walk_.push_back(w);
        }
    }
    const int reach = cert_.k() - 1;
    for (std::size_t head = 0; head < walk_.size(); ++head) {
        const int v = walk_[head];
        if (depth_[v] >= reach) continue;
        for (std::uint32_t i = cert_.first(v); i < cert_.last(v); ++i) {
            const int x = cert_.item(i);
            if (cert_.capacity(x) <= 0) continue;
            for (std::uint32_t j = rev.first(x); j < rev.last(x); ++j) {
                const int w = rev.items[j];
                if (seen_[w] == st || !cert_.active(w)) continue;
                seen_[w] = st;
                depth_[w] = depth_[v] + 1;
                walk_.push_back(w);
            }
        }
    }
    for (int w : walk_) {
        if (w >= limit || queued_[w]) continue;
        queued_[w] = 1;
        recheck_.push_back(w);
        std::push_heap(recheck_.begin(), recheck_.end(), std::greater<int>());
    }
}

void LocalSteps::repair_all() {
    if (!cert_.in_range()) return;
    const int n = cert_.n();
    InterruptPoller poll;
    // The full certificate reports a vertex without any defender before any
    // larger set, and raising labels never takes a defender away, so these
    // are fixed in one pass, lowest index first.
    for (int v = 0; v < n; ++v) {
        poll.tick();
        if (!cert_.unguarded(v) || cert_.neighbour_capacity(v) != 0) continue;
        set_.assign(1, v);
        fix_violation(set_, nullptr, {});
    }
    if (cert_.k() < 2) return;
    // Every root below `next` is clean except those queued in recheck_; the
    // next root searched is always the smallest that may not be.
    recheck_.clear();
    int next = 0;
    while (true) {
        poll.tick();
        const bool queued = !recheck_.empty();
        const int r = queued ? recheck_.front() : next;
        if (r >= n) break;
        if (cert_.find_violation_from(r, set_)) {
            fixed_.clear();
            fix_violation(set_, &fixed_, {});
            const std::pair<int, int> change = fixed_.back();
            if (change.second <= 1 && cert_.capacity(change.first) > 0) recheck_around(change.first, next);
        } else if (queued) {
            std::pop_heap(recheck_.begin(), recheck_.end(), std::greater<int>());
            recheck_.pop_back();
            queued_[r] = 0;
        } else {
            ++next;
        }
    }
}

namespace {

// The labelled vertices, heaviest first (ties by index).
std::vector<int> heaviest_first(const IncrementalCertificate& cert) {
    std::vector<int> order;
    for (int v = 0; v < cert.n(); ++v)
        if (cert.label(v) >= 1) order.push_back(v);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return cert.label(a) > cert.label(b); });
    return order;
}

// The vertices of `order` that can lose a unit now, in their order.  One
// that cannot never can later in a tightening (fewer units elsewhere only
// make sets fail), so tightening these alone ends where tightening all
// would; on a large graph nearly all are refused, and two threads sort
// them out, the second on a copy of the certificate.
std::vector<int> lowerable(std::shared_ptr<const CompactGraph> graph, IncrementalCertificate& cert,
                           const std::vector<int>& order) {
    IncrementalCertificate copy(std::move(graph), cert.k());
    copy.reset(cert.labels());
    std::vector<char> can(order.size(), 0);
    auto sort_out = [&](IncrementalCertificate& c, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const int v = order[i], label = c.label(v);
            can[i] = c.try_set(v, label - 1);
            if (can[i]) c.set_label(v, label);
        }
    };
    const std::size_t middle = order.size() / 2;
    run_beside(
        [&] {
            sort_out(cert, 0, middle);
            return false;
        },
        [&] { sort_out(copy, middle, order.size()); });
    std::vector<int> out;
    for (std::size_t i = 0; i < order.size(); ++i)
        if (can[i]) out.push_back(order[i]);
    return out;
}

}  // namespace

std::int64_t LocalSteps::tighten_all() { return tighten_vertices(heaviest_first(cert_)); }

std::vector<int> repair(const Graph& neighbors, const std::vector<int>& labels, int k) {
    return repair(std::make_shared<const CompactGraph>(neighbors), labels, k);  // validates the graph
}

std::vector<int> repair(std::shared_ptr<const CompactGraph> graph, const std::vector<int>& labels, int k) {
    IncrementalCertificate cert(std::move(graph), k);
    validate_labels(labels, static_cast<std::size_t>(cert.n()));
    if (!cert.in_range()) return labels;
    cert.reset(labels);
    LocalSteps(cert).repair_all();
    return cert.labels();
}

std::vector<int> tighten(const Graph& neighbors, const std::vector<int>& labels, int k) {
    return tighten(std::make_shared<const CompactGraph>(neighbors), labels, k);  // validates the graph
}

std::vector<int> tighten(std::shared_ptr<const CompactGraph> graph, const std::vector<int>& labels, int k) {
    IncrementalCertificate cert(graph, k);
    validate_labels(labels, static_cast<std::size_t>(cert.n()));
    cert.reset(labels);
    std::vector<int> s;
    if (cert.find_violation_all(s)) {
        throw std::invalid_argument("tighten needs a labelling that defends every attack of size " + std::to_string(k) +
                                    "; repair it first");
    }
    std::vector<int> order = heaviest_first(cert);
    if (cert.n() >= IncrementalCertificate::two_threads_from) order = lowerable(std::move(graph), cert, order);
    LocalSteps(cert).tighten_vertices(order);
    return cert.labels();
}

}  // namespace quorvel
