#include "specified/attacks.hpp"

#include <algorithm>
#include <iostream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "interrupt.hpp"
#include "marks.hpp"
#include "specified/combinations.hpp"
#include "specified/hash_order.hpp"
#include "specified/regions.hpp"

namespace quorvel {

namespace {

// Sign-propagating shifts on 32-bit values, products kept to 32 bits.
std::uint64_t attack_hash(const int* attack, int k) {
    constexpr std::uint32_t mult = 0x45d9f3bU;
    std::uint64_t seed = static_cast<std::uint64_t>(k);
    for (int i = 0; i < k; ++i) {
        std::int32_t y = attack[i];
        y ^= y >> 16;
        y = static_cast<std::int32_t>(static_cast<std::uint32_t>(y) * mult);
        y ^= y >> 16;
        y = static_cast<std::int32_t>(static_cast<std::uint32_t>(y) * mult);
        y ^= y >> 16;
        const std::uint64_t t = static_cast<std::uint32_t>(static_cast<std::uint32_t>(y) + 0x9e3779b9U);
        seed ^= t + (seed << 6) + (seed >> 2);
    }
    return seed;
}

// The distinct attacks in the order they would first be inserted into a
// set: flat, k vertices each, with their hash values.
struct AttackList {
    int k = 0;
    std::vector<int> items;
    std::vector<std::uint64_t> hashes;
    std::size_t size() const { return hashes.size(); }
    void add(const int* attack) {
        for (int j = 0; j < k; ++j) items.push_back(attack[j]);  // a few ints: no call per attack
        hashes.push_back(attack_hash(attack, k));
    }
};

// An attack first appears at the smallest vertex whose region holds all of
// it.  own(a) is the bit set of the vertices visited so far whose region
// holds a, so a combination of v's region is new exactly when the own sets
// of its members have no vertex in common.  The intersection is carried
// along the enumeration's prefix (as its non-zero words), so most
// combinations cost one or two word operations and a prefix owned by no
// earlier vertex settles every combination below it at once.
template <class Sink>
class OwnerSieve {
public:
    // Regions of the n visited vertices may reach any of the graph's
    // `vertices`, so rows exist for all of them; bits only for the visited.
    OwnerSieve(int n, std::size_t vertices, int k, Sink& out, InterruptPoller& poll)
        : n_(n),
          k_(k),
          words_((static_cast<std::size_t>(n) + 63) / 64),
          own_(words_ * vertices, 0),
          any_(vertices, 0),
          level_(static_cast<std::size_t>(k)),
          cur_(static_cast<std::size_t>(k)),
          out_(out),
          poll_(poll) {}

    void visit(int v, const std::vector<int>& region) {
        region_ = &region;
        limit_ = (static_cast<std::size_t>(v) + 63) / 64;  // words that can hold a vertex below v
        if (static_cast<int>(region.size()) >= k_) walk(0, 0, false);
        for (int a : region) {
            own_[static_cast<std::size_t>(a) * words_ + static_cast<std::size_t>(v) / 64] |= std::uint64_t{1}
                                                                                             << (v % 64);
            any_[a] = 1;
        }
    }

private:
    using Words = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

    const std::uint64_t* own(int a) const { return &own_[static_cast<std::size_t>(a) * words_]; }

    // Sets level_[depth] to the prefix intersection with own(a); true when empty.
    bool narrow(int depth, int a) {
        Words& here = level_[static_cast<std::size_t>(depth)];
        here.clear();
        if (!any_[a]) return true;
        const std::uint64_t* row = own(a);
        if (depth == 0) {
            for (std::size_t w = 0; w < limit_; ++w)
                if (row[w] != 0) here.emplace_back(static_cast<std::uint32_t>(w), row[w]);
        } else {
            for (const auto& [w, bits] : level_[static_cast<std::size_t>(depth) - 1])
                if ((bits & row[w]) != 0) here.emplace_back(w, bits & row[w]);
        }
        return here.empty();
    }

    bool meets(int depth, int a) const {
        if (!any_[a]) return false;
        const std::uint64_t* row = own(a);
        if (depth == 0) {
            for (std::size_t w = 0; w < limit_; ++w)
                if (row[w] != 0) return true;
            return false;
        }
        for (const auto& [w, bits] : level_[static_cast<std::size_t>(depth) - 1])
            if ((bits & row[w]) != 0) return true;
        return false;
    }

    // Positions from `from` on for member `depth`; `fresh`: the prefix has
    // no earlier owner, so every completion is new.
    void walk(int depth, int from, bool fresh) {
        const std::vector<int>& region = *region_;
        const int r = static_cast<int>(region.size());
        const int last = r - (k_ - depth);
        if (depth == k_ - 1) {
            for (int p = from; p <= last; ++p) {
                const int a = region[p];
                cur_[static_cast<std::size_t>(depth)] = a;
                if (fresh || !meets(depth, a)) out_.add(cur_.data());
                poll_.tick();
            }
            return;
        }
        for (int p = from; p <= last; ++p) {
            const int a = region[p];
            cur_[static_cast<std::size_t>(depth)] = a;
            walk(depth + 1, p + 1, fresh || narrow(depth, a));
        }
    }

    int n_, k_;
    std::size_t words_;
    std::vector<std::uint64_t> own_;
    std::vector<char> any_;
    std::vector<Words> level_;
    std::vector<int> cur_;
    const std::vector<int>* region_ = nullptr;
    std::size_t limit_ = 0;
    Sink& out_;
    InterruptPoller& poll_;
};

// For graphs too large for the owner bit sets: every combination is looked
// up in an open-addressing table of the attacks found so far.
class SeenTable {
public:
    SeenTable(int k, AttackList& out, InterruptPoller& poll) : k_(k), out_(out), poll_(poll), slots_(1024, 0) {}

    void visit(const std::vector<int>& region) {
        const int r = static_cast<int>(region.size());
        if (r < k_) return;
        std::vector<int> idx(static_cast<std::size_t>(k_)), cur(static_cast<std::size_t>(k_));
        for (int j = 0; j < k_; ++j) idx[j] = j;
        do {
            for (int j = 0; j < k_; ++j) cur[j] = region[idx[j]];
            insert(cur.data());
            poll_.tick();
        } while (next_combination(idx, r));
    }

private:
    static std::size_t spread(std::uint64_t h) {
        return static_cast<std::size_t>((h ^ (h >> 29)) * 0x9e3779b97f4a7c15ULL >> 7);
    }

    void insert(const int* attack) {
        const std::uint64_t h = attack_hash(attack, k_);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = spread(h) & mask;; i = (i + 1) & mask) {
            const std::uint32_t at = slots_[i];
            if (at == 0) break;
            const std::size_t e = at - 1;
            if (out_.hashes[e] == h &&
                std::equal(attack, attack + k_, out_.items.begin() + static_cast<std::ptrdiff_t>(e * k_)))
                return;
        }
        out_.add(attack);
        if (out_.size() >= std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("make_attacks_Ns: more than 2^32 - 2 attacks");
        if (2 * out_.size() > slots_.size()) {
            grow();
        } else {
            place(out_.size() - 1);
        }
    }

    void place(std::size_t e) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = spread(out_.hashes[e]) & mask;
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = static_cast<std::uint32_t>(e + 1);
    }

    void grow() {
        slots_.assign(slots_.size() * 2, 0);
        for (std::size_t e = 0; e < out_.size(); ++e) place(e);
    }

    int k_;
    AttackList& out_;
    InterruptPoller& poll_;
    std::vector<std::uint32_t> slots_;
};

// Only counts what it is given.
struct AttackCount {
    std::uint64_t count = 0;
    void add(const int*) { ++count; }
    std::uint64_t size() const { return count; }
};

}  // namespace

std::vector<int> small_component_vertices(const Graph& neighbors, int k) {
    std::vector<int> small;
    for (const auto& component : find_connected_components(neighbors)) {
        if (static_cast<int>(component.size()) < k) small.insert(small.end(), component.begin(), component.end());
    }
    return small;
}

bool owner_sets_fit(int n, std::size_t vertices) {
    return static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(vertices) / 8 <= (64u << 20);
}

std::uint64_t owner_sets_bytes(int n, std::size_t vertices) {
    return (static_cast<std::uint64_t>(n) + 63) / 64 * 8 * vertices + vertices;
}

std::uint64_t count_attacks_Ns(int n, int k, const Graph& neighbors, int s) {
    if (s < 1 || s > 3) throw std::out_of_range("Allowed neighborhood sizes (s) are 1, 2 or 3");
    if (n <= 0 || k <= 0 || static_cast<std::size_t>(k) > neighbors.size()) return k == 0 && n > 0 ? 1 : 0;
    const std::uint64_t possible = calc_num_combinations(n, k);
    const std::vector<int> small = small_component_vertices(neighbors, k);
    Regions regions(neighbors, s, small);
    std::vector<int> region;
    AttackCount found;
    InterruptPoller poll;
    OwnerSieve<AttackCount> sieve(n, neighbors.size(), k, found, poll);
    for (int v = 0; v < n && found.size() != possible; ++v) {
        regions.of(v, region);
        poll.tick(static_cast<std::uint32_t>(region.size()));
        sieve.visit(v, region);
    }
    return found.size();
}

std::size_t hasher::operator()(const std::vector<int>& attack) const noexcept {
    return static_cast<std::size_t>(attack_hash(attack.data(), static_cast<int>(attack.size())));
}

Graph make_attacks_Ns(int n, int k, const Graph& neighbors, int s, std::ostream& out) {
    return make_attacks_Ns(n, k, neighbors, s, out, AttackDedup::automatic);
}

Graph make_attacks_Ns(int n, int k, const Graph& neighbors, int s, std::ostream& out, AttackDedup dedup) {
    if (s < 1 || s > 3) throw std::out_of_range("Allowed neighborhood sizes (s) are 1, 2 or 3");
    if (n > 0 && static_cast<std::size_t>(n) > neighbors.size()) {
        throw std::invalid_argument("make_attacks_Ns: n = " + std::to_string(n) + " exceeds the number of vertices (" +
                                    std::to_string(neighbors.size()) + " adjacency lists)");
    }

    const std::uint64_t possible = calc_num_combinations(n, k);

    // The component search reads every adjacency entry and rejects any that
    // is not a vertex, so every entry expanded below is a valid index.
    const std::vector<int> small = small_component_vertices(neighbors, k);
    Regions regions(neighbors, s, small);
    std::vector<int> region;
    Graph attacks;
    if (k <= 0) {
        // The first vertex yields the one empty attack, which is every
        // possible one (or the enumeration's length error for k < 0).
        if (n > 0) {
            regions.of(0, region);
            attacks = generate_combinations_new(region, k);
        }
    } else if (n > 0 && static_cast<std::size_t>(k) <= neighbors.size()) {
        // (No region holds more vertices than the graph: for a larger k
        // there is no attack, and nothing sized by k is built.)
        // The attacks are gathered flat in first-insertion order; the set
        // that would hold them is never built, only its iteration order.
        AttackList found;
        found.k = k;
        InterruptPoller poll;
        std::unique_ptr<OwnerSieve<AttackList>> sieve;
        std::unique_ptr<SeenTable> table;
        if (dedup == AttackDedup::owner_sets ||
            (dedup == AttackDedup::automatic && owner_sets_fit(n, neighbors.size()))) {
            sieve = std::make_unique<OwnerSieve<AttackList>>(n, neighbors.size(), k, found, poll);
        } else {
            table = std::make_unique<SeenTable>(k, found, poll);
        }
        for (int v = 0; v < n; ++v) {
            regions.of(v, region);
            poll.tick(static_cast<std::uint32_t>(region.size()));
            if (sieve) {
                sieve->visit(v, region);
            } else {
                table->visit(region);
            }
            if (found.size() == possible) break;
        }
        const std::vector<std::uint32_t> order = hash_chain_order(found.hashes);
        attacks.reserve(order.size());
        for (const std::uint32_t e : order) {
            const auto first = found.items.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(e) * k);
            attacks.emplace_back(first, first + k);
            poll.tick();
        }
    }

    out << "There are " << static_cast<std::uint64_t>(attacks.size()) << " attacks for neighborhood " << s
        << " out of possible " << possible << std::endl;
    return attacks;
}

Graph make_attacks_Ns(int n, int k, const Graph& neighbors, int s) {
    return make_attacks_Ns(n, k, neighbors, s, std::cout);
}

}  // namespace quorvel
