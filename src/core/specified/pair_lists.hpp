// How a pass of the swap search lists the pairs of vertices it tries: the
// sizes at which the packing of a pair changes, shared with the memory
// estimate of that pass.
#pragma once

#include <cstdint>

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

}  // namespace quorvel
