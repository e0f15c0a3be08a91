// The graph type and what reads and checks it: the adjacency-matrix readers
// and their errors, the one validation of adjacency lists and labels,
// connected components, and printers for diagnostics.
#pragma once

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <type_traits>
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

// Adjacency lists from a comma-separated adjacency-matrix file.  A field that
// is not a number raises the conversion's own "stoi" error; a 1 beyond the
// last row, std::invalid_argument naming its line and field.
Graph read_instance(const std::string& file_path);

// The one check of adjacency lists: every entry names a vertex 0 .. n-1,
// n being the number of lists; otherwise std::out_of_range (IndexError).
void validate_graph(const Graph& neighbors);

// Every entry of `neighbors[v]` is below `n` (a graph checked against the
// vertices that carry a label).
void validate_list(const Graph& neighbors, std::size_t v, std::size_t n);

// One label per vertex; otherwise std::invalid_argument (ValueError).
void validate_labels(const std::vector<int>& labels, const Graph& neighbors);
void validate_labels(const std::vector<int>& labels, std::size_t vertices);

// The error of an adjacency entry `u` of vertex `v` that names no vertex.
[[noreturn]] void throw_not_a_vertex(std::size_t v, long long u, std::size_t n);
// The same for an entry `u` as its caller writes it (one beyond any integer type).
[[noreturn]] void throw_not_a_vertex(std::size_t v, const std::string& u, std::size_t n);

// The whole numbers of a text holding exactly two on each non-blank line and
// nothing but digits, blanks, tabs and line ends, each of at most 18 digits (so
// within int64); false, with `values` unspecified, for any other text or one
// without a number.
bool read_number_pairs(const char* text, std::size_t size, std::vector<std::int64_t>& values);

// Unordered pairs {u, v}, u != v, joined in at least one direction (repeats
// and self-loops aside); the graph is validated first.
std::int64_t count_edges(const Graph& neighbors);

// Adjacency lists on n vertices holding tails[i] in the list of heads[i],
// each ascending, without repeats and self-loops; an arc naming no vertex
// raises std::out_of_range.  Linear in n and the number of arcs (bucketed by
// head, then by tail).
Graph lists_from_arcs(std::size_t n, const std::int64_t* heads, const std::int64_t* tails, std::size_t arcs);

// The one breadth-first walk: from `start` (already unmarked), marking
// `seen` as vertices are queued and appending them to `order` as they leave
// the queue (`order` is the queue), neighbours taken in the order of the
// entries `list(v)` gives (a range of valid vertices once `list` returns).
// `list(v)` is asked once per vertex, as it leaves the queue.
template <class Seen, class ListOf>
void breadth_first_walk(int start, Seen& seen, std::vector<int>& order, const ListOf& list) {
    seen[static_cast<std::size_t>(start)] = true;
    order.push_back(start);
    for (std::size_t next = order.size() - 1; next < order.size(); ++next) {
        for (const int u : list(order[next])) {
            if (seen[static_cast<std::size_t>(u)]) continue;
            seen[static_cast<std::size_t>(u)] = true;
            order.push_back(u);
        }
    }
}

// Breadth-first order from `start`, marking `visited` as vertices are
// queued; every list it reaches is checked.
std::vector<int> bfs(int start, std::vector<bool>& visited, const Graph& neighbors);

// Every vertex of 0 .. n-1 in breadth-first order, each component from its
// lowest vertex, walking the entries `list(v)` gives (a range of valid
// vertices): a numbering in which vertices close in the graph are close in
// memory.
template <class ListOf>
std::vector<int> breadth_first_order(int n, const ListOf& list) {
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(n));
    std::vector<char> seen(static_cast<std::size_t>(n), 0);
    std::size_t fetched = 0;
    // Lists of their own lie anywhere in memory, and a numbering that follows
    // no order of the graph sends the queue all over them: the next ones are
    // fetched ahead.
    auto ahead = [&](int v) -> decltype(list(v)) {
        if constexpr (std::is_lvalue_reference<decltype(list(v))>::value) {
            const std::size_t next = fetched++;
            if (next + 16 < order.size()) __builtin_prefetch(&list(order[next + 16]));
            if (next + 8 < order.size()) __builtin_prefetch(list(order[next + 8]).data());
        }
        return list(v);
    };
    for (int root = 0; root < n; ++root)
        if (!seen[static_cast<std::size_t>(root)]) breadth_first_walk(root, seen, order, ahead);
    return order;
}

// Components in increasing order of their first vertex, each in BFS order.
Graph find_connected_components(const Graph& neighbors);

// Diagnostic printers (not exposed to Python).
void print_neighbors(const Graph& neighbors, std::ostream& out);
void print_solution(const std::pair<std::vector<int>, int>& solution, std::ostream& out);
void print_neighbors(const Graph& neighbors);
void print_solution(const std::pair<std::vector<int>, int>& solution);

}  // namespace quorvel
