// The process-wide random generator and the exact draw procedures built on it.
//
// Every draw is written out here instead of taken from <random>/<algorithm>
// so that results do not depend on which standard library compiled the
// module: the procedures reproduce GCC's libstdc++ draw for draw (the C++
// tests compare them against it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "interrupt.hpp"
#include "specified/uint128.hpp"

namespace quorvel {

// The 32-bit Mersenne twister, output for output and state for state the
// engine std::mt19937 (seeding, the in-place regeneration of its 624 words,
// the position within them).  The swap search's shuffles draw millions of
// outputs per step; this one regenerates the words in loops the compiler
// vectorises and tempers a whole block at once, so a draw is a load.
class Mt19937 {
public:
    using result_type = std::uint32_t;
    static constexpr std::size_t state_size = 624;
    static constexpr result_type default_seed = 5489u;

    explicit Mt19937(result_type value = default_seed) { seed(value); }

    void seed(result_type value) {
        x_[0] = value;
        for (std::size_t i = 1; i < state_size; ++i)
            x_[i] = 1812433253u * (x_[i - 1] ^ (x_[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
        p_ = state_size;
    }

    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xffffffffu; }

    result_type operator()() {
        if (p_ >= state_size) regenerate();
        return out_[p_++];
    }

    friend bool operator==(const Mt19937& a, const Mt19937& b) {
        if (a.p_ != b.p_) return false;
        for (std::size_t i = 0; i < state_size; ++i)
            if (a.x_[i] != b.x_[i]) return false;
        return true;
    }
    friend bool operator!=(const Mt19937& a, const Mt19937& b) { return !(a == b); }

    // The library engine's text form: the words, then the position.
    std::string state_text() const {
        std::ostringstream out;
        for (std::size_t i = 0; i < state_size; ++i) out << x_[i] << ' ';
        out << p_;
        return out.str();
    }
    friend bool operator==(const Mt19937& a, const std::mt19937& b) {
        std::ostringstream out;
        out << b;
        return a.state_text() == out.str();
    }

private:
    void regenerate() {
        constexpr std::uint32_t upper = 0x80000000u, lower = 0x7fffffffu, matrix = 0x9908b0dfu;
        constexpr std::size_t n = state_size, m = 397;
        std::uint32_t* x = x_;
        for (std::size_t k = 0; k < n - m; ++k) {
            const std::uint32_t y = (x[k] & upper) | (x[k + 1] & lower);
            x[k] = x[k + m] ^ (y >> 1) ^ ((0u - (y & 1u)) & matrix);
        }
        for (std::size_t k = n - m; k < n - 1; ++k) {
            const std::uint32_t y = (x[k] & upper) | (x[k + 1] & lower);
            x[k] = x[k - (n - m)] ^ (y >> 1) ^ ((0u - (y & 1u)) & matrix);
        }
        const std::uint32_t y = (x[n - 1] & upper) | (x[0] & lower);
        x[n - 1] = x[m - 1] ^ (y >> 1) ^ ((0u - (y & 1u)) & matrix);
        for (std::size_t k = 0; k < n; ++k) {
            std::uint32_t z = x[k];
            z ^= z >> 11;
            z ^= (z << 7) & 0x9d2c5680u;
            z ^= (z << 15) & 0xefc60000u;
            z ^= z >> 18;
            out_[k] = z;
        }
        p_ = 0;
    }

    std::uint32_t x_[state_size];
    std::uint32_t out_[state_size];
    std::size_t p_;
};

// Seeded with 123 when the library loads; never reseeded.
extern Mt19937 global_random_generator;

// Uniform in [0, m) from a 32-bit engine, m > 0: Lemire's multiply-and-reject.
template <class G>
std::uint32_t below_32(G& g, std::uint32_t m) {
    std::uint64_t product = static_cast<std::uint64_t>(g()) * m;
    std::uint32_t low = static_cast<std::uint32_t>(product);
    if (low < m) {
        const std::uint32_t threshold = static_cast<std::uint32_t>(-m) % m;
        while (low < threshold) {
            product = static_cast<std::uint64_t>(g()) * m;
            low = static_cast<std::uint32_t>(product);
        }
    }
    return static_cast<std::uint32_t>(product >> 32);
}

// Uniform offset in [0, range] (closed), as uniform_int_distribution draws it
// from a 32-bit engine: below_32 below 2^32 values, the raw output at exactly
// 2^32, and an upper/lower composition above.
template <class G>
std::uint64_t uniform_offset(G& g, std::uint64_t range) {
    constexpr std::uint64_t engine_range = 0xffffffffULL;
    if (range < engine_range) return below_32(g, static_cast<std::uint32_t>(range + 1));
    if (range == engine_range) return g();
    std::uint64_t r, t;
    do {
        t = (engine_range + 1) * uniform_offset(g, range / (engine_range + 1));
        r = t + static_cast<std::uint64_t>(g());
    } while (r > range || r < t);
    return r;
}

template <class G>
std::int32_t uniform_int32(G& g, std::int32_t a, std::int32_t b) {
    const std::uint32_t range = static_cast<std::uint32_t>(b) - static_cast<std::uint32_t>(a);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) +
                                     static_cast<std::uint32_t>(uniform_offset(g, range)));
}

template <class G>
std::int64_t uniform_int64(G& g, std::int64_t a, std::int64_t b) {
    const std::uint64_t range = static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + uniform_offset(g, range));
}

template <class G>
std::uint64_t uniform_uint64(G& g, std::uint64_t a, std::uint64_t b) {
    return a + uniform_offset(g, b - a);
}

// Selection sampling of m out of W entries in order, as std::sample makes it
// for a forward range with 64-bit signed sizes: choose(i) is called for every
// chosen position i, in increasing order.
template <class G, class Choose>
void selection_sample(G& g, std::int64_t W, std::int64_t m, Choose&& choose) {
    if (W <= 0 || m <= 0) return;
    if (m > W) m = W;
    std::int64_t remaining = W;
    std::int64_t pos = 0;
    InterruptPoller poll;  // W can be billions (units of huge labels)
    const std::uint64_t engine_range = 0xffffffffULL;
    if (engine_range / static_cast<std::uint64_t>(W) >= static_cast<std::uint64_t>(W)) {
        while (m != 0 && remaining >= 2) {
            poll.tick();
            const std::int64_t b1 = remaining - 1;
            const std::int64_t x = uniform_int64(g, 0, remaining * b1 - 1);
            const std::int64_t first = x / b1, second = x % b1;
            --remaining;
            if (first < m) {
                choose(pos);
                --m;
            }
            ++pos;
            if (m == 0) break;
            --remaining;
            if (second < m) {
                choose(pos);
                --m;
            }
            ++pos;
        }
    }
    for (; m != 0; ++pos) {
        poll.tick();
        if (uniform_int64(g, 0, --remaining) < m) {
            choose(pos);
            --m;
        }
    }
}

// std::shuffle with a 32-bit engine: two positions per draw while P*P fits.
template <class T, class G>
void shuffle_like_libstdcxx(std::vector<T>& v, G& g) {
    const std::uint64_t P = v.size();
    if (P == 0) return;
    const std::uint64_t engine_range = 0xffffffffULL;
    if (engine_range / P >= P) {
        std::uint64_t i = 1;
        if (P % 2 == 0) {
            std::swap(v[i], v[uniform_uint64(g, 0, 1)]);
            ++i;
        }
        while (i != P) {
            // b0 * b1 <= P * P fits 32 bits here, and so does the division.
            const std::uint64_t b0 = i + 1;
            const std::uint32_t b1 = static_cast<std::uint32_t>(i + 2);
            const std::uint32_t x = static_cast<std::uint32_t>(uniform_uint64(g, 0, b0 * b1 - 1));
            std::swap(v[i], v[x / b1]);
            ++i;
            std::swap(v[i], v[x % b1]);
            ++i;
        }
        return;
    }
    for (std::uint64_t i = 1; i != P; ++i) std::swap(v[i], v[uniform_uint64(g, 0, i)]);
}

// Reciprocals for the paired draws of a shuffle of `size` entries: the
// draw at position i splits x by i + 2, and x / (i + 2) is the high word of
// x * inverse[i / 2] for every 32-bit x (x % (i + 2) follows), a
// multiplication instead of a division.  Built once per size.
struct ShufflePlan {
    std::uint64_t size = 0;
    std::vector<std::uint64_t> inverse;

    void prepare(std::uint64_t P) {
        if (size == P && !inverse.empty()) return;
        size = P;
        inverse.assign(static_cast<std::size_t>(P / 2 + 1), 0);
        // The paired draws start at 1 when P is odd and at 2 when it is even.
        for (std::uint64_t i = 2 - P % 2; i < P; i += 2) inverse[i / 2] = ~std::uint64_t{0} / (i + 2) + 1;
    }
};

// The same shuffle (same draws, same swaps) with the divisions of the
// paired draws taken from `plan`.
template <class T, class G>
void shuffle_like_libstdcxx(std::vector<T>& v, G& g, ShufflePlan& plan) {
    const std::uint64_t P = v.size();
    const std::uint64_t engine_range = 0xffffffffULL;
    if (P < 2 || engine_range / P < P) {
        shuffle_like_libstdcxx(v, g);
        return;
    }
    plan.prepare(P);
    std::uint64_t i = 1;
    if (P % 2 == 0) {
        std::swap(v[i], v[uniform_uint64(g, 0, 1)]);
        ++i;
    }
    const std::uint64_t* inverse = plan.inverse.data();
    while (i != P) {
        // uniform_offset over [0, (i + 1) (i + 2) - 1], which fits 32 bits.
        const std::uint32_t b1 = static_cast<std::uint32_t>(i + 2);
        const std::uint32_t m = static_cast<std::uint32_t>(i + 1) * b1;
        const std::uint32_t x = below_32(g, m);
        const std::uint32_t q = static_cast<std::uint32_t>((static_cast<uint128>(inverse[i / 2]) * x) >> 64);
        std::swap(v[i], v[q]);
        ++i;
        std::swap(v[i], v[x - q * b1]);
        ++i;
    }
}

// A 32-bit output mapped to [0, 1) in single precision (the sideways-move draw).
template <class G>
float unit_float(G& g) {
    float r = static_cast<float>(g()) * 2.3283064365386963e-10f;  // 2^-32
    if (r >= 1.0f) r = 0.99999994f;
    return r;
}

}  // namespace quorvel
