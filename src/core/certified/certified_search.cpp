#include "certified/certified_search.hpp"

#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "certified/renumbering.hpp"
#include "certified/search_loop.hpp"
#include "certified/split_search.hpp"

namespace quorvel {

namespace {

// The arguments refused before anything runs.
void check_arguments(const Graph& neighbors, int k, const CertifiedSearchOptions& options) {
    validate_graph(neighbors);
    const int n = static_cast<int>(neighbors.size());
    if (k < 1 || k > n)
        throw std::invalid_argument("k must be between 1 and the number of vertices (" + std::to_string(n) +
                                    "), got " + std::to_string(k));
    if (!options.start.empty()) validate_labels(options.start, neighbors);
    auto check_seconds = [](const char* name, const std::optional<double>& value) {
        if (value && !(*value >= 0.0))
            throw std::invalid_argument(std::string(name) + " must be a non-negative number of seconds, got " +
                                        std::to_string(*value));
    };
    check_seconds("time_limit", options.time_limit);
    check_seconds("stall_limit", options.stall_limit);
    if (options.iteration_limit && *options.iteration_limit < 0)
        throw std::invalid_argument("iteration_limit must not be negative, got " +
                                    std::to_string(*options.iteration_limit));
    if (!(options.finish_reserve >= 0.0 && std::isfinite(options.finish_reserve)))
        throw std::invalid_argument("finish_reserve must be a finite non-negative number, got " +
                                    std::to_string(options.finish_reserve));
}

}  // namespace

CertifiedSearchResult certified_search(const Graph& neighbors, int k, const CertifiedSearchOptions& options) {
    const SearchClock::time_point t0 = SearchClock::now();
    check_arguments(neighbors, k, options);
    const int n = static_cast<int>(neighbors.size());
    if (n < options.renumber_from)
        return search_loop(std::make_shared<const CompactGraph>(neighbors), k, options, t0, false);
    const Renumbering order(neighbors);
    auto renumbered = std::make_shared<const CompactGraph>(order.compact(neighbors));
    CertifiedSearchOptions inner = options;
    if (!inner.start.empty()) inner.start = order.to_new(inner.start);
    constexpr int parts = 2;
    CertifiedSearchResult result = n >= options.split_from && k <= n / parts
                                       ? split_search(std::move(renumbered), k, inner, t0, parts)
                                       : search_loop(std::move(renumbered), k, inner, t0, true);
    result.labels = order.to_old(result.labels);
    return result;
}

}  // namespace quorvel
