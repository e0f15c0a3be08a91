// The defence check and the verifications built on it.
//
// The check decides whether a labelling defends one attack: every attacked
// vertex with label <= 0 needs one unit from a neighbour on its own adjacency
// list, and a vertex u sends at most label(u) - 1 units.  It is the hot path
// of the whole search, so the verifications run it through a reusable
// DefenceScratch that holds every working array: no allocation per attack
// once the scratch has warmed up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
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

using Coverage = std::unordered_map<int, std::unordered_set<int>>;

// ---- Python-facing operations ----------------------------------------------

std::pair<bool, std::unordered_set<int>> is_attack_defended(const std::vector<int>& solution,
                                                            const Graph& neighbors,
                                                            const std::vector<int>& attack, int tries,
                                                            std::uint32_t num_alternatives_cutoff);

// (count of undefended attacks, coverage dictionary, indices of undefended attacks)
std::tuple<int, Coverage, std::unordered_set<int>> solution_quasi_infeasibility_roulette(
    const std::vector<int>& solution, const Graph& neighbors, const Graph& predefined_attacks, int tries,
    std::uint32_t num_alternatives_cutoff, bool create_coverage_info);

// (1, first undefended candidate) or (0, []) over an evenly spaced sample of
// all num_attacks-subsets; progress lines go to `out`.
std::pair<int, std::vector<int>> binary_solution_quasi_infeasibility_roulette_lazy_combinations(
    const std::vector<int>& solution, const Graph& neighbors, int num_attacks, std::uint64_t max_attack_comb,
    int tries, std::uint32_t num_alternatives_cutoff, int log_per_attacks, std::ostream& out);

// ---- Hot path for callers that check many attacks ---------------------------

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
    std::vector<int> guarded;     // P, attack order
    std::vector<int> unguarded;   // Z, attack order
    std::vector<int> z_order;     // Z, hash-set order (roulette)
    std::vector<int> touched;     // vertices whose usage was raised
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

// Result of scoring a labelling against a list of attacks.
struct Measurement {
    int count = 0;
    std::vector<int> infeasible;             // ascending attack indices
    std::vector<std::vector<int>> coverage;  // per vertex of the labelling, ascending attack indices
    std::vector<std::vector<int>> coverage_need;  // alongside coverage: that vertex's defence_need there
    std::vector<char> random;                // per attack: its check drew (see DefenceScratch::last_random)

    // Empty coverage lists for n vertices.
    void clear_coverage(std::size_t n) {
        coverage.resize(n);
        coverage_need.resize(n);
        for (auto& c : coverage) c.clear();
        for (auto& c : coverage_need) c.clear();
    }
    // Attack i, defended by `defence`, each member needing the label in `need`.
    void cover(int i, const std::vector<int>& defence, const std::vector<int>& need) {
        for (std::size_t j = 0; j < defence.size(); ++j) {
            coverage[static_cast<std::size_t>(defence[j])].push_back(i);
            coverage_need[static_cast<std::size_t>(defence[j])].push_back(need[j]);
        }
    }
};

// Checks every attack in order; coverage is filled only when asked for.
void measure_attacks(DefenceScratch& s, const Graph& attacks, bool with_coverage, Measurement& out);

// Number of undefended attacks among attacks[i] for i in `indices`, in order.
int count_undefended(DefenceScratch& s, const Graph& attacks, const std::vector<int>& indices);
int count_undefended(DefenceScratch& s, const Graph& attacks);

}  // namespace quorvel
