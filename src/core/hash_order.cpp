#include "hash_order.hpp"

#include <algorithm>
#include <unordered_set>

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
                if (int_bucket(items[j], buckets) == b) { first = scratch[j]; break; }
            scratch[i] = first;
        }
        // Chain: buckets by their first placement, newest first; inside a
        // bucket, newest first.  Insertion sort on (first, index) descending.
        int tmp_items[16];
        std::size_t tmp_first[16], tmp_index[16];
        std::size_t len = 0;
        for (std::size_t i = 0; i < m; ++i) {
            std::size_t p = len;
            while (p > 0 && (tmp_first[p - 1] < scratch[i] ||
                             (tmp_first[p - 1] == scratch[i] && tmp_index[p - 1] < i))) {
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
    std::sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
        return scratch[a] != scratch[b] ? scratch[a] > scratch[b] : a > b;
    });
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

// Places `seq` (positions, in feeding order) into `buckets` empty buckets
// and writes the resulting chain back into `seq`.  A bucket's elements come
// newest first, and buckets by their first element, newest first: one
// counting pass instead of a sort.  `rank` (one entry per bucket, all -1)
// is restored before returning.
void place_chain(std::vector<std::uint32_t>& seq, const std::vector<std::uint64_t>& hashes, std::size_t buckets,
                 std::vector<std::int32_t>& rank, std::vector<std::uint32_t>& bucket_of,
                 std::vector<std::uint32_t>& out) {
    const std::size_t m = seq.size();
    if (rank.size() < buckets) rank.resize(buckets, -1);
    bucket_of.resize(m);
    std::vector<std::uint32_t> size_of;  // per rank
    size_of.reserve(std::min(m, buckets));
    for (std::size_t i = 0; i < m; ++i) {
        const std::size_t b = static_cast<std::size_t>(hashes[seq[i]] % buckets);
        if (rank[b] < 0) {
            rank[b] = static_cast<std::int32_t>(size_of.size());
            size_of.push_back(0);
        }
        bucket_of[i] = static_cast<std::uint32_t>(b);
        ++size_of[static_cast<std::size_t>(rank[b])];
    }
    // Start of each rank's run in the chain: higher ranks first.
    std::vector<std::uint32_t>& start = size_of;
    std::uint32_t at = 0;
    for (std::size_t r = start.size(); r-- > 0;) {
        const std::uint32_t len = start[r];
        start[r] = at;
        at += len;
    }
    out.resize(m);
    for (std::size_t i = m; i-- > 0;) {
        const std::size_t r = static_cast<std::size_t>(rank[bucket_of[i]]);
        out[start[r]++] = seq[i];
    }
    for (std::size_t i = 0; i < m; ++i) rank[bucket_of[i]] = -1;
    seq.swap(out);
}

}  // namespace

std::vector<std::uint32_t> hash_chain_order(const std::vector<std::uint64_t>& hashes) {
    // The same policy object the container consults before each insertion
    // that adds an element; it keeps its own next-resize threshold.
    const std::__detail::_Prime_rehash_policy policy;
    std::size_t buckets = 1;  // a default-constructed set's single bucket
    std::vector<std::uint32_t> seq, bucket_of, out;
    std::vector<std::int32_t> rank;
    seq.reserve(hashes.size());
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        const std::pair<bool, std::size_t> grow = policy._M_need_rehash(buckets, i, 1);
        if (grow.first) {
            place_chain(seq, hashes, buckets, rank, bucket_of, out);
            buckets = grow.second;
        }
        seq.push_back(static_cast<std::uint32_t>(i));
    }
    place_chain(seq, hashes, buckets, rank, bucket_of, out);
    return seq;
}

}  // namespace quorvel
