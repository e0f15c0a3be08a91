// Instance and graph utilities: the adjacency-matrix reader, connected
// components and the console printers.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

using Graph = std::vector<std::vector<int>>;

// A file that cannot be opened or read; the binding raises it as the
// matching OSError subclass, carrying errno and the path.
class file_error : public std::runtime_error {
public:
    file_error(int err, std::string path, const std::string& what)
        : std::runtime_error(what), errno_value(err), file_path(std::move(path)) {}
    int errno_value;
    std::string file_path;
};

// Adjacency lists from a comma-separated adjacency-matrix file.
Graph read_instance(const std::string& file_path);

// Breadth-first order from `start`, marking `visited` as vertices are queued.
std::vector<int> bfs(int start, std::vector<bool>& visited, const Graph& neighbors);

// Components in increasing order of their first vertex, each in BFS order.
Graph find_connected_components(const Graph& neighbors);

// Diagnostic printers (not exposed to Python).
void print_neighbors(const Graph& neighbors, std::ostream& out);
void print_solution(const std::pair<std::vector<int>, int>& solution, std::ostream& out);
void print_neighbors(const Graph& neighbors);
void print_solution(const std::pair<std::vector<int>, int>& solution);

}  // namespace quorvel
