// The random generator of the searches in quorvel_tools: its own state,
// seeded by the caller, never the module's global generator.  Draws are
// written out (no <random> distributions, whose algorithms differ between
// standard libraries) so a seed means the same run everywhere.
#pragma once

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace quorvel {

class Generator {
public:
    explicit Generator(std::uint64_t seed) : engine_(seed) {}

    // Uniform in [0, n), n >= 1, by rejecting the short last block.
    std::uint64_t below(std::uint64_t n) {
        for (;;) {
            const std::uint64_t r = engine_();
            // The threshold 2**64 mod n is below n: only a draw below n needs it.
            if (r >= n || r >= (0 - n) % n) return r % n;
        }
    }

    // True with probability numerator / denominator.
    bool chance(std::uint64_t numerator, std::uint64_t denominator) { return below(denominator) < numerator; }

    template <class T>
    void shuffle(std::vector<T>& v) {
        for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[static_cast<std::size_t>(below(i))]);
    }

private:
    std::mt19937_64 engine_;
};

}  // namespace quorvel
