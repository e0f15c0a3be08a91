#include "specified/vns.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "interrupt.hpp"
#include "specified/attacks.hpp"
#include "specified/combinations.hpp"
#include "specified/defence.hpp"
#include "specified/greedy.hpp"
#include "specified/labels.hpp"
#include "specified/random.hpp"
#include "specified/shaking.hpp"
#include "specified/swap_search.hpp"
#include "specified/verification.hpp"

namespace quorvel {

namespace {

// The attack lists of a run.  Every k-subset when there are at most
// take_all_bound of them, else the radius-3 neighbourhood attacks, and when
// those outnumber take_all_bound, the radius-1 ones for the lightweight
// list (otherwise it is sampled from the same full list on its own).  Each
// list longer than its maximum is sampled down, intense first.
class AttackSets {
public:
    AttackSets(const Graph& neighbors, std::uint64_t take_all_bound, std::uint64_t intense_max, std::uint64_t light_max,
               int num_attacks, std::ostream& out) {
        build_full(neighbors, take_all_bound, num_attacks, out);
        const Graph& light_source = light_is_copy_ ? full_intense_ : full_light_;
        const bool cut_intense = full_intense_.size() > intense_max;
        const bool cut_light = light_source.size() > light_max;
        if (cut_intense) sample(full_intense_, intense_max, intense_sample_);
        if (cut_light) sample(light_source, light_max, light_sample_);
        intense_ = cut_intense ? &intense_sample_ : &full_intense_;
        light_ = cut_light ? &light_sample_ : &light_source;
    }
    AttackSets(const AttackSets&) = delete;
    AttackSets& operator=(const AttackSets&) = delete;

    const Graph& intense() const { return *intense_; }
    const Graph& light() const { return *light_; }

private:
    void build_full(const Graph& neighbors, std::uint64_t take_all_bound, int num_attacks, std::ostream& out) {
        const int n = static_cast<int>(neighbors.size());
        if (take_all_bound >= calc_num_combinations(n, num_attacks)) {
            std::vector<int> vertices(static_cast<std::size_t>(n));
            for (int v = 0; v < n; ++v) vertices[v] = v;
            full_intense_ = generate_combinations_new(vertices, num_attacks);
            return;
        }
        full_intense_ = make_attacks_Ns(n, num_attacks, neighbors, 3, out);
        if (take_all_bound < static_cast<std::uint64_t>(full_intense_.size())) {
            full_light_ = make_attacks_Ns(n, num_attacks, neighbors, 1, out);
            light_is_copy_ = false;
        }
    }

    static void sample(const Graph& from, std::uint64_t max, Graph& into) {
        into.reserve(static_cast<std::size_t>(max));
        selection_sample(global_random_generator, static_cast<std::int64_t>(from.size()),
                         static_cast<std::int64_t>(max),
                         [&](std::int64_t pos) { into.push_back(from[static_cast<std::size_t>(pos)]); });
    }

    Graph full_intense_, full_light_, intense_sample_, light_sample_;
    bool light_is_copy_ = true;
    const Graph* intense_ = nullptr;
    const Graph* light_ = nullptr;
};

// The check of a labelling against the intense list, through one scratch
// bound to a private copy of the labels for the whole run.
class IntenseCheck {
public:
    IntenseCheck(const Graph& intense, const Graph& neighbors, int tries, std::uint32_t cutoff)
        : intense_(intense), neighbors_(neighbors), tries_(tries), cutoff_(cutoff) {}

    // The undefended count with `exact`; without, only whether it is 0 is
    // right: after the first undefended attack the rest run only for their
    // draws.
    int count(const std::vector<int>& labels, bool exact) {
        if (intense_.empty()) return 0;
        probe_ = labels;
        if (verify_.labels == nullptr) {
            defence_prepare(verify_, probe_, neighbors_, tries_, cutoff_);
        } else {
            defence_labels_changed(verify_);
        }
        if (exact) return count_undefended(verify_, intense_);
        int c = 0;
        for (const std::vector<int>& attack : intense_) {
            if (c == 0) {
                if (!defend(verify_, attack)) c = 1;
            } else if (defence_draws(verify_, attack.data(), attack.size())) {
                defend(verify_, attack);
            }
        }
        return c;
    }

private:
    const Graph& intense_;
    const Graph& neighbors_;
    int tries_;
    std::uint32_t cutoff_;
    std::vector<int> probe_;
    DefenceScratch verify_;
};

bool all_zero(const std::vector<int>& labels) {
    return std::all_of(labels.begin(), labels.end(), [](int x) { return x == 0; });
}

}  // namespace

VnsResult vns(const Graph& neighbors, std::uint64_t comb_take_all_bound, std::uint64_t comb_intense_max,
              std::uint64_t comb_lightweight_max, int num_attacks, int time_limit, int iter_limit, int k_min, int k_max,
              float move_prob, int tries, std::uint32_t num_alternatives_cutoff, bool verbose, std::ostream& out) {
    // One function on purpose: the order of its checks, draws and printed
    // lines is the driver's fixed sequence, and its counters and breaks run
    // across both loops.
    using clock = std::chrono::steady_clock;
    const clock::time_point t0 = clock::now();
    auto elapsed = [t0] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - t0).count();
        return static_cast<double>(ms) / 1000.0;
    };
    if (k_min < 0) {
        throw std::invalid_argument("vns: k_min must not be negative, got " + std::to_string(k_min));
    }

    const AttackSets attacks(neighbors, comb_take_all_bound, comb_intense_max, comb_lightweight_max, num_attacks, out);
    auto [current, weight] = greedy_uncovered(neighbors, num_attacks);
    IntenseCheck intense(attacks.intense(), neighbors, tries, num_alternatives_cutoff);
    int count = intense.count(current, true);
    if (verbose) out << "Initial solution fitness: " << count << ' ' << weight << std::endl;

    SwapSearch search;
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
        // One pass: shaking sizes k = k_min, k_min + 1, ... until a step is kept.
        for (std::int64_t k = k_min;;) {
            const double now = elapsed();
            if (now > time_limit || counter > iter_cap) break;
            // Shaking needs a unit to remove when it adds none.
            if (k == 0 && all_zero(current)) break;

            const std::vector<int> shaken = shaking(current, static_cast<int>(k));
            const int new_count = search.run(shaken, neighbors, attacks.light(), tries, num_alternatives_cutoff);
            std::vector<int>& found = search.labels();
            const int new_weight = checked_weight(label_sum(found), "vns");
            if (verbose) {
                out << now << "s iter: " << counter << " k: " << k << " fit: " << count << ' ' << weight
                    << " new_fit: " << new_count << ' ' << new_weight << std::endl;
            }

            // A better step, or an equal one with probability move_prob, is
            // kept when the intense list finds nothing undefended.
            const bool improvement = new_count < count || (new_count == count && new_weight < weight);
            bool try_it = improvement;
            if (!improvement && new_count == count && new_weight == weight) {
                try_it = move_prob > unit_float(global_random_generator);
            }
            if (try_it) {
                const int c = intense.count(found, verbose);
                if (verbose) out << "after test: " << c << std::endl;
                if (c == 0) {
                    current.swap(found);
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
