// How a pass of the swap search lists the pairs of vertices it tries, and
// the sizes at which the packing of a pair changes, which the memory
// estimate of that pass reads too.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "interrupt.hpp"
#include "specified/random.hpp"

namespace quorvel {

// Up to this many vertices a pair packs into 16 bits (a << 8 | b), up to
// the second into 32 bits (a << 16 | b); above, it is a pair of ints.
constexpr int pairs16_max_vertices = 256;
constexpr int pairs32_max_vertices = 65536;

// A shuffle of fewer entries than this takes its paired draws from a table
// of reciprocals (ShufflePlan): the largest size whose square stays below
// the engine's range, where the library draws two positions at once.
constexpr std::uint64_t shuffle_plan_below = 65536;
static_assert(0xffffffffULL / (shuffle_plan_below - 1) >= shuffle_plan_below - 1 &&
                  0xffffffffULL / shuffle_plan_below < shuffle_plan_below,
              "the table's sizes are those of the paired draws");

// The pairs (a, b), a > b, of a pass in shuffled order, packed
// (a << 8 | b, a << 16 | b) while the vertices fit, so the shuffle moves
// fewer bytes; `order*` holds the unshuffled list, copied at the start of
// every pass.
class PairOrder {
public:
    // Calls try_pair(a, b) in the order of this pass's shuffle until it
    // returns true.
    template <class TryPair>
    void visit(int n, InterruptPoller& poll, TryPair&& try_pair) {
        if (n <= pairs16_max_vertices) {
            visit_packed(n, poll, order16_, pairs16_, 8, try_pair);
        } else if (n <= pairs32_max_vertices) {
            visit_packed(n, poll, order32_, pairs32_, 16, try_pair);
        } else {
            const std::uint64_t pair_count = count(n);
            pairs_.clear();
            pairs_.reserve(static_cast<std::size_t>(pair_count));
            for (int a = 1; a < n; ++a) {
                for (int b = 0; b < a; ++b) pairs_.emplace_back(a, b);
                poll.tick(static_cast<std::uint32_t>(a));
            }
            shuffle_like_libstdcxx(pairs_, global_random_generator);
            for (const auto& [a, b] : pairs_)
                if (try_pair(a, b)) break;
        }
    }

private:
    static std::uint64_t count(int n) { return static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n - 1) / 2; }

    // The unshuffled order: a = 1..n-1, then b = 0..a-1.
    template <class T, class TryPair>
    void visit_packed(int n, InterruptPoller& poll, std::vector<T>& order, std::vector<T>& list, int shift,
                      TryPair& try_pair) {
        const std::uint64_t pair_count = count(n);
        if (order_n_ != n) {
            order.clear();
            order.reserve(static_cast<std::size_t>(pair_count));
            for (int a = 1; a < n; ++a)
                for (int b = 0; b < a; ++b)
                    order.push_back(
                        static_cast<T>(static_cast<std::uint32_t>(a) << shift | static_cast<std::uint32_t>(b)));
            order_n_ = n;
        }
        poll.tick(static_cast<std::uint32_t>(pair_count));
        list = order;
        shuffle_like_libstdcxx(list, global_random_generator, plan_);
        const unsigned low = (1u << shift) - 1;
        for (const T p : list)
            if (try_pair(static_cast<int>(p >> shift), static_cast<int>(p & low))) break;
    }

    std::vector<std::pair<int, int>> pairs_;
    std::vector<std::uint16_t> pairs16_, order16_;
    std::vector<std::uint32_t> pairs32_, order32_;
    int order_n_ = -1;
    ShufflePlan plan_;
};

}  // namespace quorvel
