#include "specified/search.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "adjacency.hpp"
#include "specified/attacks.hpp"
#include "specified/combinations.hpp"
#include "specified/defence.hpp"
#include "interrupt.hpp"
#include "marks.hpp"
#include "specified/random.hpp"

namespace quorvel {

namespace {

constexpr std::int64_t kIntMin = std::numeric_limits<int>::min();
constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();

int checked_weight(std::int64_t sum, const char* who) {
    if (sum < kIntMin || sum > kIntMax) {
        throw std::overflow_error(std::string(who) + ": the sum of the labels does not fit a 32-bit integer");
    }
    return static_cast<int>(sum);
}

std::int64_t label_sum(const std::vector<int>& labels) {
    std::int64_t sum = 0;
    for (int x : labels) sum += x;
    return sum;
}

// Whether attacks can be defended, during one pass of the local search.
// Within a pass every move starts from the same labels, and a check sees
// only the labels of its attack and of what the attacked vertices list;
// when the raised vertex is not among those, the answer is a function of
// (attack, the lowered vertex, its new label), met again in every pair that
// vertex forms.  Open addressing, cleared by generation.
class MoveMemo {
public:
    static constexpr std::int8_t kMissing = -1;

    void clear(std::size_t expected) {
        if (++gen_ == 0) {
            for (auto& e : slots_) e.gen = 0;
            gen_ = 1;
        }
        used_ = 0;
        std::size_t cap = 64;
        while (cap < 4 * expected) cap *= 2;
        if (slots_.size() < cap) slots_.assign(cap, Entry{});
    }
    // 0 undefended, 1 defended, kMissing: nothing known.
    std::int8_t find(std::uint64_t key, int label) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = slot(key, label) & mask;; i = (i + 1) & mask) {
            const Entry& e = slots_[i];
            if (e.gen != gen_) return kMissing;
            if (e.key == key && e.label == label) return e.value;
        }
    }
    void put(std::uint64_t key, int label, std::int8_t value) {
        if (2 * (used_ + 1) > slots_.size()) grow();
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = slot(key, label) & mask;
        while (slots_[i].gen == gen_) {
            if (slots_[i].key == key && slots_[i].label == label) {
                slots_[i].value = value;
                return;
            }
            i = (i + 1) & mask;
        }
        slots_[i] = Entry{key, label, gen_, value};
        ++used_;
    }

private:
    struct Entry {
        std::uint64_t key = 0;
        int label = 0;
        std::uint32_t gen = 0;
        std::int8_t value = 0;
    };
    static std::size_t slot(std::uint64_t key, int label) {
        std::uint64_t h = key * 0x9e3779b97f4a7c15ULL ^ static_cast<std::uint32_t>(label) * 0xc2b2ae3d27d4eb4fULL;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
    void grow() {
        std::vector<Entry> old;
        old.swap(slots_);
        slots_.assign(std::max<std::size_t>(64, old.size() * 2), Entry{});
        const std::uint32_t g = gen_;
        used_ = 0;
        for (const Entry& e : old)
            if (e.gen == g) put(e.key, e.label, e.value);
    }
    std::vector<Entry> slots_;
    std::uint32_t gen_ = 0;
    std::size_t used_ = 0;
};

// Working storage of the local search, kept between calls by the driver so
// that a step allocates nothing once the first step has sized it.
struct SwapWork {
    std::vector<int> labels;  // the private copy the defence scratch is bound to
    DefenceScratch scratch;
    Measurement meas;
    // The pass's pair list, packed (a << 8 | b, a << 16 | b) while the
    // vertices fit, so the shuffle moves fewer bytes; `order_*` holds the
    // unshuffled list, copied at the start of every pass.
    std::vector<std::pair<int, int>> pairs;
    std::vector<std::uint16_t> pairs16, order16;
    std::vector<std::uint32_t> pairs32, order32;
    int order_n = -1;
    ShufflePlan plan;
    std::vector<int> recheck;
    // Who lists each vertex, for the graph it was built from.
    const Graph* listed_for = nullptr;
    ReverseAdjacency listers;
    // Which attacks each vertex can reach (as an attacked vertex or listed
    // by one): a bit set over the attack list per vertex, `words` words
    // each, while they fit in `reach_limit` words; else (words == 0) every
    // move checks its whole re-check list.
    std::size_t reach_limit = std::size_t{1} << 22;
    const Graph* reach_for = nullptr;
    std::size_t words = 0;
    std::vector<std::uint64_t> reach;
    // Per pass, bit sets over the attacks: found undefended, checked in
    // roulette mode, drew, and possibly in roulette mode after any one move
    // (see roulette_bound); per vertex (`cov`) the attacks whose defence set
    // holds it; `done` is scratch of a move.
    std::vector<std::uint64_t> infeasible_bits, roulette_bits, random_bits, may_roulette_bits, cov, done;
    std::vector<int> cand_count;  // per vertex: distinct listed vertices with label >= 2
    std::vector<std::uint32_t> dedup;
    std::uint32_t dedup_stamp = 0;
    std::vector<int> unknown;
    MoveMemo memo;
    // The last answer of every attack's check and its defence set, under
    // `checked_labels` and the check parameters `checked_for`, valid only
    // while `checked` holds (an empty graph has empty labels too);
    // `stale` is scratch of check_all.
    bool checked = false;
    std::vector<int> checked_labels;
    std::pair<int, std::uint32_t> checked_for;
    std::vector<char> checked_defended, checked_random;
    std::vector<std::vector<int>> checked_defence, checked_need;
    std::vector<std::uint64_t> stale;
    bool plain = false;  // check every re-check entry (the reference the shortcuts are tested against)
};

// How the defence check of one attack goes under the current labels, read
// off the candidate counts without running it (the classification and the
// choice of mode of defend()).
enum class Mode { no_candidate, exact, roulette_no_tries, roulette_empty, draws };

Mode mode_of(SwapWork& work, const std::vector<int>& attack) {
    const DefenceScratch& s = work.scratch;
    const std::vector<int>& labels = work.labels;
    const std::uint32_t stamp = next_stamp(work.dedup_stamp, work.dedup);
    std::uint64_t product = 1;
    bool any = false;
    for (int v : attack) {
        if (work.dedup[v] == stamp) continue;
        work.dedup[v] = stamp;
        if (labels[v] >= 1) continue;
        const int c = work.cand_count[v];
        if (c == 0) return Mode::no_candidate;
        any = true;
        product = saturating_mul(product, static_cast<std::uint64_t>(c));
    }
    if (product < static_cast<std::uint64_t>(s.cutoff)) return Mode::exact;
    if (s.tries <= 0) return Mode::roulette_no_tries;
    return any ? Mode::draws : Mode::roulette_empty;
}

bool is_roulette(Mode m) { return m != Mode::no_candidate && m != Mode::exact; }

// An upper bound on the alternatives of the attack after any one move of
// the pass: a move raises one label, which adds at most one candidate to
// every attacked vertex, and lowers the other, which takes candidates away
// or turns a guarded attacked vertex into one that needs a defender (with
// at most its listed candidates plus the raised vertex).
std::uint64_t roulette_bound(const SwapWork& work, const std::vector<int>& attack) {
    std::uint64_t bound = 1;
    for (int v : attack) bound = saturating_mul(bound, static_cast<std::uint64_t>(work.cand_count[v]) + 1);
    return bound;
}

void count_label_changed(SwapWork& work, int u, int old_label, int new_label) {
    if ((old_label >= 2) == (new_label >= 2) || work.words == 0) return;
    const int delta = new_label >= 2 ? 1 : -1;
    for (std::uint32_t i = work.listers.first(u); i < work.listers.last(u); ++i)
        work.cand_count[static_cast<std::size_t>(work.listers.items[i])] += delta;
}

void count_candidates(SwapWork& work) {
    const std::vector<int>& labels = work.labels;
    const Graph& neighbors = *work.scratch.neighbors;
    work.cand_count.assign(labels.size(), 0);
    for (std::size_t v = 0; v < labels.size(); ++v) {
        const std::uint32_t stamp = next_stamp(work.dedup_stamp, work.dedup);
        int c = 0;
        for (int u : neighbors[v])
            if (labels[u] >= 2 && work.dedup[u] != stamp) {
                work.dedup[u] = stamp;
                ++c;
            }
        work.cand_count[v] = c;
    }
}

// The bit sets of a pass, from its measurement under the pass's labels.
void prepare_pass(SwapWork& work, const Graph& attacks) {
    const std::size_t W = work.words, m = attacks.size();
    const Measurement& meas = work.meas;
    for (auto* bits : {&work.infeasible_bits, &work.roulette_bits, &work.random_bits, &work.may_roulette_bits})
        bits->assign(W, 0);
    work.done.assign(W, 0);
    auto set = [](std::vector<std::uint64_t>& bits, std::size_t i) { bits[i / 64] |= std::uint64_t{1} << (i % 64); };
    for (int i : meas.infeasible) set(work.infeasible_bits, static_cast<std::size_t>(i));
    const std::uint64_t cutoff = work.scratch.cutoff;
    for (std::size_t i = 0; i < m; ++i) {
        if (meas.random[i]) set(work.random_bits, i);
        if (is_roulette(mode_of(work, attacks[i]))) set(work.roulette_bits, i);
        if (roulette_bound(work, attacks[i]) >= cutoff) set(work.may_roulette_bits, i);
    }
    for (std::size_t u = 0; u < meas.coverage.size(); ++u)
        for (int i : meas.coverage[u])
            work.cov[u * W + static_cast<std::size_t>(i) / 64] |= std::uint64_t{1} << (i % 64);
}

void clear_pass(SwapWork& work) {
    const std::size_t W = work.words;
    const Measurement& meas = work.meas;
    for (std::size_t u = 0; u < meas.coverage.size(); ++u)
        for (int i : meas.coverage[u]) work.cov[u * W + static_cast<std::size_t>(i) / 64] = 0;
}

// The count of undefended attacks on the re-check list after the move that
// gave a and b their current labels, with the draws of checking every entry
// in order; a result of `best` or more only says the move is no better.
// The checks that draw run first, in list order: the others draw nothing,
// so their answers can come in any order and stop once the move is known
// to be no better.  Those answers come from existence alone (exact mode
// answers it; a failed classification is a vertex no assignment can
// serve), which only grows with every label: an
// attack neither swapped vertex reaches keeps its measured answer; one found
// undefended stays so when only the loser reaches it and it was not in
// roulette mode; one found defended stays so while the loser keeps the units
// its part in the measured defence needs.
int count_move(SwapWork& work, const Graph& attacks, int a, int b, int gainer, int best) {
    DefenceScratch& s = work.scratch;
    const std::vector<int>& labels = work.labels;
    const Measurement& meas = work.meas;
    const std::size_t W = work.words;
    const int loser = gainer == a ? b : a;
    const std::uint64_t* reach_a = &work.reach[static_cast<std::size_t>(a) * W];
    const std::uint64_t* reach_b = &work.reach[static_cast<std::size_t>(b) * W];
    const std::uint64_t* reach_g = gainer == a ? reach_a : reach_b;
    const std::uint64_t* reach_l = gainer == a ? reach_b : reach_a;
    const std::uint64_t* cov_l = &work.cov[static_cast<std::size_t>(loser) * W];
    const std::uint64_t* infeasible = work.infeasible_bits.data();
    const std::uint64_t* roulette = work.roulette_bits.data();
    std::uint64_t* done = work.done.data();

    int fails = 0;
    // Checks that may be in roulette mode, in list order.
    for (std::size_t w = 0; w < W; ++w) {
        const std::uint64_t recheck = infeasible[w] | cov_l[w];
        const std::uint64_t near = reach_a[w] | reach_b[w];
        std::uint64_t bits = recheck & work.may_roulette_bits[w] & (near | roulette[w]);
        while (bits != 0) {
            const int bit = __builtin_ctzll(bits);
            bits &= bits - 1;
            const std::size_t i = w * 64 + static_cast<std::size_t>(bit);
            const std::uint64_t one = std::uint64_t{1} << bit;
            bool defended;
            if ((near & one) == 0) {
                // Same labels as measured: a check that drew draws again.
                if ((work.random_bits[w] & one) != 0) {
                    defended = defend(s, attacks[i]);
                } else {
                    defended = (infeasible[w] & one) == 0;
                }
            } else {
                switch (mode_of(work, attacks[i])) {
                    case Mode::exact:
                        continue;
                    case Mode::draws:
                        defended = defend(s, attacks[i]);
                        break;
                    case Mode::roulette_empty:
                        defended = true;
                        break;
                    default:
                        defended = false;
                }
            }
            done[w] |= one;
            if (!defended) ++fails;
        }
    }

    // Answers without a check.
    auto& unknown = work.unknown;
    unknown.clear();
    for (std::size_t w = 0; w < W; ++w) {
        const std::uint64_t open = infeasible[w] & ~done[w];
        if (open == 0) continue;
        const std::uint64_t mendable = reach_g[w] | (reach_l[w] & roulette[w]);
        fails += __builtin_popcountll(open & ~mendable);
        for (std::uint64_t bits = open & mendable; bits != 0; bits &= bits - 1)
            unknown.push_back(static_cast<int>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))));
    }
    const int kept = labels[static_cast<std::size_t>(loser)];
    const std::vector<int>& cov_list = meas.coverage[static_cast<std::size_t>(loser)];
    const std::vector<int>& needs = meas.coverage_need[static_cast<std::size_t>(loser)];
    for (std::size_t j = 0; j < cov_list.size(); ++j) {
        if (needs[j] <= kept) continue;
        const auto i = static_cast<std::size_t>(cov_list[j]);
        if ((done[i / 64] >> (i % 64) & 1) == 0) unknown.push_back(cov_list[j]);
    }
    for (std::size_t w = 0; w < W; ++w) done[w] = 0;

    const auto n = static_cast<std::uint64_t>(labels.size());
    for (int i : unknown) {
        if (fails >= best) break;
        const auto ui = static_cast<std::size_t>(i);
        const std::vector<int>& attack = attacks[ui];
        if ((reach_g[ui / 64] >> (ui % 64) & 1) != 0) {
            if (!defensible(s, attack.data(), attack.size())) ++fails;
            continue;
        }
        // Labels above one per attacked vertex plus one all act alike.
        const int len = static_cast<int>(std::min<std::size_t>(attack.size(), 1 << 20));
        const int label = kept <= 0 ? 0 : std::min(kept, len + 1);
        const std::uint64_t key = static_cast<std::uint64_t>(ui) * n + static_cast<std::uint64_t>(loser);
        std::int8_t answer = work.memo.find(key, label);
        if (answer == MoveMemo::kMissing) {
            answer = defensible(s, attack.data(), attack.size()) ? 1 : 0;
            work.memo.put(key, label, answer);
        }
        if (answer == 0) ++fails;
    }
    return fails;
}

// Checks every attack in order under the current labels, as
// count_undefended / measure_attacks would, and returns the count (with
// `meas` filled when asked).  A check sees only the labels of its attack and
// of what the attacked vertices list: one that no changed label reaches and
// that drew nothing last time gives the same answer and defence set again
// without running; the others run in their turn, so the draws are the same.
int check_all(SwapWork& work, const Graph& attacks, bool with_coverage) {
    DefenceScratch& s = work.scratch;
    const std::vector<int>& labels = work.labels;
    const std::size_t m = attacks.size(), W = work.words, n = labels.size();
    auto& stale = work.stale;
    const std::pair<int, std::uint32_t> params{s.tries, s.cutoff};
    if (!work.checked || work.checked_labels.size() != n || work.checked_for != params) {
        work.checked = true;
        stale.assign(W, ~std::uint64_t{0});
        work.checked_labels = labels;
        work.checked_for = params;
        work.checked_defended.assign(m, 0);
        work.checked_random.assign(m, 0);
        work.checked_defence.resize(m);
        work.checked_need.resize(m);
    } else {
        stale.assign(W, 0);
        for (std::size_t u = 0; u < n; ++u) {
            if (labels[u] == work.checked_labels[u]) continue;
            work.checked_labels[u] = labels[u];
            const std::uint64_t* reach = &work.reach[u * W];
            for (std::size_t w = 0; w < W; ++w) stale[w] |= reach[w];
        }
    }
    int count = 0;
    for (std::size_t i = 0; i < m; ++i) {
        if ((stale[i / 64] >> (i % 64) & 1) != 0 || work.checked_random[i]) {
            const bool defended = defend(s, attacks[i]);
            work.checked_defended[i] = defended;
            work.checked_random[i] = s.last_random;
            if (defended) {
                work.checked_defence[i].assign(s.defence.begin(), s.defence.end());
                work.checked_need[i].assign(s.defence_need.begin(), s.defence_need.end());
            }
        }
        if (!work.checked_defended[i]) ++count;
    }
    if (!with_coverage) return count;
    Measurement& meas = work.meas;
    meas.count = count;
    meas.infeasible.clear();
    meas.clear_coverage(n);
    meas.random.assign(work.checked_random.begin(), work.checked_random.end());
    for (std::size_t i = 0; i < m; ++i) {
        if (!work.checked_defended[i]) {
            meas.infeasible.push_back(static_cast<int>(i));
            continue;
        }
        meas.cover(static_cast<int>(i), work.checked_defence[i], work.checked_need[i]);
    }
    return count;
}

// The swap local search on inputs already checked; leaves the result in
// work.labels and returns the best count.
int swap_search(SwapWork& work, const std::vector<int>& solution, const Graph& neighbors, const Graph& attacks,
                int tries, std::uint32_t cutoff) {
    std::vector<int>& labels = work.labels;
    labels = solution;
    // Nothing to check means nothing to draw: the defence check (and with it
    // the negative-sum error of its wheel) is never reached.
    if (attacks.empty()) return 0;

    DefenceScratch& s = work.scratch;
    defence_prepare(s, labels, neighbors, tries, cutoff);

    const int n = static_cast<int>(labels.size());
    if (work.listed_for != &neighbors || work.listers.begin.size() != labels.size() + 1) {
        build_reverse_adjacency(neighbors, labels.size(), true, work.listers);
        work.listed_for = &neighbors;
        work.reach_for = nullptr;
    }
    if (work.reach_for != &attacks || work.reach.size() != labels.size() * work.words) {
        const std::size_t W = (attacks.size() + 63) / 64;
        work.words = labels.size() * W <= work.reach_limit ? W : 0;
        work.reach.assign(labels.size() * work.words, 0);
        work.cov.assign(labels.size() * work.words, 0);
        work.meas.coverage.clear();
        for (std::size_t i = 0; i < attacks.size() && work.words != 0; ++i) {
            auto set = [&](int u) {
                work.reach[static_cast<std::size_t>(u) * W + i / 64] |= std::uint64_t{1} << (i % 64);
            };
            for (int v : attacks[i]) {
                set(v);
                for (int u : neighbors[static_cast<std::size_t>(v)]) set(u);
            }
        }
        work.reach_for = &attacks;
        work.checked = false;
    }
    if (work.words != 0) {
        work.dedup.resize(labels.size(), 0);
        count_candidates(work);
    }
    const bool bits = work.words != 0 && !work.plain;
    int best = bits ? check_all(work, attacks, false) : count_undefended(s, attacks);
    auto& pairs = work.pairs;
    auto& recheck = work.recheck;
    Measurement& meas = work.meas;
    while (best > 0) {
        if (bits) {
            clear_pass(work);
            check_all(work, attacks, true);
        } else {
            measure_attacks(s, attacks, true, meas);
        }
        if (n < 2) break;
        if (bits) {
            prepare_pass(work, attacks);
            work.memo.clear(attacks.size());
        }

        bool accepted = false;
        // One move: every split of the two labels' sum; true once one improves.
        auto try_pair = [&](int a, int b) {
            const int w = labels[a], v = labels[b];
            const std::int64_t sum = static_cast<std::int64_t>(w) + v;  // fits: positive sums were bounded upfront
            bool moved = false;
            for (std::int64_t x = 0; x <= sum; ++x) {
                s.poll.tick();  // a move's checks tick too, but x == w checks nothing
                if (x == w) continue;
                const int prev_a = labels[a], prev_b = labels[b];
                labels[a] = static_cast<int>(x);
                labels[b] = static_cast<int>(sum - x);
                defence_label_changed(s, a, prev_a, labels[a]);
                defence_label_changed(s, b, prev_b, labels[b]);
                count_label_changed(work, a, prev_a, labels[a]);
                count_label_changed(work, b, prev_b, labels[b]);
                moved = true;
                // Only attacks that were undefended, or whose defence used the
                // vertex that now has fewer units, can change their outcome.
                if (!bits) {
                    const std::vector<int>& lost = meas.coverage[x < w ? a : b];
                    recheck.clear();
                    std::merge(meas.infeasible.begin(), meas.infeasible.end(), lost.begin(), lost.end(),
                               std::back_inserter(recheck));
                }
                const int t = bits ? count_move(work, attacks, a, b, x < w ? b : a, best)
                                   : count_undefended(s, attacks, recheck);
                if (t < best) {
                    best = t;
                    accepted = true;
                    return true;
                }
            }
            if (moved) {
                defence_label_changed(s, a, labels[a], w);
                defence_label_changed(s, b, labels[b], v);
                count_label_changed(work, a, labels[a], w);
                count_label_changed(work, b, labels[b], v);
                labels[a] = w;
                labels[b] = v;
            }
            return false;
        };
        // The unshuffled order: a = 1..n-1, then b = 0..a-1.
        const std::uint64_t pair_count = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n - 1) / 2;
        auto run = [&](auto& order, auto& list, int shift) {
            using T = typename std::decay_t<decltype(list)>::value_type;
            if (work.order_n != n) {
                order.clear();
                order.reserve(static_cast<std::size_t>(pair_count));
                for (int a = 1; a < n; ++a)
                    for (int b = 0; b < a; ++b) order.push_back(static_cast<T>(static_cast<std::uint32_t>(a) << shift | static_cast<std::uint32_t>(b)));
                work.order_n = n;
            }
            s.poll.tick(static_cast<std::uint32_t>(pair_count));
            list = order;
            shuffle_like_libstdcxx(list, global_random_generator, work.plan);
            const unsigned low = (1u << shift) - 1;
            for (const T p : list)
                if (try_pair(static_cast<int>(p >> shift), static_cast<int>(p & low))) break;
        };
        if (n <= 256) {
            run(work.order16, work.pairs16, 8);
        } else if (n <= 65536) {
            run(work.order32, work.pairs32, 16);
        } else {
            pairs.clear();
            pairs.reserve(static_cast<std::size_t>(pair_count));
            for (int a = 1; a < n; ++a) {
                for (int b = 0; b < a; ++b) pairs.emplace_back(a, b);
                s.poll.tick(static_cast<std::uint32_t>(a));
            }
            shuffle_like_libstdcxx(pairs, global_random_generator);
            for (const auto& [a, b] : pairs)
                if (try_pair(a, b)) break;
        }
        if (!accepted) break;
    }
    return best;
}

}  // namespace

// ---- Greedy construction ----------------------------------------------------

std::pair<std::vector<int>, int> greedy_uncovered(const Graph& neighbors, int num_attacks) {
    validate_graph(neighbors);
    const int n = static_cast<int>(neighbors.size());
    std::vector<int> labels(static_cast<std::size_t>(n), 0);
    if (n == 0) return {labels, 0};
    InterruptPoller poll;

    // count[v]: uncovered vertices in v's closed neighbourhood (repeated
    // entries once).  Covering u lowers the count of u and of every vertex
    // listing u, so the counts are kept up to date in O(edges) overall
    // instead of being recounted for every vertex at every step.
    std::vector<int> count(static_cast<std::size_t>(n), 0);
    {
        std::vector<std::uint32_t> mark(static_cast<std::size_t>(n), 0);
        std::uint32_t stamp = 0;
        for (int v = 0; v < n; ++v) {
            const std::uint32_t m = next_stamp(stamp, mark);
            mark[v] = m;
            int c = 1;
            for (int u : neighbors[v])
                if (mark[u] != m) {
                    mark[u] = m;
                    ++c;
                }
            count[v] = c;
            poll.tick(static_cast<std::uint32_t>(neighbors[v].size()) + 1);
        }
    }
    ReverseAdjacency listers;
    build_reverse_adjacency(neighbors, static_cast<std::size_t>(n), true, listers);

    // A full scan picks the largest count; among equals the last uncovered
    // vertex, or the first one when all of them are covered.  Two lazy
    // max-heaps give the same choice: uncovered vertices keyed (count, v),
    // covered ones keyed (count, -v).  An entry is current while its vertex
    // has that count and that coverage; stale entries are dropped on top.
    std::vector<std::uint64_t> open, closed;
    open.reserve(static_cast<std::size_t>(n));
    auto key = [](int c, std::uint32_t low) { return (static_cast<std::uint64_t>(c) << 32) | low; };
    auto open_key = [&](int v) { return key(count[v], static_cast<std::uint32_t>(v)); };
    auto closed_key = [&](int v) { return key(count[v], 0xffffffffu - static_cast<std::uint32_t>(v)); };
    for (int v = 0; v < n; ++v) open.push_back(open_key(v));
    std::make_heap(open.begin(), open.end());

    std::vector<char> covered(static_cast<std::size_t>(n), 0);
    auto settle = [&](std::vector<std::uint64_t>& heap, bool want_covered) {
        while (!heap.empty()) {
            const std::uint64_t top = heap.front();
            const std::uint32_t low = static_cast<std::uint32_t>(top);
            const int v = static_cast<int>(want_covered ? 0xffffffffu - low : low);
            if (static_cast<bool>(covered[v]) == want_covered && count[v] == static_cast<int>(top >> 32)) return v;
            std::pop_heap(heap.begin(), heap.end());
            heap.pop_back();
        }
        return -1;
    };

    std::vector<int> changed, newly;
    std::vector<std::uint32_t> changed_mark(static_cast<std::size_t>(n), 0);
    std::uint32_t changed_stamp = 0;
    // 64-bit so that a huge num_attacks means "no cap" instead of wrapping.
    const std::int64_t cap = static_cast<std::int64_t>(num_attacks) + 1;
    int covered_count = 0;
    while (covered_count < n) {
        const int a = settle(open, false), b = settle(closed, true);
        const int best = (b < 0 || (a >= 0 && count[a] >= count[b])) ? a : b;
        const int best_count = count[best];
        // The best vertex's own count is one of the new units unless it was
        // covered already; either way it gets one per newly covered neighbour.
        const std::int64_t label = covered[best] ? best_count + 1 : best_count;
        labels[best] = static_cast<int>(std::min(label, cap));

        newly.clear();
        if (!covered[best]) {
            covered[best] = 1;
            newly.push_back(best);
        }
        for (int u : neighbors[best])
            if (!covered[u]) {
                covered[u] = 1;
                newly.push_back(u);
            }
        const std::uint32_t m = next_stamp(changed_stamp, changed_mark);
        changed.clear();
        auto lower = [&](int w) {
            --count[w];
            if (changed_mark[w] != m) {
                changed_mark[w] = m;
                changed.push_back(w);
            }
        };
        for (int u : newly) {
            lower(u);
            for (std::uint32_t i = listers.first(u); i < listers.last(u); ++i)
                if (listers.items[i] != u) lower(listers.items[i]);
            poll.tick(listers.last(u) - listers.first(u) + 1);
        }
        // Every vertex whose count or coverage changed gets a current entry;
        // a count of 0 is never chosen while anything is uncovered.
        for (int w : changed) {
            if (count[w] == 0) continue;
            auto& heap = covered[w] ? closed : open;
            heap.push_back(covered[w] ? closed_key(w) : open_key(w));
            std::push_heap(heap.begin(), heap.end());
        }
        covered_count += best_count;
    }
    return {labels, checked_weight(label_sum(labels), "greedy_uncovered")};
}

std::pair<std::vector<int>, int> initialize(const Graph& neighbors, int num_attacks) {
    return greedy_uncovered(neighbors, num_attacks);
}

// ---- Shaking ------------------------------------------------------------------

std::vector<int> shaking(const std::vector<int>& solution, int k) {
    if (solution.empty()) throw std::invalid_argument("shaking: the solution is empty, there is no vertex to draw");
    if (k < 0) throw std::invalid_argument("shaking: k must not be negative, got " + std::to_string(k));
    const bool all_zero = std::all_of(solution.begin(), solution.end(), [](int x) { return x == 0; });
    if (k == 0 && all_zero) {
        throw std::invalid_argument("shaking: k is 0 and every label is 0, there is no unit to remove");
    }

    std::vector<int> result(solution);
    const int n = static_cast<int>(solution.size());
    auto& g = global_random_generator;

    // The unit list (vertex i repeated label(i) times) is never built: the
    // chosen positions come in increasing order, so one walk over the labels
    // maps each to its vertex.
    std::int64_t units = 0;
    for (int x : solution)
        if (x > 0) units += x;
    if (units >= 1 && k >= 1) {
        int v = 0;
        std::int64_t end = solution[0] > 0 ? solution[0] : 0;  // one past the last position of vertex v
        selection_sample(g, units, k, [&](std::int64_t pos) {
            while (pos >= end) {
                ++v;
                if (solution[v] > 0) end += solution[v];
            }
            --result[v];
        });
    }

    InterruptPoller poll;
    for (int i = 0; i < k; ++i) {
        poll.tick();
        const int v = uniform_int32(g, 0, n - 1);
        result[v] = static_cast<int>(static_cast<std::uint32_t>(result[v]) + 1u);
    }

    // Negative labels can cancel the additions; find out before a draw loop
    // that could never end.
    if (std::all_of(result.begin(), result.end(), [](int x) { return x == 0; })) {
        throw std::invalid_argument("shaking: every label is 0 before the final removal, there is no unit to remove");
    }
    for (;;) {
        poll.tick();
        const int v = uniform_int32(g, 0, n - 1);
        if (result[v] != 0) {
            result[v] = static_cast<int>(static_cast<std::uint32_t>(result[v]) - 1u);
            break;
        }
    }
    return result;
}

// ---- Swap local search ---------------------------------------------------------

std::pair<std::vector<int>, std::pair<int, int>> local_search_swap_first_impr(const std::vector<int>& solution,
                                                                              const Graph& neighbors,
                                                                              const Graph& attacks, int tries,
                                                                              std::uint32_t num_alternatives_cutoff) {
    return local_search_swap(solution, neighbors, attacks, tries, num_alternatives_cutoff, SwapChecks::shortcuts);
}

std::pair<std::vector<int>, std::pair<int, int>> local_search_swap(const std::vector<int>& solution,
                                                                   const Graph& neighbors, const Graph& attacks,
                                                                   int tries, std::uint32_t num_alternatives_cutoff,
                                                                   SwapChecks checks) {
    if (solution.size() != neighbors.size()) {
        throw std::invalid_argument("local_search_swap_first_impr: the solution has " +
                                    std::to_string(solution.size()) + " labels but the graph has " +
                                    std::to_string(neighbors.size()) + " vertices");
    }
    validate_graph(neighbors);
    validate_attacks(solution, neighbors, attacks);
    // A swap can put the sum of two positive labels on one vertex; bounding
    // the positive sum keeps every move within 32 bits.
    std::int64_t positive = 0;
    for (int x : solution)
        if (x > 0) positive += x;
    if (positive > kIntMax) {
        throw std::overflow_error(
            "local_search_swap_first_impr: the sum of the positive labels does not fit a 32-bit integer");
    }
    const int weight = checked_weight(label_sum(solution), "local_search_swap_first_impr");

    SwapWork work;
    work.plain = checks == SwapChecks::every_entry;
    const int best = swap_search(work, solution, neighbors, attacks, tries, num_alternatives_cutoff);
    return {std::move(work.labels), {best, weight}};
}

// ---- VNS driver -----------------------------------------------------------------

VnsResult vns(const Graph& neighbors, std::uint64_t comb_take_all_bound, std::uint64_t comb_intense_max,
              std::uint64_t comb_lightweight_max, int num_attacks, int time_limit, int iter_limit, int k_min,
              int k_max, float move_prob, int tries, std::uint32_t num_alternatives_cutoff, bool verbose,
              std::ostream& out) {
    using clock = std::chrono::steady_clock;
    const clock::time_point t0 = clock::now();
    auto elapsed = [t0] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - t0).count();
        return static_cast<double>(ms) / 1000.0;
    };
    if (k_min < 0) {
        throw std::invalid_argument("vns: k_min must not be negative, got " + std::to_string(k_min));
    }

    const int n = static_cast<int>(neighbors.size());
    const std::uint64_t possible = calc_num_combinations(n, num_attacks);
    auto& g = global_random_generator;

    // Attack sets.  The lightweight set may be the same list as the intense
    // one; it is then sampled from the full list on its own.
    Graph full_intense, full_light;
    bool light_is_copy = true;
    if (comb_take_all_bound >= possible) {
        std::vector<int> vertices(static_cast<std::size_t>(n));
        for (int v = 0; v < n; ++v) vertices[v] = v;
        full_intense = generate_combinations_new(vertices, num_attacks);
    } else {
        full_intense = make_attacks_Ns(n, num_attacks, neighbors, 3, out);
        if (comb_take_all_bound < static_cast<std::uint64_t>(full_intense.size())) {
            full_light = make_attacks_Ns(n, num_attacks, neighbors, 1, out);
            light_is_copy = false;
        }
    }
    const Graph& light_source = light_is_copy ? full_intense : full_light;

    // Sampling: intense first, then lightweight, each from its full list.
    auto sample = [&g](const Graph& from, std::uint64_t max, Graph& into) {
        into.reserve(static_cast<std::size_t>(max));
        selection_sample(g, static_cast<std::int64_t>(from.size()), static_cast<std::int64_t>(max),
                         [&](std::int64_t pos) { into.push_back(from[static_cast<std::size_t>(pos)]); });
    };
    Graph intense_sample, light_sample;
    const bool cut_intense = full_intense.size() > comb_intense_max;
    const bool cut_light = light_source.size() > comb_lightweight_max;
    if (cut_intense) sample(full_intense, comb_intense_max, intense_sample);
    if (cut_light) sample(light_source, comb_lightweight_max, light_sample);
    const Graph& intense = cut_intense ? intense_sample : full_intense;
    const Graph& light = cut_light ? light_sample : light_source;

    // Starting point.  `probe` is the labelling the intense verifications
    // look at; the scratch stays bound to it for the whole run.
    auto [current, weight] = greedy_uncovered(neighbors, num_attacks);
    std::vector<int> probe(current);
    DefenceScratch verify;
    // With `exact` false only whether the count is 0 matters: after the
    // first undefended attack the rest run only for their draws.
    auto intense_count = [&](const std::vector<int>& labels, bool exact) {
        if (intense.empty()) return 0;
        probe = labels;
        if (verify.labels == nullptr) {
            defence_prepare(verify, probe, neighbors, tries, num_alternatives_cutoff);
        } else {
            defence_labels_changed(verify);
        }
        if (exact) return count_undefended(verify, intense);
        int c = 0;
        for (const std::vector<int>& attack : intense) {
            if (c == 0) {
                if (!defend(verify, attack)) c = 1;
            } else if (defence_draws(verify, attack.data(), attack.size())) {
                defend(verify, attack);
            }
        }
        return c;
    };
    int count = intense_count(current, true);
    if (verbose) out << "Initial solution fitness: " << count << ' ' << weight << std::endl;

    SwapWork work;
    std::int64_t counter = 0;
    float last_improvement = 0.0f;
    const std::int64_t iter_cap = iter_limit;
    // Steps tick through their defence checks; the head ticks as well, for
    // passes that check nothing (k_min > k_max, empty attack sets).
    InterruptPoller poll(64);
    for (;;) {
        poll.tick();
        if (!(time_limit > elapsed() && counter < iter_cap)) break;
        if (k_min > k_max) continue;
        ++counter;
        if (k_min > weight) continue;
        std::int64_t k = k_min;
        for (;;) {
            const double now = elapsed();
            if (now > time_limit || counter > iter_cap) break;
            // Shaking needs a unit to remove when it adds none.
            if (k == 0 && std::all_of(current.begin(), current.end(), [](int x) { return x == 0; })) break;

            const std::vector<int> shaken = shaking(current, static_cast<int>(k));
            const int new_count = swap_search(work, shaken, neighbors, light, tries, num_alternatives_cutoff);
            const int new_weight = checked_weight(label_sum(work.labels), "vns");
            if (verbose) {
                out << now << "s iter: " << counter << " k: " << k << " fit: " << count << ' ' << weight
                    << " new_fit: " << new_count << ' ' << new_weight << std::endl;
            }

            const bool improvement = new_count < count || (new_count == count && new_weight < weight);
            bool try_it = improvement;
            if (!improvement && new_count == count && new_weight == weight) {
                try_it = move_prob > unit_float(g);
            }
            if (try_it) {
                const int c = intense_count(work.labels, verbose);
                if (verbose) out << "after test: " << c << std::endl;
                if (c == 0) {
                    current.swap(work.labels);
                    count = new_count;
                    weight = new_weight;
                    if (improvement) last_improvement = static_cast<float>(elapsed());
                    break;
                }
            }
            ++k;
            if (k > k_max) break;
            ++counter;
            if (k > weight) break;
        }
    }
    const float total = static_cast<float>(elapsed());
    return VnsResult{std::move(current), {count, weight}, static_cast<int>(counter), total, last_improvement};
}

}  // namespace quorvel
