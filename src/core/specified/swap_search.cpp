#include "specified/swap_search.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "adjacency.hpp"
#include "interrupt.hpp"
#include "marks.hpp"
#include "specified/defence.hpp"
#include "specified/labels.hpp"
#include "specified/move_memo.hpp"
#include "specified/pair_lists.hpp"
#include "specified/random.hpp"
#include "specified/verification.hpp"

namespace quorvel {

namespace {

inline void set_bit(std::vector<std::uint64_t>& bits, std::size_t i) { bits[i / 64] |= std::uint64_t{1} << (i % 64); }

inline bool has_bit(const std::vector<std::uint64_t>& bits, std::size_t i) {
    return (bits[i / 64] >> (i % 64) & 1) != 0;
}

// Which attacks each vertex can reach (as an attacked vertex or listed by
// one): a bit set over the attack list per vertex, words() words each,
// while they fit in `limit_` words; else words() == 0 and every move checks
// its whole re-check list.
class ReachSets {
public:
    // Rebuilds the sets unless they were built for this list (and graph:
    // forget() is called when the graph changes); true when rebuilt.
    bool update(const Graph& neighbors, const Graph& attacks, std::size_t n) {
        if (built_for_ == &attacks && bits_.size() == n * words_) return false;
        const std::size_t W = (attacks.size() + 63) / 64;
        words_ = n * W <= limit_ ? W : 0;
        bits_.assign(n * words_, 0);
        for (std::size_t i = 0; i < attacks.size() && words_ != 0; ++i) {
            auto set = [&](int u) { bits_[static_cast<std::size_t>(u) * W + i / 64] |= std::uint64_t{1} << (i % 64); };
            for (int v : attacks[i]) {
                set(v);
                for (int u : neighbors[static_cast<std::size_t>(v)]) set(u);
            }
        }
        built_for_ = &attacks;
        return true;
    }
    void forget() { built_for_ = nullptr; }
    std::size_t words() const { return words_; }
    const std::uint64_t* row(std::size_t u) const { return &bits_[u * words_]; }

private:
    std::size_t limit_ = std::size_t{1} << 22;
    const Graph* built_for_ = nullptr;
    std::size_t words_ = 0;
    std::vector<std::uint64_t> bits_;
};

// Per pass, bit sets over the attacks: found undefended, checked in
// roulette mode, drew, and possibly in roulette mode after any one move
// (see roulette_bound); per vertex (`cov`) the attacks whose defence set
// holds it; `done` is scratch of a move.
struct PassBits {
    std::vector<std::uint64_t> infeasible, roulette, random, may_roulette, cov, done;
};

// The last answer of every attack's check and its defence set, under
// `labels` and the check parameters `params`, valid only while `valid`
// holds (an empty graph has empty labels too); `stale` is scratch.
struct RememberedChecks {
    bool valid = false;
    std::vector<int> labels;
    std::pair<int, std::uint32_t> params;
    std::vector<char> defended, random;
    std::vector<std::vector<int>> defence, need;
    std::vector<std::uint64_t> stale;
};

// How the defence check of one attack goes under the current labels, read
// off the candidate counts without running it (the classification and the
// choice of mode of defend()).
enum class Mode { no_candidate, exact, roulette_no_tries, roulette_empty, draws };

bool is_roulette(Mode m) { return m != Mode::no_candidate && m != Mode::exact; }

}  // namespace

class SwapSearch::Impl {
public:
    explicit Impl(SwapChecks checks) : plain_(checks == SwapChecks::every_entry) {}

    std::vector<int>& labels() { return labels_; }

    int run(const std::vector<int>& solution, const Graph& neighbors, const Graph& attacks, int tries,
            std::uint32_t cutoff) {
        labels_ = solution;
        // Nothing to check means nothing to draw: the defence check (and with
        // it the negative-sum error of its wheel) is never reached.
        if (attacks.empty()) return 0;
        defence_prepare(scratch_, labels_, neighbors, tries, cutoff);
        bind(neighbors, attacks);
        const bool bits = reach_.words() != 0 && !plain_;
        int best = bits ? check_all(attacks, false) : count_undefended(scratch_, attacks);
        const int n = static_cast<int>(labels_.size());
        while (best > 0) {
            if (bits) {
                clear_coverage_bits();
                check_all(attacks, true);
            } else {
                measure_attacks(scratch_, attacks, true, meas_);
            }
            if (n < 2) break;
            if (bits) {
                prepare_pass(attacks);
                memo_.clear(attacks.size());
            }
            bool accepted = false;
            pairs_.visit(n, scratch_.poll, [&](int a, int b) {
                accepted = try_pair(attacks, bits, a, b, best);
                return accepted;
            });
            if (!accepted) break;
        }
        return best;
    }

private:
    // What is derived from the graph and the attack list, kept while both stay.
    void bind(const Graph& neighbors, const Graph& attacks) {
        const std::size_t n = labels_.size();
        if (listed_for_ != &neighbors || listers_.begin.size() != n + 1) {
            build_reverse_adjacency(neighbors, n, true, listers_);
            listed_for_ = &neighbors;
            reach_.forget();
        }
        if (reach_.update(neighbors, attacks, n)) {
            pass_.cov.assign(n * reach_.words(), 0);
            meas_.coverage.clear();
            remembered_.valid = false;
        }
        if (reach_.words() != 0) {
            dedup_.resize(n, 0);
            count_candidates();
        }
    }

    // One move: every split of the two labels' sum; true once one improves,
    // leaving its labels; otherwise the labels are restored.
    bool try_pair(const Graph& attacks, bool bits, int a, int b, int& best) {
        DefenceScratch& s = scratch_;
        std::vector<int>& labels = labels_;
        const int w = labels[a], v = labels[b];
        const std::int64_t sum = static_cast<std::int64_t>(w) + v;  // fits: positive sums are bounded upfront
        bool moved = false;
        for (std::int64_t x = 0; x <= sum; ++x) {
            s.poll.tick();  // a move's checks tick too, but x == w checks nothing
            if (x == w) continue;
            set_label(a, static_cast<int>(x));
            set_label(b, static_cast<int>(sum - x));
            moved = true;
            const int t =
                bits ? count_move(attacks, a, b, x < w ? b : a, best) : count_recheck_list(attacks, x < w ? a : b);
            if (t < best) {
                best = t;
                return true;
            }
        }
        if (moved) {
            set_label(a, w);
            set_label(b, v);
        }
        return false;
    }

    void set_label(int u, int label) {
        const int prev = labels_[u];
        labels_[u] = label;
        defence_label_changed(scratch_, u, prev, label);
        count_label_changed(u, prev, label);
    }

    // Only attacks that were undefended, or whose defence used the vertex
    // that now has fewer units, can change their outcome.
    int count_recheck_list(const Graph& attacks, int loser) {
        const std::vector<int>& lost = meas_.coverage[static_cast<std::size_t>(loser)];
        recheck_.clear();
        std::merge(meas_.infeasible.begin(), meas_.infeasible.end(), lost.begin(), lost.end(),
                   std::back_inserter(recheck_));
        return count_undefended(scratch_, attacks, recheck_);
    }

    // ---- Candidate counts -------------------------------------------------

    void count_candidates() {
        const std::vector<int>& labels = labels_;
        const Graph& neighbors = *scratch_.neighbors;
        cand_count_.assign(labels.size(), 0);
        for (std::size_t v = 0; v < labels.size(); ++v) {
            const std::uint32_t stamp = next_stamp(dedup_stamp_, dedup_);
            int c = 0;
            for (int u : neighbors[v])
                if (labels[u] >= 2 && dedup_[u] != stamp) {
                    dedup_[u] = stamp;
                    ++c;
                }
            cand_count_[v] = c;
        }
    }

    void count_label_changed(int u, int old_label, int new_label) {
        if ((old_label >= 2) == (new_label >= 2) || reach_.words() == 0) return;
        const int delta = new_label >= 2 ? 1 : -1;
        for (std::uint32_t i = listers_.first(u); i < listers_.last(u); ++i)
            cand_count_[static_cast<std::size_t>(listers_.items[i])] += delta;
    }

    Mode mode_of(const std::vector<int>& attack) {
        const std::uint32_t stamp = next_stamp(dedup_stamp_, dedup_);
        std::uint64_t product = 1;
        bool any = false;
        for (int v : attack) {
            if (dedup_[v] == stamp) continue;
            dedup_[v] = stamp;
            if (labels_[v] >= 1) continue;
            const int c = cand_count_[v];
            if (c == 0) return Mode::no_candidate;
            any = true;
            product = saturating_mul(product, static_cast<std::uint64_t>(c));
        }
        if (product < static_cast<std::uint64_t>(scratch_.cutoff)) return Mode::exact;
        if (scratch_.tries <= 0) return Mode::roulette_no_tries;
        return any ? Mode::draws : Mode::roulette_empty;
    }

    // An upper bound on the alternatives of the attack after any one move of
    // the pass: a move raises one label, which adds at most one candidate to
    // every attacked vertex, and lowers the other, which takes candidates
    // away or turns a guarded attacked vertex into one that needs a defender
    // (with at most its listed candidates plus the raised vertex).
    std::uint64_t roulette_bound(const std::vector<int>& attack) const {
        std::uint64_t bound = 1;
        for (int v : attack) bound = saturating_mul(bound, static_cast<std::uint64_t>(cand_count_[v]) + 1);
        return bound;
    }

    // ---- The pass's bit sets ----------------------------------------------

    // From the pass's measurement under the pass's labels.
    void prepare_pass(const Graph& attacks) {
        const std::size_t W = reach_.words(), m = attacks.size();
        for (auto* bits : {&pass_.infeasible, &pass_.roulette, &pass_.random, &pass_.may_roulette}) bits->assign(W, 0);
        pass_.done.assign(W, 0);
        for (int i : meas_.infeasible) set_bit(pass_.infeasible, static_cast<std::size_t>(i));
        const std::uint64_t cutoff = scratch_.cutoff;
        for (std::size_t i = 0; i < m; ++i) {
            if (meas_.random[i]) set_bit(pass_.random, i);
            if (is_roulette(mode_of(attacks[i]))) set_bit(pass_.roulette, i);
            if (roulette_bound(attacks[i]) >= cutoff) set_bit(pass_.may_roulette, i);
        }
        for (std::size_t u = 0; u < meas_.coverage.size(); ++u)
            for (int i : meas_.coverage[u])
                pass_.cov[u * W + static_cast<std::size_t>(i) / 64] |= std::uint64_t{1} << (i % 64);
    }

    void clear_coverage_bits() {
        const std::size_t W = reach_.words();
        for (std::size_t u = 0; u < meas_.coverage.size(); ++u)
            for (int i : meas_.coverage[u]) pass_.cov[u * W + static_cast<std::size_t>(i) / 64] = 0;
    }

    // ---- Counting one move ------------------------------------------------

    // The count of undefended attacks on the re-check list after the move
    // that gave a and b their current labels, with the draws of checking
    // every entry in order; a result of `best` or more only says the move is
    // no better.  The checks that draw run first, in list order: the others
    // draw nothing, so their answers can come in any order and stop once the
    // move is known to be no better.  Those answers come from existence
    // alone (exact mode answers it; a failed classification is a vertex no
    // assignment can serve), which only grows with every label: an attack
    // neither swapped vertex reaches keeps its measured answer; one found
    // undefended stays so when only the loser reaches it and it was not in
    // roulette mode; one found defended stays so while the loser keeps the
    // units its part in the measured defence needs.
    int count_move(const Graph& attacks, int a, int b, int gainer, int best) {
        const int loser = gainer == a ? b : a;
        int fails = count_roulette_checks(attacks, a, b, loser);
        fails += collect_unknown(gainer, loser);
        fails = count_unknown(attacks, gainer, loser, fails, best);
        return fails;
    }

    // The checks that may be in roulette mode, in list order; marks them done.
    int count_roulette_checks(const Graph& attacks, int a, int b, int loser) {
        DefenceScratch& s = scratch_;
        const std::size_t W = reach_.words();
        const std::uint64_t* reach_a = reach_.row(static_cast<std::size_t>(a));
        const std::uint64_t* reach_b = reach_.row(static_cast<std::size_t>(b));
        const std::uint64_t* cov_l = &pass_.cov[static_cast<std::size_t>(loser) * W];
        const std::uint64_t* infeasible = pass_.infeasible.data();
        const std::uint64_t* roulette = pass_.roulette.data();
        const std::uint64_t* may_roulette = pass_.may_roulette.data();
        const std::uint64_t* random = pass_.random.data();
        std::uint64_t* done = pass_.done.data();
        int fails = 0;
        for (std::size_t w = 0; w < W; ++w) {
            const std::uint64_t recheck = infeasible[w] | cov_l[w];
            const std::uint64_t near = reach_a[w] | reach_b[w];
            std::uint64_t bits = recheck & may_roulette[w] & (near | roulette[w]);
            while (bits != 0) {
                const int bit = __builtin_ctzll(bits);
                bits &= bits - 1;
                const std::size_t i = w * 64 + static_cast<std::size_t>(bit);
                const std::uint64_t one = std::uint64_t{1} << bit;
                bool defended;
                if ((near & one) == 0) {
                    // Same labels as measured: a check that drew draws again.
                    if ((random[w] & one) != 0) {
                        defended = defend(s, attacks[i]);
                    } else {
                        defended = (infeasible[w] & one) == 0;
                    }
                } else {
                    switch (mode_of(attacks[i])) {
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
        return fails;
    }

    // The undefended attacks not yet done that the move cannot mend (their
    // count is returned) and, into unknown_, those it may mend and the
    // defended ones whose defence needed more of the loser than it keeps.
    int collect_unknown(int gainer, int loser) {
        const std::size_t W = reach_.words();
        const std::uint64_t* reach_g = reach_.row(static_cast<std::size_t>(gainer));
        const std::uint64_t* reach_l = reach_.row(static_cast<std::size_t>(loser));
        const std::uint64_t* infeasible = pass_.infeasible.data();
        const std::uint64_t* roulette = pass_.roulette.data();
        const std::uint64_t* done = pass_.done.data();
        int fails = 0;
        unknown_.clear();
        for (std::size_t w = 0; w < W; ++w) {
            const std::uint64_t open = infeasible[w] & ~done[w];
            if (open == 0) continue;
            const std::uint64_t mendable = reach_g[w] | (reach_l[w] & roulette[w]);
            fails += __builtin_popcountll(open & ~mendable);
            for (std::uint64_t bits = open & mendable; bits != 0; bits &= bits - 1)
                unknown_.push_back(static_cast<int>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))));
        }
        const int kept = labels_[static_cast<std::size_t>(loser)];
        const std::vector<int>& cov_list = meas_.coverage[static_cast<std::size_t>(loser)];
        const std::vector<int>& needs = meas_.coverage_need[static_cast<std::size_t>(loser)];
        for (std::size_t j = 0; j < cov_list.size(); ++j) {
            if (needs[j] <= kept) continue;
            const auto i = static_cast<std::size_t>(cov_list[j]);
            if (!has_bit(pass_.done, i)) unknown_.push_back(cov_list[j]);
        }
        std::fill(pass_.done.begin(), pass_.done.end(), 0);
        return fails;
    }

    // The answers of unknown_ from existence alone, stopping at `best`.
    int count_unknown(const Graph& attacks, int gainer, int loser, int fails, int best) {
        DefenceScratch& s = scratch_;
        const std::uint64_t* reach_g = reach_.row(static_cast<std::size_t>(gainer));
        const int kept = labels_[static_cast<std::size_t>(loser)];
        const auto n = static_cast<std::uint64_t>(labels_.size());
        for (int i : unknown_) {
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
            std::int8_t answer = memo_.find(key, label);
            if (answer == MoveMemo::kMissing) {
                answer = defensible(s, attack.data(), attack.size()) ? 1 : 0;
                memo_.put(key, label, answer);
            }
            if (answer == 0) ++fails;
        }
        return fails;
    }

    // ---- Checking the whole list ------------------------------------------

    // Checks every attack in order under the current labels, as
    // count_undefended / measure_attacks would, and returns the count (with
    // the measurement filled when asked).  A check sees only the labels of
    // its attack and of what the attacked vertices list: one that no changed
    // label reaches and that drew nothing last time gives the same answer
    // and defence set again without running; the others run in their turn,
    // so the draws are the same.
    int check_all(const Graph& attacks, bool with_coverage) {
        DefenceScratch& s = scratch_;
        RememberedChecks& r = remembered_;
        mark_stale(attacks.size());
        int count = 0;
        for (std::size_t i = 0; i < attacks.size(); ++i) {
            if (has_bit(r.stale, i) || r.random[i]) {
                const bool defended = defend(s, attacks[i]);
                r.defended[i] = defended;
                r.random[i] = s.last_random;
                if (defended) {
                    r.defence[i].assign(s.defence.begin(), s.defence.end());
                    r.need[i].assign(s.defence_need.begin(), s.defence_need.end());
                }
            }
            if (!r.defended[i]) ++count;
        }
        if (with_coverage) measure_from_remembered(attacks.size(), count);
        return count;
    }

    // Marks the attacks whose remembered answer may have changed: all of
    // them when nothing valid is remembered, else those a changed label reaches.
    void mark_stale(std::size_t m) {
        RememberedChecks& r = remembered_;
        const std::size_t W = reach_.words(), n = labels_.size();
        const std::pair<int, std::uint32_t> params{scratch_.tries, scratch_.cutoff};
        if (!r.valid || r.labels.size() != n || r.params != params) {
            r.valid = true;
            r.stale.assign(W, ~std::uint64_t{0});
            r.labels = labels_;
            r.params = params;
            r.defended.assign(m, 0);
            r.random.assign(m, 0);
            r.defence.resize(m);
            r.need.resize(m);
            return;
        }
        r.stale.assign(W, 0);
        for (std::size_t u = 0; u < n; ++u) {
            if (labels_[u] == r.labels[u]) continue;
            r.labels[u] = labels_[u];
            const std::uint64_t* reach = reach_.row(u);
            for (std::size_t w = 0; w < W; ++w) r.stale[w] |= reach[w];
        }
    }

    void measure_from_remembered(std::size_t m, int count) {
        const RememberedChecks& r = remembered_;
        Measurement& meas = meas_;
        meas.count = count;
        meas.infeasible.clear();
        meas.clear_coverage(labels_.size());
        meas.random.assign(r.random.begin(), r.random.end());
        for (std::size_t i = 0; i < m; ++i) {
            if (!r.defended[i]) {
                meas.infeasible.push_back(static_cast<int>(i));
                continue;
            }
            meas.cover(static_cast<int>(i), r.defence[i], r.need[i]);
        }
    }

    bool plain_;               // check every re-check entry (the reference the shortcuts are tested against)
    std::vector<int> labels_;  // the private copy the defence scratch is bound to
    DefenceScratch scratch_;
    Measurement meas_;
    // Who lists each vertex, for the graph it was built from, and per vertex
    // its distinct listed vertices with label >= 2.
    const Graph* listed_for_ = nullptr;
    ReverseAdjacency listers_;
    std::vector<int> cand_count_;
    std::vector<std::uint32_t> dedup_;
    std::uint32_t dedup_stamp_ = 0;
    ReachSets reach_;
    PassBits pass_;
    MoveMemo memo_;
    RememberedChecks remembered_;
    std::vector<int> recheck_, unknown_;
    PairOrder pairs_;
};

SwapSearch::SwapSearch(SwapChecks checks) : impl_(std::make_unique<Impl>(checks)) {}
SwapSearch::~SwapSearch() = default;

int SwapSearch::run(const std::vector<int>& solution, const Graph& neighbors, const Graph& attacks, int tries,
                    std::uint32_t num_alternatives_cutoff) {
    return impl_->run(solution, neighbors, attacks, tries, num_alternatives_cutoff);
}

std::vector<int>& SwapSearch::labels() { return impl_->labels(); }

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
    if (positive_label_sum(solution) > kIntMax) {
        throw std::overflow_error(
            "local_search_swap_first_impr: the sum of the positive labels does not fit a 32-bit integer");
    }
    const int weight = checked_weight(label_sum(solution), "local_search_swap_first_impr");

    SwapSearch search(checks);
    const int best = search.run(solution, neighbors, attacks, tries, num_alternatives_cutoff);
    return {std::move(search.labels()), {best, weight}};
}

}  // namespace quorvel
