#include "specified/verification.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "specified/combinations.hpp"
#include "specified/uint128.hpp"

namespace quorvel {

// Indices are appended in ascending order, which the swap search relies on when it merges the
// infeasible list with a vertex's coverage list.
void measure_attacks(DefenceScratch& s, const Graph& attacks, bool with_coverage, Measurement& out) {
    out.count = 0;
    out.infeasible.clear();
    if (with_coverage) out.clear_coverage(s.labels->size());
    const int m = static_cast<int>(attacks.size());
    out.random.assign(attacks.size(), 0);
    for (int i = 0; i < m; ++i) {
        const bool defended = defend(s, attacks[i]);
        // The flag describes only the latest defend() call, so it is copied before the next attack
        // is checked.
        out.random[static_cast<std::size_t>(i)] = s.last_random;
        if (defended) {
            if (with_coverage) out.cover(i, s.defence, s.defence_need);
        } else {
            ++out.count;
            out.infeasible.push_back(i);
        }
    }
}

// Checks run in the order of the indices and do not stop early; an index listed twice is checked
// and counted twice.
int count_undefended(DefenceScratch& s, const Graph& attacks, const std::vector<int>& indices) {
    int count = 0;
    for (int i : indices)
        if (!defend(s, attacks[i])) ++count;
    return count;
}

int count_undefended(DefenceScratch& s, const Graph& attacks) {
    int count = 0;
    for (const auto& attack : attacks)
        if (!defend(s, attack)) ++count;
    return count;
}

std::pair<bool, std::unordered_set<int>> is_attack_defended(const std::vector<int>& solution, const Graph& neighbors,
                                                            const std::vector<int>& attack, int tries,
                                                            std::uint32_t num_alternatives_cutoff) {
    DefenceScratch s;
    defence_prepare(s, solution, neighbors, tries, num_alternatives_cutoff);
    validate_attack(solution, neighbors, attack.data(), attack.size());
    std::pair<bool, std::unordered_set<int>> result;
    result.first = defend(s, attack);
    if (result.first) {
        result.second.reserve(std::max<std::size_t>(attack.size(), 1));
        result.second.insert(s.defence.begin(), s.defence.end());
    }
    return result;
}

std::tuple<int, Coverage, std::unordered_set<int>> solution_quasi_infeasibility_roulette(
    const std::vector<int>& solution, const Graph& neighbors, const Graph& predefined_attacks, int tries,
    std::uint32_t num_alternatives_cutoff, bool create_coverage_info) {
    std::tuple<int, Coverage, std::unordered_set<int>> result;
    Coverage& coverage = std::get<1>(result);
    // Gives every vertex an entry up front, so one that takes part in no defence still appears,
    // with an empty set.
    if (create_coverage_info)
        for (std::size_t v = 0; v < neighbors.size(); ++v) coverage[static_cast<int>(v)];
    // With no attacks the result is a zero count, reached before the inputs are prepared or
    // validated.
    if (predefined_attacks.empty()) return result;

    DefenceScratch s;
    defence_prepare(s, solution, neighbors, tries, num_alternatives_cutoff);
    validate_attacks(solution, neighbors, predefined_attacks);
    std::unordered_set<int>& infeasible = std::get<2>(result);
    int count = 0;
    const int m = static_cast<int>(predefined_attacks.size());
    for (int i = 0; i < m; ++i) {
        if (!defend(s, predefined_attacks[i])) {
            ++count;
            infeasible.insert(i);
        } else if (create_coverage_info) {
            for (int d : s.defence) coverage[d].insert(i);
        }
    }
    std::get<0>(result) = count;
    return result;
}

namespace {

// n over k exactly, or nothing when it does not fit 64 bits.
bool exact_binomial(int n, int k, std::uint64_t& out) {
    if (k < 0 || k > n) {
        out = k < 0 ? 1 : 0;
        return true;
    }
    // C(n, k) equals C(n, n - k), so the smaller of the two keeps the loop short and the partial
    // products rising.
    const int r = std::min(k, n - k);
    uint128 c = 1;
    for (int i = 1; i <= r; ++i) {
        // After step i, c is exactly C(n, i), so the division leaves no remainder: for n = 5, k =
        // 3, r is 2 and c goes 5, then 5 * 4 / 2 = 10. As c never falls on the way to r, passing
        // 64 bits midway means the final value does not fit either.
        c = c * static_cast<unsigned>(n - i + 1) / static_cast<unsigned>(i);
        if (c > std::numeric_limits<std::uint64_t>::max()) return false;
    }
    out = static_cast<std::uint64_t>(c);
    return true;
}

// Table of binomials C(m, r) for m <= n, r <= k, saturating, to jump to the
// combination at a given lexicographic position.
struct BinomialTable {
    int k = 0;
    std::vector<std::uint64_t> c;
    std::uint64_t at(int m, int r) const { return (r < 0 || r > m) ? 0 : c[static_cast<std::size_t>(m) * (k + 1) + r]; }
    void build(int n, int k_) {
        k = k_;
        c.assign(static_cast<std::size_t>(n + 1) * (k + 1), 0);
        for (int m = 0; m <= n; ++m) {
            c[static_cast<std::size_t>(m) * (k + 1)] = 1;
            for (int r = 1; r <= std::min(m, k); ++r) {
                // Pascal's rule; for r == m the second term lies outside the triangle and at()
                // gives 0.
                std::uint64_t a = at(m - 1, r - 1), b = at(m - 1, r), s;
                if (__builtin_add_overflow(a, b, &s)) s = std::numeric_limits<std::uint64_t>::max();
                c[static_cast<std::size_t>(m) * (k + 1) + r] = s;
            }
        }
    }
    // Skips whole blocks of combinations sharing a prefix: below counts those with cand in place
    // j. For n = 4, k = 2, pos = 4, the block of 0 holds 3, leaving 1, which falls in the block of
    // 1; then 2 is skipped and the result is {1, 3}. pos must be below C(n, k), or no block
    // contains it.
    void unrank(std::uint64_t pos, int n, std::vector<int>& idx) const {
        int next = 0;
        for (int j = 0; j < k; ++j) {
            for (int cand = next;; ++cand) {
                const std::uint64_t below = at(n - 1 - cand, k - 1 - j);
                if (pos < below) {
                    idx[j] = cand;
                    next = cand + 1;
                    break;
                }
                pos -= below;
            }
        }
    }
};

}  // namespace

std::pair<int, std::vector<int>> binary_solution_quasi_infeasibility_roulette_lazy_combinations(
    const std::vector<int>& solution, const Graph& neighbors, int num_attacks, std::uint64_t max_attack_comb, int tries,
    std::uint32_t num_alternatives_cutoff, int log_per_attacks, std::ostream& out) {
    if (max_attack_comb == 0) throw std::invalid_argument("max_attack_comb must be at least 1");
    if (log_per_attacks == 0) throw std::invalid_argument("log_per_attacks must not be 0");
    const int V = static_cast<int>(neighbors.size());
    const std::uint64_t total = calc_num_combinations(V, num_attacks);
    out << "Checking " << std::min(total, max_attack_comb) << " out of " << max_attack_comb << std::endl;

    // Candidates are visited in lexicographic order without being held in
    // memory; the same positions are checked in the same order.  More
    // vertices per attack than the graph has leave nothing to check, known
    // before anything is sized by num_attacks (up to 2^31 - 1 entries).
    if (num_attacks > V) return {0, {}};
    std::vector<int> idx(num_attacks);  // a negative size fails here, as the enumeration would
    std::uint64_t count;
    if (!exact_binomial(V, num_attacks, count))
        throw std::length_error("cannot enumerate more than 2^64 - 1 combinations");
    if (count == 0) return {0, {}};
    for (int j = 0; j < num_attacks; ++j) idx[j] = j;

    const std::uint64_t step = std::max<std::uint64_t>(total / max_attack_comb, 1);
    BinomialTable table;
    const bool can_jump = step > static_cast<std::uint64_t>(V) &&
                          static_cast<std::uint64_t>(V + 1) * static_cast<std::uint64_t>(num_attacks + 1) <= (1u << 24);
    if (can_jump) table.build(V, num_attacks);

    DefenceScratch s;
    defence_prepare(s, solution, neighbors, tries, num_alternatives_cutoff);
    const long long log_every = log_per_attacks < 0 ? -static_cast<long long>(log_per_attacks) : log_per_attacks;
    long long checked = 0;
    // Whether a vertex may stand in a candidate, decided once per vertex; the
    // full check (and its message) runs only for a candidate that fails it.
    std::vector<char> valid(V);
    for (int v = 0; v < V; ++v) {
        valid[v] = valid_attacked_vertex(v, solution, neighbors);
    }
    for (std::uint64_t pos = 0; pos < count;) {
        for (int v : idx)
            if (!valid[v]) validate_attack(solution, neighbors, idx.data(), idx.size());
        const bool defended = defend(s, idx);
        ++checked;
        if (checked % log_every == 0) out << "Checked " << checked << std::endl;
        if (!defended) return {1, idx};
        if (count - pos <= step) break;
        pos += step;
        if (can_jump) {
            table.unrank(pos, V, idx);
        } else {
            for (std::uint64_t j = 0; j < step; ++j) {
                s.poll.tick();
                next_combination(idx, V);
            }
        }
    }
    return {0, {}};
}

}  // namespace quorvel
