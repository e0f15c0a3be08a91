#include "specified/defence.hpp"

#include <algorithm>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>

#include "adjacency.hpp"
#include "marks.hpp"
#include "specified/combinations.hpp"
#include "specified/hash_order.hpp"
#include "specified/random.hpp"

namespace quorvel {

namespace {

[[noreturn]] void bad_attacked_vertex(int v, const std::vector<int>& labels, const Graph& neighbors) {
    throw std::out_of_range("attacked vertex " + std::to_string(v) + " is not a vertex of the graph (" +
                            std::to_string(neighbors.size()) + " adjacency lists, " + std::to_string(labels.size()) +
                            " labels)");
}

[[noreturn]] void bad_neighbour(int v, int u, const std::vector<int>& labels) {
    throw_not_a_vertex(static_cast<std::size_t>(v), u, labels.size());
}

inline bool is_vertex(int v, const std::vector<int>& labels, const Graph& neighbors) {
    return v >= 0 && static_cast<std::size_t>(v) < neighbors.size() && static_cast<std::size_t>(v) < labels.size();
}

// The first entry of v's list that has no label, or null.
const int* unlabelled_neighbour(int v, const std::vector<int>& labels, const Graph& neighbors) {
    for (const int& u : neighbors[v])
        if (u < 0 || static_cast<std::size_t>(u) >= labels.size()) return &u;
    return nullptr;
}

void validate_neighbours(int v, const std::vector<int>& labels, const Graph& neighbors) {
    if (const int* u = unlabelled_neighbour(v, labels, neighbors)) bad_neighbour(v, *u, labels);
}

void check_label_sum(const std::vector<int>& labels) {
    long long sum = 0;
    for (int x : labels) sum += x;
    // The roulette wheel is sized by the label sum; a negative sum cannot size it.
    if (sum < 0) throw std::length_error("vector::reserve");
}

// Candidate defenders of v (neighbours with a label of 2 or more, each once)
// in the iteration order of the hash set that collects them; cached in the
// pool until the labels change.  Returns the offset into the pool.
std::uint32_t candidates(DefenceScratch& s, int v) {
    if (s.cand_epoch[v] == s.epoch) return s.cand_begin[v];
    const std::vector<int>& labels = *s.labels;
    const std::uint32_t mark = next_stamp(s.seen_stamp, s.seen);
    s.tmp.clear();
    for (int u : (*s.neighbors)[v]) {
        if (labels[u] >= 2 && s.seen[u] != mark) {
            s.seen[u] = mark;
            s.tmp.push_back(u);
        }
    }
    hash_order_grown(s.tmp, s.order_scratch);
    const std::uint32_t begin = static_cast<std::uint32_t>(s.cand_pool.size());
    s.cand_pool.insert(s.cand_pool.end(), s.tmp.begin(), s.tmp.end());
    s.cand_epoch[v] = s.epoch;
    s.cand_begin[v] = begin;
    s.cand_size[v] = static_cast<std::uint32_t>(s.tmp.size());
    return begin;
}

void reset_usage(DefenceScratch& s) {
    for (int t : s.touched) s.usage[t] = 0;
    s.touched.clear();
}

inline void use(DefenceScratch& s, int d) {
    if (s.usage[d]++ == 0) s.touched.push_back(d);
}

// D: the guarded attacked vertices and every vertex that sent a unit.
// A vertex can appear in `touched` more than once (exact mode may drop a
// defender and take it up again), so members are marked as they are added.
void collect_defence(DefenceScratch& s) {
    s.defence.assign(s.guarded.begin(), s.guarded.end());
    s.defence_need.clear();
    for (int g : s.guarded) s.defence_need.push_back(s.usage[g] + 1);
    const std::uint32_t mark = next_stamp(s.seen_stamp, s.seen);
    for (int t : s.touched) {
        if (s.usage[t] > 0 && s.in_attack[t] != s.attack_stamp && s.seen[t] != mark) {
            s.seen[t] = mark;
            s.defence.push_back(t);
            s.defence_need.push_back(s.usage[t] + 1);
        }
    }
}

// Tries the alternatives (one candidate per unguarded vertex, the first
// unguarded vertex varying slowest) in order and stops at the first
// workable one, leaving its usage counts.  A depth-first walk with the usage
// counts of the prefix: every alternative sharing a failing prefix fails at
// the same position.  candidates(p) gives the first candidate of the p-th
// unguarded vertex and their number.
template <class Candidates>
bool first_workable(DefenceScratch& s, std::size_t m, Candidates candidates) {
    const std::vector<int>& labels = *s.labels;
    s.choice.assign(m, 0);
    std::size_t p = 0;
    while (true) {
        s.poll.tick();  // up to num_alternatives_cutoff alternatives
        if (p == m) return true;
        const std::pair<const int*, std::uint32_t> pool = candidates(p);
        std::uint32_t& c = s.choice[p];
        if (c == pool.second) {
            c = 0;
            if (p == 0) return false;
            --p;
            --s.usage[candidates(p).first[s.choice[p]]];
            ++s.choice[p];
            continue;
        }
        const int d = pool.first[c];
        if (labels[d] - s.usage[d] <= 1) {
            ++c;
            continue;
        }
        use(s, d);
        ++p;
    }
}

bool exact_mode(DefenceScratch& s) {
    return first_workable(s, s.unguarded.size(), [&s](std::size_t p) {
        const int v = s.unguarded[p];
        return std::make_pair(s.cand_pool.data() + s.cand_begin[v], s.cand_size[v]);
    });
}

// Random attempts: each unguarded vertex, in hash-set order, draws its
// defender from a wheel holding every candidate once per spare unit.
bool roulette_mode(DefenceScratch& s, std::size_t attack_len) {
    if (s.tries <= 0) return false;
    const std::vector<int>& labels = *s.labels;
    const Graph& neighbors = *s.neighbors;
    s.z_order.assign(s.unguarded.begin(), s.unguarded.end());
    hash_order_fixed(s.z_order, hash_bucket_count_for(attack_len), s.order_scratch);
    for (int attempt = 0; attempt < s.tries; ++attempt) {
        s.poll.tick(static_cast<std::uint32_t>(s.z_order.size()) + 1);
        reset_usage(s);
        bool served_all = true;
        for (int v : s.z_order) {
            const std::vector<int>& adj = neighbors[v];
            long long wheel = 0;
            for (int u : adj) {
                const int f = labels[u];
                if (f >= 2) {
                    const long long spare = static_cast<long long>(f) - 1 - s.usage[u];
                    if (spare > 0) wheel += spare;
                }
            }
            if (wheel == 0) {
                served_all = false;
                break;
            }
            if (wheel > std::numeric_limits<int>::max())
                throw std::overflow_error("roulette wheel of vertex " + std::to_string(v) +
                                          " exceeds 2^31 - 1 entries");
            s.last_random = true;
            long long r = uniform_int32(global_random_generator, 0, static_cast<int>(wheel - 1));
            int chosen = -1;
            for (int u : adj) {
                const int f = labels[u];
                if (f >= 2) {
                    const long long spare = static_cast<long long>(f) - 1 - s.usage[u];
                    if (spare > 0) {
                        if (r < spare) {
                            chosen = u;
                            break;
                        }
                        r -= spare;
                    }
                }
            }
            use(s, chosen);
        }
        if (served_all) return true;
    }
    reset_usage(s);
    return false;
}

}  // namespace

void defence_prepare(DefenceScratch& s, const std::vector<int>& labels, const Graph& neighbors, int tries,
                     std::uint32_t cutoff) {
    check_label_sum(labels);
    s.labels = &labels;
    s.neighbors = &neighbors;
    s.tries = tries;
    s.cutoff = cutoff;
    const std::size_t n = labels.size();
    if (s.usage.size() != n) {
        s.usage.assign(n, 0);
        s.in_attack.assign(n, 0);
        s.seen.assign(n, 0);
        s.cand_epoch.assign(n, 0);
        s.cand_begin.assign(n, 0);
        s.cand_size.assign(n, 0);
    }
    std::size_t entries = 0;
    for (const auto& adj : neighbors) entries += adj.size();
    s.pool_limit = 4 * (entries + n) + 64;
    s.listers_ready = false;
    defence_labels_changed(s);
}

namespace {

// Reverse adjacency over the vertices that have a label.
void build_listers(DefenceScratch& s) {
    build_reverse_adjacency(*s.neighbors, s.usage.size(), false, s.listers);
    s.listers_ready = true;
}

}  // namespace

void defence_label_changed(DefenceScratch& s, int v, int old_label, int new_label) {
    if ((old_label >= 2) == (new_label >= 2)) return;
    if (!s.listers_ready) build_listers(s);
    for (std::uint32_t i = s.listers.first(v); i < s.listers.last(v); ++i) {
        const int w = s.listers.items[i];
        if (static_cast<std::size_t>(w) < s.cand_epoch.size()) s.cand_epoch[w] = 0;
    }
}

bool valid_attacked_vertex(int v, const std::vector<int>& labels, const Graph& neighbors) {
    return is_vertex(v, labels, neighbors) && (labels[v] > 0 || unlabelled_neighbour(v, labels, neighbors) == nullptr);
}

void validate_attack(const std::vector<int>& labels, const Graph& neighbors, const int* attack, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i)
        if (!is_vertex(attack[i], labels, neighbors)) bad_attacked_vertex(attack[i], labels, neighbors);
    for (std::size_t i = 0; i < len; ++i)
        if (labels[attack[i]] <= 0) validate_neighbours(attack[i], labels, neighbors);
}

void validate_attacks(const std::vector<int>& labels, const Graph& neighbors, const Graph& attacks) {
    std::vector<char> check(neighbors.size(), 0);
    for (const auto& attack : attacks)
        for (int v : attack) {
            if (!is_vertex(v, labels, neighbors)) bad_attacked_vertex(v, labels, neighbors);
            if (labels[v] <= 0) check[v] = 1;
        }
    for (std::size_t v = 0; v < check.size(); ++v)
        if (check[v]) validate_neighbours(static_cast<int>(v), labels, neighbors);
}

namespace {

// Sets dropped one by one leave garbage in the pool; start afresh (never in
// the middle of a check, which holds offsets into it) once it outgrows what
// all live sets could need.
void refresh_pool(DefenceScratch& s) {
    if (s.pool_epoch != s.epoch || s.cand_pool.size() > s.pool_limit) {
        if (s.pool_epoch == s.epoch) defence_labels_changed(s);
        s.cand_pool.clear();
        s.pool_epoch = s.epoch;
    }
}

}  // namespace

bool defend(DefenceScratch& s, const int* attack, std::size_t len) {
    s.poll.tick(static_cast<std::uint32_t>(len) + 1);
    s.last_random = false;
    const std::vector<int>& labels = *s.labels;
    refresh_pool(s);
    const std::uint32_t stamp = next_stamp(s.attack_stamp, s.in_attack);
    s.guarded.clear();
    s.unguarded.clear();
    std::uint64_t alternatives = 1;
    for (std::size_t i = 0; i < len; ++i) {
        const int v = attack[i];
        if (s.in_attack[v] == stamp) continue;  // a repeated vertex counts once
        s.in_attack[v] = stamp;
        if (labels[v] >= 1) {
            s.guarded.push_back(v);
            continue;
        }
        candidates(s, v);
        const std::uint32_t size = s.cand_size[v];
        if (size == 0) return false;
        s.unguarded.push_back(v);
        alternatives = saturating_mul(alternatives, size);
    }
    const bool defended = alternatives < static_cast<std::uint64_t>(s.cutoff) ? exact_mode(s) : roulette_mode(s, len);
    if (defended) collect_defence(s);
    reset_usage(s);
    return defended;
}

bool defensible(DefenceScratch& s, const int* attack, std::size_t len) {
    s.poll.tick(static_cast<std::uint32_t>(len) + 1);
    const std::vector<int>& labels = *s.labels;
    const Graph& neighbors = *s.neighbors;
    const std::uint32_t stamp = next_stamp(s.attack_stamp, s.in_attack);
    s.tmp.clear();
    s.cand_offset.clear();
    for (std::size_t i = 0; i < len; ++i) {
        const int v = attack[i];
        if (s.in_attack[v] == stamp) continue;
        s.in_attack[v] = stamp;
        if (labels[v] >= 1) continue;
        const std::uint32_t mark = next_stamp(s.seen_stamp, s.seen);
        const std::size_t before = s.tmp.size();
        s.cand_offset.push_back(static_cast<std::uint32_t>(before));
        for (int u : neighbors[v]) {
            if (labels[u] >= 2 && s.seen[u] != mark) {
                s.seen[u] = mark;
                s.tmp.push_back(u);
            }
        }
        if (s.tmp.size() == before) return false;
    }
    const std::size_t m = s.cand_offset.size();  // the unguarded vertices
    if (m <= 1) return true;                     // one vertex: any candidate has a unit to send
    s.cand_offset.push_back(static_cast<std::uint32_t>(s.tmp.size()));
    const bool found = first_workable(s, m, [&s](std::size_t p) {
        return std::make_pair(s.tmp.data() + s.cand_offset[p], s.cand_offset[p + 1] - s.cand_offset[p]);
    });
    reset_usage(s);
    return found;
}

bool defence_draws(DefenceScratch& s, const int* attack, std::size_t len) {
    if (s.tries <= 0) return false;
    const std::vector<int>& labels = *s.labels;
    refresh_pool(s);
    const std::uint32_t stamp = next_stamp(s.attack_stamp, s.in_attack);
    std::uint64_t alternatives = 1;
    bool any_unguarded = false;
    for (std::size_t i = 0; i < len; ++i) {
        const int v = attack[i];
        if (s.in_attack[v] == stamp) continue;
        s.in_attack[v] = stamp;
        if (labels[v] >= 1) continue;
        candidates(s, v);
        const std::uint32_t size = s.cand_size[v];
        if (size == 0) return false;  // undefended before any draw
        any_unguarded = true;
        alternatives = saturating_mul(alternatives, size);
    }
    // Roulette mode serves the first unguarded vertex from a wheel of at
    // least one entry (every candidate has a spare unit), so it draws.
    return any_unguarded && alternatives >= static_cast<std::uint64_t>(s.cutoff);
}

}  // namespace quorvel
