// One search over a compact graph, the move loop behind certified_search:
// on the whole graph, on a part of a split search, or along its seam.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "adjacency.hpp"
#include "certified/certified_search.hpp"

namespace quorvel {

using SearchClock = std::chrono::steady_clock;

inline double seconds_since(SearchClock::time_point t0) {
    return std::chrono::duration<double>(SearchClock::now() - t0).count();
}

// What one part of a split search tells the thread that watches it.  Each
// part writes only its own slot, on a cache line of its own.
struct alignas(64) PartSlot {
    std::atomic<std::int64_t> best{-1};  // -1 until the part has a labelling
    std::atomic<std::int64_t> iterations{0};
    // When the part will stop for its time limit, once its start is done.
    std::atomic<double> deadline{std::numeric_limits<double>::infinity()};
};

// Where a part of a split search stands in the whole: its slot, and how to
// turn the duration of its start into that of a start of the whole graph
// for `finish_reserve`: the time before the parts began, less the whole
// graph's cover (the caller's finishing has nothing like it), then the
// parts' own work as if done one after another.
struct PartOf {
    PartSlot* slot = nullptr;
    double before_parts = 0.0;  // seconds
    double cover = 0.0;         // seconds of it
    double parts = 1.0;
};

// A search of a whole graph confined to a band of it (the seam of a split
// search): it starts from a certified labelling as it is, tightens and
// walks the band's vertices only, and stops at `deadline` (seconds since
// the call began) when there is a time limit.
struct Band {
    const std::vector<int>* vertices = nullptr;
    double deadline = 0.0;
};

class Team;

// A search that is member `member` of a team search (team_search.hpp): it
// draws its vertices from the team's ranges and meets the others every
// `team->round()` iterations.
struct Seat {
    Team* team = nullptr;
    int member = 0;
};

// The search of `g` with options `o` (already checked), its time counted
// from `t0`, when the caller's call began: time spent preparing the graph
// counts against the limits.  With `walk`, each iteration's vertex lies a
// few numbers after the last one instead of anywhere: on a graph in
// breadth-first order the iterations then sweep it region by region and find
// most of what they touch in cache.
CertifiedSearchResult search_loop(std::shared_ptr<const CompactGraph> g, int k, const CertifiedSearchOptions& o,
                                  SearchClock::time_point t0, bool walk, PartOf part = {}, Band band = {},
                                  Seat seat = {});

}  // namespace quorvel
