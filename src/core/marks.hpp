// Per-vertex marks that are cleared in O(1): a mark is current when it equals
// the stamp, and advancing the stamp forgets every earlier mark.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quorvel {

// Advances `stamp`; on wrap-around the marks are cleared so an old mark can
// never pass for a new one.
inline std::uint32_t next_stamp(std::uint32_t& stamp, std::vector<std::uint32_t>& marks) {
    if (++stamp == 0) {
        std::fill(marks.begin(), marks.end(), 0);
        stamp = 1;
    }
    return stamp;
}

}  // namespace quorvel
