#include "attacks.hpp"

#include <iostream>
#include <set>
#include <stdexcept>
#include <string>

#include "combinations.hpp"

namespace quorvel {

std::size_t hasher::operator()(const std::vector<int>& attack) const noexcept {
    constexpr std::uint32_t mult = 0x45d9f3bU;
    std::uint64_t seed = attack.size();
    for (const int x : attack) {
        // Sign-propagating shifts on 32-bit values, products kept to 32 bits.
        std::int32_t y = x;
        y ^= y >> 16;
        y = static_cast<std::int32_t>(static_cast<std::uint32_t>(y) * mult);
        y ^= y >> 16;
        y = static_cast<std::int32_t>(static_cast<std::uint32_t>(y) * mult);
        y ^= y >> 16;
        const std::uint64_t t = static_cast<std::uint32_t>(static_cast<std::uint32_t>(y) + 0x9e3779b9U);
        seed ^= t + (seed << 6) + (seed >> 2);
    }
    return static_cast<std::size_t>(seed);
}

Graph make_attacks_Ns(int n, int k, const Graph& neighbors, int s, std::ostream& out) {
    if (s < 1 || s > 3) throw std::out_of_range("Allowed neighborhood sizes (s) are 1, 2 or 3");
    if (n > 0 && static_cast<std::size_t>(n) > neighbors.size()) {
        throw std::invalid_argument("make_attacks_Ns: n = " + std::to_string(n) + " exceeds the number of vertices (" +
                                    std::to_string(neighbors.size()) + " adjacency lists)");
    }

    const std::uint64_t possible = calc_num_combinations(n, k);

    // The component search reads every adjacency entry and rejects any that
    // is not a vertex, so every entry expanded below is a valid index.
    std::vector<int> small_component_vertices;
    for (const auto& component : find_connected_components(neighbors)) {
        if (static_cast<int>(component.size()) < k) {
            small_component_vertices.insert(small_component_vertices.end(), component.begin(), component.end());
        }
    }

    // Default constructed and filled one combination at a time: its
    // iteration order is the order of the result.
    AttackSet unique_attacks;
    std::set<int> region;
    std::vector<int> region_list;
    for (int v = 0; v < n; ++v) {
        region.clear();
        region.insert(v);
        for (const int u : neighbors[v]) {
            region.insert(u);
            if (s < 2) continue;
            for (const int w : neighbors[u]) {
                region.insert(w);
                if (s == 3) region.insert(neighbors[w].begin(), neighbors[w].end());
            }
        }
        region.insert(small_component_vertices.begin(), small_component_vertices.end());
        region_list.assign(region.begin(), region.end());

        for (auto& combination : generate_combinations_new(region_list, k)) {
            unique_attacks.insert(std::move(combination));
        }
        if (unique_attacks.size() == possible) break;
    }

    out << "There are " << static_cast<std::uint64_t>(unique_attacks.size()) << " attacks for neighborhood " << s
        << " out of possible " << possible << std::endl;

    // Taking the nodes from the front keeps the set's order without copying.
    Graph attacks;
    attacks.reserve(unique_attacks.size());
    while (!unique_attacks.empty()) {
        attacks.push_back(std::move(unique_attacks.extract(unique_attacks.begin()).value()));
    }
    return attacks;
}

Graph make_attacks_Ns(int n, int k, const Graph& neighbors, int s) { return make_attacks_Ns(n, k, neighbors, s, std::cout); }

}  // namespace quorvel
