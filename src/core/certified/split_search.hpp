// A large graph searched in parts on threads of their own, then along the
// seams between them.
#pragma once

#include <memory>

#include "adjacency.hpp"
#include "certified/certified_search.hpp"
#include "certified/search_loop.hpp"

namespace quorvel {

// `whole` and `options` in the breadth-first numbering (its start, if any),
// options already checked, `parts` ranges of that numbering of equal size.
CertifiedSearchResult split_search(std::shared_ptr<const CompactGraph> whole, int k,
                                   const CertifiedSearchOptions& options, SearchClock::time_point t0, int parts);

}  // namespace quorvel
