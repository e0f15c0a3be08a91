// The random perturbation of the search: move k units at random.
#pragma once

#include <vector>

namespace quorvel {

// Removes k units drawn without replacement from the unit list (vertex i
// repeated label(i) times), adds k units to vertices drawn uniformly, then
// removes one unit from a vertex drawn uniformly among those with a
// non-zero label.  Draws from the module's generator.
std::vector<int> shaking(const std::vector<int>& solution, int k);

}  // namespace quorvel
