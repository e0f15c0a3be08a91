#include "specified/memory_estimate.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "adjacency.hpp"
#include "generator.hpp"
#include "interrupt.hpp"
#include "marks.hpp"
#include "specified/attacks.hpp"
#include "specified/combinations.hpp"
#include "specified/pair_lists.hpp"
#include "specified/regions.hpp"
#include "specified/uint128.hpp"

namespace quorvel {

namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kVertexSamples = 1000;  // neighbourhoods looked at on larger graphs
constexpr std::uint64_t kAttackSamples = 16;  // attacks drawn from each
constexpr double kExactWalk = 1 << 22;        // combinations the exact count may walk
constexpr std::uint64_t kSeed = 20240917;

std::uint64_t clamp(double bytes) {
    return bytes >= 1.8e19 ? kSaturated : static_cast<std::uint64_t>(std::ceil(bytes));
}

// n over k, saturating.
std::uint64_t binomial(std::uint64_t n, int k) {
    if (k < 0 || static_cast<std::uint64_t>(k) > n) return 0;
    const std::uint64_t r = std::min<std::uint64_t>(static_cast<std::uint64_t>(k), n - static_cast<std::uint64_t>(k));
    uint128 c = 1;
    for (std::uint64_t i = 1; i <= r; ++i) {
        c = c * (n - i + 1) / i;
        if (c > kSaturated) return kSaturated;
    }
    return static_cast<std::uint64_t>(c);
}

// A heap block holding `payload` bytes.
double heap_block(double payload) { return payload <= 0 ? 0 : std::max(32.0, std::ceil((payload + 8) / 16) * 16); }

double pow2_at_least(double x) {
    double p = 1;
    while (p < x) p *= 2;
    return p;
}

// The distinct attacks of the radius-s neighbourhoods, from a fixed-seed
// sample: an attack A appears in the neighbourhood of every vertex whose
// region holds all of A (its owners), so summing 1 / owners(A) over the
// attacks of every neighbourhood counts each distinct attack once.  The
// owners are the vertices within s steps of every member along the
// reversed lists; a member of a small component is in every region.
class DistinctAttacks {
public:
    DistinctAttacks(const Graph& neighbors, int k)
        : neighbors_(neighbors),
          k_(k),
          small_(small_component_vertices(neighbors, k)),
          in_small_(neighbors.size(), 0),
          seen_(neighbors.size(), 0),
          hits_(neighbors.size(), 0) {
        build_reverse_adjacency(neighbors, neighbors.size(), true, listers_);
        for (int v : small_) in_small_[static_cast<std::size_t>(v)] = 1;
    }

    // (count, exact) for radius s, never above `possible`.
    std::pair<std::uint64_t, bool> count(int s, std::uint64_t possible) {
        const std::size_t n = neighbors_.size();
        Generator gen(kSeed + static_cast<std::uint64_t>(s));
        Regions regions(neighbors_, s, small_);
        const bool all = n <= kVertexSamples;
        const std::size_t samples = all ? n : kVertexSamples;
        std::vector<int> region, attack(static_cast<std::size_t>(k_));
        double combinations = 0, distinct = 0;
        for (std::size_t i = 0; i < samples; ++i) {
            poll_.tick(64);
            const int v = static_cast<int>(all ? i : gen.below(n));
            regions.of(v, region);
            const std::uint64_t c = binomial(region.size(), k_);
            if (c == 0) continue;
            combinations += static_cast<double>(c);
            const std::uint64_t draws = std::min(kAttackSamples, c);
            double inverse = 0;
            for (std::uint64_t d = 0; d < draws; ++d) {
                draw_attack(gen, region, attack);
                inverse += 1.0 / static_cast<double>(owners(attack, s));
            }
            distinct += static_cast<double>(c) * inverse / static_cast<double>(draws);
        }
        const double scale = static_cast<double>(n) / static_cast<double>(samples);
        if (combinations * scale <= kExactWalk && owner_sets_fit(static_cast<int>(n), n))
            return {count_attacks_Ns(static_cast<int>(n), k_, neighbors_, s), true};
        const double estimate = std::max(1.0, std::round(distinct * scale));
        return {std::min(possible, clamp(estimate)), false};
    }

private:
    // k distinct members of the region, uniformly.
    void draw_attack(Generator& gen, const std::vector<int>& region, std::vector<int>& attack) {
        const std::uint32_t mark = next_stamp(seen_stamp_, seen_);
        for (int& a : attack) {
            do {
                a = region[static_cast<std::size_t>(gen.below(region.size()))];
            } while (seen_[static_cast<std::size_t>(a)] == mark);
            seen_[static_cast<std::size_t>(a)] = mark;
        }
    }

    // The vertices whose radius-s region holds every member of the attack.
    std::uint64_t owners(const std::vector<int>& attack, int s) {
        if (hits_stamp_ > std::numeric_limits<std::uint32_t>::max() - attack.size() - 2) {
            std::fill(hits_.begin(), hits_.end(), 0);
            hits_stamp_ = 0;
        }
        const std::uint32_t round = next_stamp(hits_stamp_, hits_);
        std::uint32_t level = 0;  // members intersected so far
        for (int a : attack) {
            if (in_small_[static_cast<std::size_t>(a)]) continue;
            // Vertices reaching `a` in at most s steps, each once.
            const std::uint32_t mark = next_stamp(seen_stamp_, seen_);
            frontier_.assign(1, a);
            seen_[static_cast<std::size_t>(a)] = mark;
            ball_.assign(1, a);
            for (int step = 0; step < s; ++step) {
                next_.clear();
                for (int x : frontier_)
                    for (std::uint32_t j = listers_.first(x); j < listers_.last(x); ++j) {
                        const int y = listers_.items[j];
                        if (seen_[static_cast<std::size_t>(y)] == mark) continue;
                        seen_[static_cast<std::size_t>(y)] = mark;
                        next_.push_back(y);
                        ball_.push_back(y);
                    }
                frontier_.swap(next_);
            }
            // hits_ holds round + level for the vertices in every ball so far.
            for (int u : ball_) {
                std::uint32_t& h = hits_[static_cast<std::size_t>(u)];
                if (level == 0 ? true : h == round + level - 1) h = round + level;
            }
            ++level;
            // Stamps must stay distinct from the next round's.
            hits_stamp_ = std::max(hits_stamp_, round + level);
        }
        if (level == 0) return neighbors_.size();
        std::uint64_t common = 0;
        for (int u : ball_)
            if (hits_[static_cast<std::size_t>(u)] == round + level - 1) ++common;
        return std::max<std::uint64_t>(common, 1);
    }

    const Graph& neighbors_;
    int k_;
    std::vector<int> small_;
    std::vector<char> in_small_;
    ReverseAdjacency listers_;
    std::vector<std::uint32_t> seen_, hits_;
    std::uint32_t seen_stamp_ = 0, hits_stamp_ = 0;
    std::vector<int> frontier_, next_, ball_;
    InterruptPoller poll_;
};

// Sizes the search's working storage depends on.
struct Shape {
    double n = 0, entries = 0, graph_copy = 0;
};

Shape shape_of(const Graph& neighbors) {
    Shape g;
    g.n = static_cast<double>(neighbors.size());
    g.graph_copy = 24 * g.n;
    for (const auto& adj : neighbors) {
        g.entries += static_cast<double>(adj.size());
        g.graph_copy += heap_block(4.0 * static_cast<double>(adj.size()));
    }
    return g;
}

// A defence scratch bound to the graph, its candidate pool at its limit.
double defence_scratch(const Shape& g) { return 24 * g.n + 16 * (g.entries + g.n) + 4 * g.n + 4 * g.entries; }

// What building a neighbourhood list of `a` attacks takes besides the list:
// the flat attacks with their hashes, the owner sets (or the table), the
// region marks, and the iteration order's scratch.
double construction_extra(double a, int k, const Shape& g) {
    const int n = static_cast<int>(g.n);
    const double sieve = owner_sets_fit(n, static_cast<std::size_t>(n))
                             ? static_cast<double>(owner_sets_bytes(n, static_cast<std::size_t>(n)))
                             : 4 * pow2_at_least(2 * a);
    const double flat = 4 * pow2_at_least(static_cast<double>(k) * a) + 8 * pow2_at_least(a);
    return flat + sieve + 4 * g.n + 40 * a;
}

// Every pair of vertices, unshuffled and shuffled, as a pass of the swap
// search lists them (with the shuffle's table of divisors on few pairs).
double pair_lists(double n) {
    if (n < 2) return 0;
    const double pairs = n * (n - 1) / 2;
    const double plan = pairs < static_cast<double>(shuffle_plan_below) ? 8 * (pairs / 2 + 1) : 0;
    if (n <= pairs16_max_vertices) return 2 * 2 * pairs + plan;
    if (n <= pairs32_max_vertices) return 2 * 4 * pairs + plan;
    return 8 * pairs;
}

// The swap search over a list of m attacks, its pair lists aside.
double swap_search(double m, int k, const Shape& g) {
    if (m <= 0) return 0;
    const double n = g.n;
    double bytes = 4 * n + defence_scratch(g) + 4 * (n + 1) + 4 * g.entries + 8 * n;
    // The measurement: per vertex the attacks its defences hold and the units they need.
    bytes += m + 4 * m + 48 * n + 2 * 2 * 8.0 * k * m + 8 * m;
    const double words = std::ceil(m / 64);
    if (n * words <= static_cast<double>(std::size_t{1} << 22)) {
        bytes += 2 * 8 * n * words + 6 * 8 * words;
        bytes += 4 * n + 2 * m + 2 * m * (24 + heap_block(8.0 * k));  // the remembered checks
        bytes += 24 * pow2_at_least(std::max(64.0, 4 * m));           // the move memo
    }
    return bytes;
}

}  // namespace

VnsMemoryEstimate estimate_vns_memory(const Graph& neighbors, int k, std::uint64_t take_all_bound,
                                      std::uint64_t intense_max, std::uint64_t lightweight_max) {
    validate_graph(neighbors);
    VnsMemoryEstimate e;
    const std::size_t n = neighbors.size();
    // A list entry and its heap block (the allocator's 16-byte granules, 32 bytes at least).
    const double entry = 24 + heap_block(4.0 * std::max(k, 0));
    e.attack_bytes = clamp(entry);
    e.flat_attack_bytes = clamp(entry + 4.0 * std::max(k, 0) + 12);
    const Shape g = shape_of(neighbors);
    double construction = 0;
    // The search decides with its own (wrapping) count, as here.
    if (k <= 0 || static_cast<std::size_t>(k) > n || take_all_bound >= calc_num_combinations(static_cast<int>(n), k)) {
        e.take_all = true;
        e.exact = true;
        e.intense = k < 0 ? 0 : binomial(n, k);
    } else {
        const std::uint64_t possible = binomial(n, k);
        DistinctAttacks distinct(neighbors, k);
        const auto [intense, intense_exact] = distinct.count(3, possible);
        e.intense = intense;
        e.exact = intense_exact;
        construction = construction_extra(static_cast<double>(intense), k, g);
        if (take_all_bound < intense) {
            const auto [light, light_exact] = distinct.count(1, possible);
            e.light = light;
            e.exact = e.exact && light_exact;
            construction += construction_extra(static_cast<double>(light), k, g);
        }
    }
    const double intense = static_cast<double>(e.intense), light = static_cast<double>(e.light);
    const double light_source = e.light != 0 ? light : intense;
    const double imax = static_cast<double>(intense_max), lmax = static_cast<double>(lightweight_max);
    const double full = (intense + light) * entry;
    const double samples = ((intense > imax ? imax : 0) + (light_source > lmax ? lmax : 0)) * entry;
    const double m = std::min(light_source, lmax);
    // The graph's copy, the labellings (current, shaken, found, probe), the intense check and the swap search.
    const double pairs = m > 0 ? pair_lists(g.n) : 0;
    const double search = g.graph_copy + 4 * 4 * g.n + defence_scratch(g) + swap_search(m, k, g) + pairs;
    e.full_lists_bytes = clamp(full);
    e.samples_bytes = clamp(samples);
    e.construction_bytes = clamp(construction);
    e.search_bytes = clamp(search);
    e.pairs_bytes = clamp(pairs);
    e.peak_bytes = clamp(full + samples + construction + search);
    return e;
}

}  // namespace quorvel
