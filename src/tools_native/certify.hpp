// Exact certificate that a labelling defends every attack of a given size,
// and the repair/tighten steps built on it.
#pragma once

#include <cstdint>
#include <vector>

namespace quorvel_tools {

using Graph = std::vector<std::vector<int>>;

}  // namespace quorvel_tools
