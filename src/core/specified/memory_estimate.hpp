// What a run of vns holds in memory, known before it starts: its attack
// lists (counted by the walk that builds them, or estimated from a
// fixed-seed sample of it on large graphs), what building them takes on top,
// and the working storage of the search.
#pragma once

#include <cstdint>

#include "graph.hpp"

namespace quorvel {

// Counts past 2^64 - 1 stay there, and so do the bytes.
struct VnsMemoryEstimate {
    bool take_all = false;                 // every k-subset is an attack
    bool exact = false;                    // the attack counts are exact, not estimated
    std::uint64_t intense = 0;             // attacks of the first list
    std::uint64_t light = 0;               // attacks of the radius-1 list when one is built, else 0
    std::uint64_t attack_bytes = 0;        // one attack held in a list
    std::uint64_t flat_attack_bytes = 0;   // and while its list is built: its flat copy, hash and place in the order
    std::uint64_t full_lists_bytes = 0;    // the lists as built, before sampling
    std::uint64_t samples_bytes = 0;       // the samples drawn from them
    std::uint64_t construction_bytes = 0;  // what building the lists takes on top, freed before the search
    std::uint64_t search_bytes = 0;        // the graph's copy, the checks' scratch, the swap search's pair lists
    std::uint64_t pairs_bytes = 0;         // of which the pair lists
    std::uint64_t peak_bytes = 0;          // the sum of the groups above, a bound on the most held at once
};

// The estimate for vns(neighbors, take_all_bound, intense_max, lightweight_max,
// num_attacks = k, ...).
VnsMemoryEstimate estimate_vns_memory(const Graph& neighbors, int k, std::uint64_t take_all_bound,
                                      std::uint64_t intense_max, std::uint64_t lightweight_max);

}  // namespace quorvel
