#include "attacks.hpp"

#include <iostream>
#include <stdexcept>

namespace quorvel {

std::size_t hasher::operator()(const std::vector<int>&) const noexcept { return 0; }
Graph make_attacks_Ns(int, int, const Graph&, int, std::ostream&) { throw std::logic_error("make_attacks_Ns: not implemented yet"); }
Graph make_attacks_Ns(int n, int k, const Graph& neighbors, int s) { return make_attacks_Ns(n, k, neighbors, s, std::cout); }

}  // namespace quorvel
