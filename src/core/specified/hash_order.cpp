#include "specified/hash_order.hpp"

#include <algorithm>
#include <unordered_set>

#include "specified/uint128.hpp"

namespace quorvel {

std::size_t hash_bucket_count_for(std::size_t n) {
    // Small hints come from the library's fixed table; larger ones are read
    // off the library itself (cached: attacks of one length repeat).
    static const unsigned char small[] = {2, 2, 2, 3, 5, 5, 7, 7, 11, 11, 11, 11, 13, 13};
    if (n < sizeof(small)) return n == 0 ? 2 : small[n];
    static std::size_t cached_n = 0, cached_count = 0;
    if (n != cached_n) {
        std::unordered_set<int> probe;
        probe.reserve(n);
        cached_count = probe.bucket_count();
        cached_n = n;
    }
    return cached_count;
}

std::size_t hash_growth_bucket_count(std::size_t size) {
    if (size <= 13) return 13;
    // counts[s]: bucket count of a grown set holding s elements, read off the
    // library's rehash policy and extended on demand.
    static std::vector<std::size_t> counts;
    if (counts.size() <= size) {
        const std::size_t target = std::max(size + 1, counts.size() * 2);
        std::unordered_set<int> probe;
        counts.assign(1, probe.bucket_count());
        for (std::size_t i = 1; i < target; ++i) {
            probe.insert(static_cast<int>(i));
            counts.push_back(probe.bucket_count());
        }
    }
    return counts[size];
}

void hash_place_order(std::vector<int>& items, std::size_t buckets, std::vector<std::size_t>& scratch) {
    const std::size_t m = items.size();
    if (m < 2) return;
    if (m <= 16) {
        // Small sets (the common case): quadratic, allocation-free.
        scratch.resize(m);
        for (std::size_t i = 0; i < m; ++i) {
            std::size_t first = i;
            const std::size_t b = int_bucket(items[i], buckets);
            for (std::size_t j = 0; j < i; ++j)
                if (int_bucket(items[j], buckets) == b) {
                    first = scratch[j];
                    break;
                }
            scratch[i] = first;
        }
        // Chain: buckets by their first placement, newest first; inside a
        // bucket, newest first.  Insertion sort on (first, index) descending.
        int tmp_items[16];
        std::size_t tmp_first[16], tmp_index[16];
        std::size_t len = 0;
        for (std::size_t i = 0; i < m; ++i) {
            std::size_t p = len;
            while (p > 0 &&
                   (tmp_first[p - 1] < scratch[i] || (tmp_first[p - 1] == scratch[i] && tmp_index[p - 1] < i))) {
                tmp_items[p] = tmp_items[p - 1];
                tmp_first[p] = tmp_first[p - 1];
                tmp_index[p] = tmp_index[p - 1];
                --p;
            }
            tmp_items[p] = items[i];
            tmp_first[p] = scratch[i];
            tmp_index[p] = i;
            ++len;
        }
        for (std::size_t i = 0; i < m; ++i) items[i] = tmp_items[i];
        return;
    }
    std::vector<std::size_t> idx(m);
    for (std::size_t i = 0; i < m; ++i) idx[i] = i;
    std::sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
        const std::size_t ba = int_bucket(items[a], buckets), bb = int_bucket(items[b], buckets);
        return ba != bb ? ba < bb : a < b;
    });
    scratch.assign(m, 0);  // first placement index of each element's bucket
    for (std::size_t k = 0; k < m; ++k) {
        const bool starts = k == 0 || int_bucket(items[idx[k]], buckets) != int_bucket(items[idx[k - 1]], buckets);
        scratch[idx[k]] = starts ? idx[k] : scratch[idx[k - 1]];
    }
    std::sort(idx.begin(), idx.end(),
              [&](std::size_t a, std::size_t b) { return scratch[a] != scratch[b] ? scratch[a] > scratch[b] : a > b; });
    std::vector<int> out(m);
    for (std::size_t i = 0; i < m; ++i) out[i] = items[idx[i]];
    items.swap(out);
}

void hash_order_grown(std::vector<int>& items, std::vector<std::size_t>& scratch) {
    const std::size_t m = items.size();
    if (m <= 13) {
        hash_place_order(items, 13, scratch);
        return;
    }
    // The chain is always the placement of some sequence under the current
    // bucket count; a rehash makes the current chain the new sequence.
    std::vector<int> seq;
    seq.reserve(m);
    std::size_t buckets = 13;
    for (std::size_t i = 0; i < m; ++i) {
        const std::size_t want = hash_growth_bucket_count(i + 1);
        if (want != buckets) {
            hash_place_order(seq, buckets, scratch);
            buckets = want;
        }
        seq.push_back(items[i]);
    }
    hash_place_order(seq, buckets, scratch);
    items.swap(seq);
}

namespace {

// h % d for a fixed d, by a multiplication with floor(2^64 / d): the
// estimate is the quotient or one below it.
struct Modulus {
    std::uint64_t d, inverse;
    explicit Modulus(std::uint64_t divisor) : d(divisor), inverse(~std::uint64_t{0} / divisor) {}
    std::uint64_t of(std::uint64_t h) const {
        const auto q = static_cast<std::uint64_t>((static_cast<uint128>(h) * inverse) >> 64);
        std::uint64_t r = h - q * d;
        while (r >= d) r -= d;
        return r;
    }
};

// Working storage of hash_chain_order.
struct ChainScratch {
    std::vector<std::int32_t> head;  // per bucket: its newest element so far, or -1
    std::vector<std::int32_t> next;  // per element: the one placed before it in its bucket, or -1
    std::vector<std::uint32_t> bucket, out;
    std::vector<std::uint64_t> out_hash;
};

// Places `seq` (positions, in feeding order, with their hash values
// alongside in `hash`) into `buckets` empty buckets and writes the resulting
// chain back into both.  A bucket's elements come newest first, and buckets
// by their first element, newest first: each bucket is a list threaded
// through `next`, read out when the walk back reaches its first element.
// The bucket table is far larger than the caches, so its lines are fetched
// ahead of use.
void place_chain(std::vector<std::uint32_t>& seq, std::vector<std::uint64_t>& hash, std::size_t buckets,
                 ChainScratch& w) {
    constexpr std::size_t kAhead = 16;
    const std::size_t m = seq.size();
    if (w.head.size() < buckets) w.head.resize(buckets, -1);
    w.bucket.resize(m);
    w.next.resize(m);
    const Modulus mod(buckets);
    for (std::size_t i = 0; i < m; ++i) w.bucket[i] = static_cast<std::uint32_t>(mod.of(hash[i]));
    std::int32_t* head = w.head.data();
    for (std::size_t i = 0; i < m; ++i) {
        if (i + kAhead < m) __builtin_prefetch(head + w.bucket[i + kAhead], 1);
        std::int32_t& h = head[w.bucket[i]];
        w.next[i] = h;
        h = static_cast<std::int32_t>(i);
    }
    w.out.resize(m);
    w.out_hash.resize(m);
    std::size_t to = 0;
    for (std::size_t i = m; i-- > 0;) {
        if (i >= kAhead) __builtin_prefetch(head + w.bucket[i - kAhead], 1);
        if (w.next[i] >= 0) continue;  // not its bucket's first element
        std::int32_t& h = head[w.bucket[i]];
        for (std::int32_t e = h; e >= 0; e = w.next[static_cast<std::size_t>(e)]) {
            w.out[to] = seq[static_cast<std::size_t>(e)];
            w.out_hash[to] = hash[static_cast<std::size_t>(e)];
            ++to;
        }
        h = -1;
    }
    seq.swap(w.out);
    hash.swap(w.out_hash);
}

}  // namespace

std::vector<std::uint32_t> hash_chain_order(const std::vector<std::uint64_t>& hashes) {
    // The same policy object the container consults before each insertion
    // that adds an element; it keeps its own next-resize threshold.
    const std::__detail::_Prime_rehash_policy policy;
    std::size_t buckets = 1;  // a default-constructed set's single bucket
    std::vector<std::uint32_t> seq;
    std::vector<std::uint64_t> hash;
    ChainScratch scratch;
    seq.reserve(hashes.size());
    hash.reserve(hashes.size());
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        const std::pair<bool, std::size_t> grow = policy._M_need_rehash(buckets, i, 1);
        if (grow.first) {
            place_chain(seq, hash, buckets, scratch);
            buckets = grow.second;
        }
        seq.push_back(static_cast<std::uint32_t>(i));
        hash.push_back(hashes[i]);
    }
    place_chain(seq, hash, buckets, scratch);
    return seq;
}

}  // namespace quorvel
