#include "certified/certified_search.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "certified/construction.hpp"
#include "certified/renumbering.hpp"
#include "certified/search_loop.hpp"
#include "certified/split_search.hpp"
#include "certified/team_search.hpp"
#include "interrupt.hpp"
#include "specified/greedy.hpp"

namespace quorvel {

namespace {

// The arguments refused before anything runs.
void check_arguments(const Graph& neighbors, int k, const CertifiedSearchOptions& options) {
    validate_graph(neighbors);
    const int n = static_cast<int>(neighbors.size());
    if (k < 1 || k > n)
        throw std::invalid_argument("k must be between 1 and the number of vertices (" + std::to_string(n) + "), got " +
                                    std::to_string(k));
    if (!options.start.empty()) validate_labels(options.start, neighbors);
    auto check_seconds = [](const char* name, const std::optional<double>& value) {
        if (value && !(*value >= 0.0))
            throw std::invalid_argument(std::string(name) + " must be a non-negative number of seconds, got " +
                                        std::to_string(*value));
    };
    check_seconds("time_limit", options.time_limit);
    check_seconds("stall", options.stall);
    if (options.iter_limit && *options.iter_limit < 0)
        throw std::invalid_argument("iter_limit must not be negative, got " + std::to_string(*options.iter_limit));
    if (!(options.finish_reserve >= 0.0 && std::isfinite(options.finish_reserve)))
        throw std::invalid_argument("finish_reserve must be a finite non-negative number, got " +
                                    std::to_string(options.finish_reserve));
    if (options.threads < 1)
        throw std::invalid_argument("threads must be at least 1, got " + std::to_string(options.threads));
}

// Without a caller's start the search starts from the greedy labelling by
// newly covered vertices, which it repairs and tightens: that start is the
// labelling greedy -> repair -> tighten gives (in the search's numbering).
// A Ctrl-C during the greedy leaves no start; the search then returns its
// certified cover at once.
bool add_start(const Graph& neighbors, int k, CertifiedSearchOptions& options) {
    if (!options.start.empty()) return false;
    try {
        options.start = greedy_uncovered(neighbors, k).first;
        return false;
    } catch (const interrupted&) {
        options.iter_limit = 0;
        return true;
    }
}

CertifiedSearchResult interrupted_at_start(CertifiedSearchResult r) {
    r.interrupted = true;
    r.stop_reason = StopReason::interrupted;
    return r;
}

// How many parts a renumbered graph is searched in: one per thread, each of
// at least half `split_from` vertices and room for an attack.
int parts_of(int n, int k, const CertifiedSearchOptions& options) {
    if (n < options.split_from || options.threads < 2) return 1;
    int parts = options.threads;
    const int smallest = std::max(1, options.split_from / 2);
    parts = std::min(parts, std::max(1, n / smallest));
    while (parts > 1 && k > n / parts) --parts;
    return parts;
}

}  // namespace

CertifiedSearchResult certified_search(const Graph& neighbors, int k, const CertifiedSearchOptions& options) {
    const SearchClock::time_point t0 = SearchClock::now();
    check_arguments(neighbors, k, options);
    const int n = static_cast<int>(neighbors.size());
    CertifiedSearchOptions inner = options;
    if (n < options.renumber_from) {
        const bool stopped = add_start(neighbors, k, inner);
        auto graph = std::make_shared<const CompactGraph>(neighbors);
        const int members = std::min(options.threads, n);
        CertifiedSearchResult result =
            members < 2
                ? search_loop(std::move(graph), k, inner, t0, false)
                : team_search(
                      std::move(graph), k, inner, t0,
                      breadth_first_order(
                          n, [&](int v) -> const std::vector<int>& { return neighbors[static_cast<std::size_t>(v)]; }),
                      members);
        return stopped ? interrupted_at_start(std::move(result)) : result;
    }
    // On a large graph the module's greedy alone takes about as long as
    // the rest of the start (its heaps over the caller's numbering miss the
    // cache at every step), so the start is its choice by newly covered
    // vertices in linear time over the renumbered rows, ties broken along
    // that numbering, then repaired and tightened alike.
    const Renumbering order(neighbors);
    auto renumbered = std::make_shared<const CompactGraph>(order.compact(neighbors));
    if (inner.start.empty()) {
        inner.start = greedy_newly_covered(*renumbered, k);
    } else {
        inner.start = order.to_new(inner.start);
    }
    const int parts = parts_of(n, k, options);
    CertifiedSearchResult result = parts >= 2 ? split_search(std::move(renumbered), k, inner, t0, parts)
                                              : search_loop(std::move(renumbered), k, inner, t0, true);
    result.labels = order.to_old(result.labels);
    return result;
}

}  // namespace quorvel
