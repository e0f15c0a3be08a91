// The trajectories of searches run side by side or one after another,
// joined into the one a caller sees: (seconds, weight) at each improvement.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "certified/certified_search.hpp"

namespace quorvel {

using Trajectory = std::vector<std::pair<double, std::int64_t>>;

// The whole's weight after each improvement of a part, from the moment every
// part has a labelling (each part's own list descends in time).
Trajectory whole_trajectory(const std::vector<CertifiedSearchResult>& parts);

// `earlier` followed by the steps of `later` that are lighter than all
// before them.
Trajectory followed_by(Trajectory earlier, const Trajectory& later);

}  // namespace quorvel
