// Iteration order of a libstdc++ std::unordered_set<int> (identity hash),
// reproduced without building one.
//
// The defence check walks hash sets whose iteration order decides which
// vertex a random draw serves and which defence is found first.  The real
// container allocates a node per element; these models give the same order
// from plain vectors.  Rules of the container: the elements form one chain;
// an element whose bucket is empty goes to the head of the chain, otherwise
// it goes directly before the first element of its bucket; a rehash replaces
// every element by the same rules, taken from the head of the chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel {

// Bucket count chosen for a hint of n elements (constructor hint or reserve).
std::size_t hash_bucket_count_for(std::size_t n);

// Bucket counts a default-constructed set passes through as it grows: the
// count in effect while it holds `size` elements (size >= 1).
std::size_t hash_growth_bucket_count(std::size_t size);

inline std::size_t int_bucket(int v, std::size_t buckets) {
    return static_cast<std::size_t>(static_cast<long>(v)) % buckets;
}

// Reorders `items` (distinct values, in placement order) in place into the
// chain order they get when placed one by one into `buckets` empty buckets.
// `scratch` is working storage, kept by the caller to avoid reallocation.
void hash_place_order(std::vector<int>& items, std::size_t buckets, std::vector<std::size_t>& scratch);

// Chain order of a set with a fixed bucket count (reserved beforehand, so no
// rehash happens) after inserting `items` (distinct) in order.
inline void hash_order_fixed(std::vector<int>& items, std::size_t buckets, std::vector<std::size_t>& scratch) {
    hash_place_order(items, buckets, scratch);
}

// Chain order of a default-constructed set after inserting `items`
// (distinct) in order, rehashes included.
void hash_order_grown(std::vector<int>& items, std::vector<std::size_t>& scratch);

// Chain order of a default-constructed set of any element type after
// inserting distinct elements with hash values `hashes`, in that order,
// rehashes included: the positions 0 .. size-1 in iteration order.  The
// bucket counts follow the library's own rehash policy step by step.
std::vector<std::uint32_t> hash_chain_order(const std::vector<std::uint64_t>& hashes);

}  // namespace quorvel
