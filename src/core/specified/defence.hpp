// The defence check of one attack.
//
// The check decides whether a labelling defends one attack: every attacked
// vertex with label <= 0 needs one unit from a neighbour on its own adjacency
// list, and a vertex u sends at most label(u) - 1 units.  It is the hot path
// of the whole search, so callers run it through a reusable
// DefenceScratch that holds every working array: no allocation per attack
// once the scratch has warmed up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "adjacency.hpp"
#include "graph.hpp"
#include "interrupt.hpp"

namespace quorvel {

// Counts of alternatives: a product past 2^64 - 1 stays there.
inline std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return std::numeric_limits<std::uint64_t>::max();
    return r;
}

struct DefenceScratch {
    // Bound by defence_prepare; `labels` may be changed in place between
    // checks as long as defence_labels_changed() is called.
    const std::vector<int>* labels = nullptr;
    const Graph* neighbors = nullptr;
    int tries = 0;
    std::uint32_t cutoff = 0;

    // Per vertex (sized to the labelling), zero/stale between checks.
    std::vector<int> usage;
    std::vector<std::uint32_t> in_attack;  // == attack_stamp: vertex is in the current attack
    std::uint32_t attack_stamp = 0;
    std::vector<std::uint32_t> seen;  // dedup marks while building candidate sets
    std::uint32_t seen_stamp = 0;

    // Candidate defenders K(v), cached per vertex until the labels change.
    std::vector<std::uint32_t> cand_epoch;
    std::vector<std::uint32_t> cand_begin, cand_size;
    std::vector<int> cand_pool;
    std::uint32_t epoch = 1;
    std::uint32_t pool_epoch = 0;
    std::size_t pool_limit = 0;  // past this the pool holds mostly dropped sets
    // Who lists each vertex (CSR), to drop only the candidate sets a label
    // change can affect; built on the first such change after binding.
    bool listers_ready = false;
    ReverseAdjacency listers;

    // Per check.
    std::vector<int> guarded;           // P, attack order
    std::vector<int> unguarded;         // Z, attack order
    std::vector<int> z_order;           // Z, hash-set order (roulette)
    std::vector<int> touched;           // vertices whose usage was raised
    std::vector<std::uint32_t> choice;  // exact-mode position in each K
    std::vector<int> tmp;
    std::vector<std::size_t> order_scratch;

    // Defence set of the last successful check (distinct vertices), and per
    // member the label its part in that defence needs: one unit kept plus
    // one per unit sent.
    std::vector<int> defence;
    std::vector<int> defence_need;
    std::vector<std::uint32_t> cand_offset;  // defensible(): per unguarded vertex, into tmp

    // Every check ticks it, and so does every step of a long check.
    InterruptPoller poll;

    // Whether the last check drew from the generator (roulette mode with at
    // least one draw); a check that did not is a function of the labels.
    bool last_random = false;
};

// Binds the scratch to a labelling, graph and check parameters.  Throws the
// length error of a negative label sum, as the roulette wheel's reservation
// would.
void defence_prepare(DefenceScratch& s, const std::vector<int>& labels, const Graph& neighbors, int tries,
                     std::uint32_t cutoff);

// After one label of the bound labelling changed in place: only vertices
// listing it can have other candidate defenders, and only when the label
// crossed 2.
void defence_label_changed(DefenceScratch& s, int v, int old_label, int new_label);

// Must be called after the bound labels were changed in place.
inline void defence_labels_changed(DefenceScratch& s) {
    if (++s.epoch == 0) {  // wrapped: no cached candidate set may look current
        s.cand_epoch.assign(s.cand_epoch.size(), 0);
        s.epoch = 1;
    }
}

// Throws std::out_of_range unless every vertex of every attack indexes both
// the graph and the labelling, and every adjacency entry of an attacked
// vertex indexes the labelling.
void validate_attacks(const std::vector<int>& labels, const Graph& neighbors, const Graph& attacks);
void validate_attack(const std::vector<int>& labels, const Graph& neighbors, const int* attack, std::size_t len);

// Whether validate_attack accepts v as an attacked vertex.
bool valid_attacked_vertex(int v, const std::vector<int>& labels, const Graph& neighbors);

// One defence check on validated input; on success s.defence holds D.
bool defend(DefenceScratch& s, const int* attack, std::size_t len);
inline bool defend(DefenceScratch& s, const std::vector<int>& attack) {
    return defend(s, attack.data(), attack.size());
}

// Whether the attack can be defended at all under the bound labels: the
// answer of exact mode, found in any order (no defence set).  Meant for
// attacks whose alternatives are below the cutoff, which bounds the search.
bool defensible(DefenceScratch& s, const int* attack, std::size_t len);

// Whether defend() on this attack would draw from the generator under the
// bound labels (roulette mode with a first vertex to serve), found without
// running the check.
bool defence_draws(DefenceScratch& s, const int* attack, std::size_t len);

}  // namespace quorvel
