// Verifications of a labelling over lists of attacks, each a run of the
// defence check: the three the module exposes, and the scoring and counting
// the swap search and the VNS driver build on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "graph.hpp"
#include "specified/defence.hpp"

namespace quorvel {

using Coverage = std::unordered_map<int, std::unordered_set<int>>;

// ---- The verifications the module exposes ---------------------------------

std::pair<bool, std::unordered_set<int>> is_attack_defended(const std::vector<int>& solution, const Graph& neighbors,
                                                            const std::vector<int>& attack, int tries,
                                                            std::uint32_t num_alternatives_cutoff);

// (count of undefended attacks, coverage dictionary, indices of undefended attacks)
std::tuple<int, Coverage, std::unordered_set<int>> solution_quasi_infeasibility_roulette(
    const std::vector<int>& solution, const Graph& neighbors, const Graph& predefined_attacks, int tries,
    std::uint32_t num_alternatives_cutoff, bool create_coverage_info);

// (1, first undefended candidate) or (0, []) over an evenly spaced sample of
// all num_attacks-subsets; progress lines go to `out`.
std::pair<int, std::vector<int>> binary_solution_quasi_infeasibility_roulette_lazy_combinations(
    const std::vector<int>& solution, const Graph& neighbors, int num_attacks, std::uint64_t max_attack_comb, int tries,
    std::uint32_t num_alternatives_cutoff, int log_per_attacks, std::ostream& out);

// Result of scoring a labelling against a list of attacks.
struct Measurement {
    int count = 0;
    std::vector<int> infeasible;                  // ascending attack indices
    std::vector<std::vector<int>> coverage;       // per vertex of the labelling, ascending attack indices
    std::vector<std::vector<int>> coverage_need;  // alongside coverage: that vertex's defence_need there
    std::vector<char> random;                     // per attack: its check drew (see DefenceScratch::last_random)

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
