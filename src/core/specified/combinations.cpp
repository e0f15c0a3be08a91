#include "specified/combinations.hpp"

#include "interrupt.hpp"

namespace quorvel {

std::uint64_t calc_num_combinations(int n, int k) {
    if (k <= 0) return 1;
    std::uint64_t r = 1;
    InterruptPoller poll;  // k can be 2^31 - 1: seconds of divisions
    for (int i = 1; i <= k; ++i) {
        poll.tick();
        // n - i + 1 wraps in 32 bits, then widens with its sign.
        const auto factor32 =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(n) - i + 1));
        r *= static_cast<std::uint64_t>(static_cast<std::int64_t>(factor32));
        r /= static_cast<std::uint64_t>(i);
        if (r == 0) break;  // stays 0 whatever follows
    }
    return r;
}

}  // namespace quorvel
