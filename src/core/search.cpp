#include "search.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "adjacency.hpp"
#include "attacks.hpp"
#include "combinations.hpp"
#include "defence.hpp"
#include "interrupt.hpp"
#include "marks.hpp"
#include "random.hpp"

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

// Answers of deterministic defence checks during one pass of the local
// search.  Within a pass every move starts from the same labels, and a check
// sees only the labels of its attack and of what the attacked vertices list;
// when just one of the two swapped vertices is among those, the answer is a
// function of (attack, that vertex, its new label), met again in every pair
// that vertex forms.  Open addressing, cleared by generation.
class MoveMemo {
public:
    static constexpr std::int8_t kMissing = -1, kDraws = 2, kQuiet = 3;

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
    // 0 undefended, 1 defended, kDraws: the check draws, kQuiet: it does not
    // (answer not known), kMissing: nothing known.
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
                slots_[i].value = value;  // kQuiet learns its answer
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
    std::vector<int> recheck;
    // Who lists each vertex, for the graph it was built from.
    const Graph* listed_for = nullptr;
    ReverseAdjacency listers;
    // Which vertices can reach each attack (as an attacked vertex or listed
    // by one): a bit set per attack while they fit in `kReachWords`, else
    // marks refreshed per pair: == stamp when the vertex is a (near_a) or b
    // (near_b) or lists it.
    std::size_t reach_limit = std::size_t{1} << 22;  // words of all reach sets together
    const Graph* reach_for = nullptr;
    std::size_t reach_words = 0;  // per attack; 0: marks instead
    std::vector<std::uint64_t> reach;
    std::vector<std::uint32_t> near_a, near_b;
    std::uint32_t stamp_a = 0, stamp_b = 0;
    std::vector<char> undefended;  // per attack, as the pass's measurement found it
    std::vector<std::int8_t> known;  // per re-check entry: kUnknown, or its answer without a check
    std::vector<std::uint64_t> memo_key;  // per re-check entry: where its answer is remembered
    MoveMemo memo;
    bool plain = false;  // check every re-check entry (the reference the shortcuts are tested against)
};

// The count of undefended attacks on the re-check list after the move that
// gave a and b their current labels (the loser has fewer units than before,
// `loser_before` of them), with the draws of checking every entry in order.
// Answers that cannot differ from the measurement or from an earlier move
// of the pass are taken without a check; a check that draws always runs, in
// its turn.  A result of `best` or more only says the move is no better.
//
// What a move can change for an attack: the gainer reaches it (as an
// attacked vertex, or listed by one) and may add candidates, units and
// alternatives; the loser only takes them away, unless it is an attacked
// vertex that loses its last unit and becomes one more to serve.  Without
// either, a check that drew nothing in the measurement still draws nothing
// (its search is at most as large) and an attack it found undefended stays
// so (fewer units never help).
int count_move(SwapWork& work, const Graph& attacks, int a, int b, int gainer, int loser_before,
               std::uint32_t mark_a, std::uint32_t mark_b, int best) {
    DefenceScratch& s = work.scratch;
    const Measurement& meas = work.meas;
    const std::vector<int>& labels = work.labels;
    const std::vector<int>& recheck = work.recheck;
    const auto n = static_cast<std::uint64_t>(labels.size());
    const int loser = gainer == a ? b : a;
    const bool loser_unguarded = loser_before >= 1 && labels[static_cast<std::size_t>(loser)] <= 0;
    // Whether a (of_a) or b reaches attack i.
    auto sees = [&](std::size_t i, bool of_a) {
        if (work.reach_words != 0) {
            const auto u = static_cast<std::size_t>(of_a ? a : b);
            return (work.reach[i * work.reach_words + u / 64] >> (u % 64) & 1) != 0;
        }
        const std::vector<std::uint32_t>& near = of_a ? work.near_a : work.near_b;
        const std::uint32_t mark = of_a ? mark_a : mark_b;
        for (int v : attacks[i])
            if (near[static_cast<std::size_t>(v)] == mark) return true;
        return false;
    };
    const bool gainer_is_a = gainer == a;
    auto holds = [](const std::vector<int>& attack, int u) {
        return std::find(attack.begin(), attack.end(), u) != attack.end();
    };
    // Quiet: draws nothing, and an undefended answer stays undefended.
    auto quiet = [&](std::size_t i) {
        const std::vector<int>& attack = attacks[i];
        return meas.random[i] == 0 && !sees(i, gainer_is_a) && !(loser_unguarded && holds(attack, loser));
    };

    // Measured failures that this move cannot mend.
    int certain = 0;
    for (int i : meas.infeasible) {
        const auto ui = static_cast<std::size_t>(i);
        if (quiet(ui) && (s.tries > 0 || !sees(ui, !gainer_is_a))) ++certain;
    }
    constexpr std::uint64_t kNoKey = ~std::uint64_t{0};
    // Remembered under (attack, the one swapped vertex it sees, its label).
    auto key_of = [&](std::size_t i, bool sees_a, bool sees_b) {
        if (sees_a == sees_b) return kNoKey;
        return static_cast<std::uint64_t>(i) * n + static_cast<std::uint64_t>(sees_a ? a : b);
    };
    auto label_of = [&](std::uint64_t key) { return labels[static_cast<std::size_t>(key % n)]; };
    // The move is lost whatever the remaining checks say; only draws matter.
    auto draw_only = [&](std::size_t i, std::uint64_t key) {
        const std::vector<int>& attack = attacks[i];
        std::int8_t m = key == kNoKey ? MoveMemo::kMissing : work.memo.find(key, label_of(key));
        if (m == MoveMemo::kMissing) {
            m = defence_draws(s, attack.data(), attack.size()) ? MoveMemo::kDraws : MoveMemo::kQuiet;
            if (key != kNoKey) work.memo.put(key, label_of(key), m);
        }
        if (m == MoveMemo::kDraws) defend(s, attack);
    };
    if (certain >= best) {
        for (int i : recheck) {
            const auto ui = static_cast<std::size_t>(i);
            if (quiet(ui)) continue;
            draw_only(ui, key_of(ui, sees(ui, true), sees(ui, false)));
        }
        return best;
    }

    constexpr std::int8_t kUnknown = -1;
    auto& known = work.known;
    auto& memo_key = work.memo_key;
    known.assign(recheck.size(), kUnknown);
    memo_key.assign(recheck.size(), kNoKey);
    int pending = 0;  // known failures not yet passed in the loop below
    for (std::size_t r = 0; r < recheck.size(); ++r) {
        const std::size_t i = static_cast<std::size_t>(recheck[r]);
        const bool sees_a = sees(i, true), sees_b = sees(i, false);
        std::int8_t answer = kUnknown;
        if (!sees_a && !sees_b) {
            if (meas.random[i] == 0) answer = work.undefended[i] ? 0 : 1;  // the measured labels
        } else if (work.undefended[i] && s.tries > 0 && quiet(i)) {
            answer = 0;
        } else {
            memo_key[r] = key_of(i, sees_a, sees_b);
            if (memo_key[r] != kNoKey) {
                const std::int8_t m = work.memo.find(memo_key[r], label_of(memo_key[r]));
                if (m == 0 || m == 1) answer = m;
            }
        }
        known[r] = answer;
        if (answer == 0) ++pending;
    }
    int t = 0;
    for (std::size_t r = 0; r < recheck.size(); ++r) {
        if (known[r] != kUnknown) {
            if (known[r] == 0) {
                ++t;
                --pending;
            }
            continue;
        }
        const auto i = static_cast<std::size_t>(recheck[r]);
        const std::uint64_t key = memo_key[r];
        if (t + pending >= best) {
            draw_only(i, key);
            continue;
        }
        const bool defended = defend(s, attacks[i]);
        if (!defended) ++t;
        if (key != kNoKey) work.memo.put(key, label_of(key), s.last_random ? MoveMemo::kDraws : defended ? 1 : 0);
    }
    return t;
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
    int best = count_undefended(s, attacks);

    const int n = static_cast<int>(labels.size());
    if (work.listed_for != &neighbors || work.near_a.size() != labels.size()) {
        build_reverse_adjacency(neighbors, labels.size(), true, work.listers);
        work.near_a.assign(labels.size(), 0);
        work.near_b.assign(labels.size(), 0);
        work.listed_for = &neighbors;
        work.reach_for = nullptr;
    }
    if (work.reach_for != &attacks || work.reach.size() != attacks.size() * work.reach_words) {
        const std::size_t words = (labels.size() + 63) / 64;
        work.reach_words = attacks.size() * words <= work.reach_limit && words != 0 ? words : 0;
        work.reach.assign(attacks.size() * work.reach_words, 0);
        if (work.reach_words != 0) {
            for (std::size_t i = 0; i < attacks.size(); ++i) {
                std::uint64_t* row = &work.reach[i * words];
                auto set = [row](int u) { row[static_cast<std::size_t>(u) / 64] |= std::uint64_t{1} << (u % 64); };
                for (int v : attacks[i]) {
                    set(v);
                    for (int u : neighbors[static_cast<std::size_t>(v)]) set(u);
                }
            }
        }
        work.reach_for = &attacks;
    }
    auto& pairs = work.pairs;
    auto& recheck = work.recheck;
    Measurement& meas = work.meas;
    while (best > 0) {
        measure_attacks(s, attacks, true, meas);
        if (n < 2) break;
        work.undefended.assign(attacks.size(), 0);
        for (int i : meas.infeasible) work.undefended[static_cast<std::size_t>(i)] = 1;
        work.memo.clear(meas.infeasible.size() * static_cast<std::size_t>(n));

        bool accepted = false;
        // One move: every split of the two labels' sum; true once one improves.
        auto try_pair = [&](int a, int b) {
            const int w = labels[a], v = labels[b];
            const std::int64_t sum = static_cast<std::int64_t>(w) + v;  // fits: positive sums were bounded upfront
            bool moved = false;
            // Which attacks each swapped vertex can reach: as an attacked
            // vertex itself or through the list of an attacked vertex.
            const std::uint32_t mark_a = next_stamp(work.stamp_a, work.near_a);
            const std::uint32_t mark_b = next_stamp(work.stamp_b, work.near_b);
            if (sum > 0 && work.reach_words == 0) {
                auto mark = [&](int u, std::vector<std::uint32_t>& near, std::uint32_t m) {
                    near[static_cast<std::size_t>(u)] = m;
                    for (std::uint32_t i = work.listers.first(u); i < work.listers.last(u); ++i)
                        near[static_cast<std::size_t>(work.listers.items[i])] = m;
                };
                mark(a, work.near_a, mark_a);
                mark(b, work.near_b, mark_b);
            }
            for (std::int64_t x = 0; x <= sum; ++x) {
                s.poll.tick();  // a move's checks tick too, but x == w checks nothing
                if (x == w) continue;
                const int prev_a = labels[a], prev_b = labels[b];
                labels[a] = static_cast<int>(x);
                labels[b] = static_cast<int>(sum - x);
                defence_label_changed(s, a, prev_a, labels[a]);
                defence_label_changed(s, b, prev_b, labels[b]);
                moved = true;
                // Only attacks that were undefended, or whose defence used the
                // vertex that now has fewer units, can change their outcome.
                const std::vector<int>& lost = meas.coverage[x < w ? a : b];
                recheck.clear();
                std::merge(meas.infeasible.begin(), meas.infeasible.end(), lost.begin(), lost.end(),
                           std::back_inserter(recheck));
                const int t = work.plain ? count_undefended(s, attacks, recheck)
                                         : count_move(work, attacks, a, b, x < w ? b : a, x < w ? w : v, mark_a,
                                                      mark_b, best);
                if (t < best) {
                    best = t;
                    accepted = true;
                    return true;
                }
            }
            if (moved) {
                defence_label_changed(s, a, labels[a], w);
                defence_label_changed(s, b, labels[b], v);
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
            shuffle_like_libstdcxx(list, global_random_generator);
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
    if (checks == SwapChecks::shortcuts_with_marks) work.reach_limit = 0;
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
    auto intense_count = [&](const std::vector<int>& labels) {
        if (intense.empty()) return 0;
        probe = labels;
        if (verify.labels == nullptr) {
            defence_prepare(verify, probe, neighbors, tries, num_alternatives_cutoff);
        } else {
            defence_labels_changed(verify);
        }
        return count_undefended(verify, intense);
    };
    int count = intense_count(current);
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
                const int c = intense_count(work.labels);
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
