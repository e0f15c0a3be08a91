#include "graph.hpp"

#include <stdexcept>

namespace quorvel {

Graph read_instance(const std::string&) { throw std::logic_error("read_instance: not implemented yet"); }
std::vector<int> bfs(int, std::vector<bool>&, const Graph&) { throw std::logic_error("bfs: not implemented yet"); }
Graph find_connected_components(const Graph&) { throw std::logic_error("find_connected_components: not implemented yet"); }
void print_neighbors(const Graph&, std::ostream&) { throw std::logic_error("not implemented yet"); }
void print_solution(const std::pair<std::vector<int>, int>&, std::ostream&) { throw std::logic_error("not implemented yet"); }
void print_neighbors(const Graph&) { throw std::logic_error("not implemented yet"); }
void print_solution(const std::pair<std::vector<int>, int>&) { throw std::logic_error("not implemented yet"); }

}  // namespace quorvel
