#include "graph.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

namespace quorvel {

namespace {

struct file_closer {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

bool is_stoi_space(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f';
}

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// Base-10 conversion with the semantics of std::stoi on the field's bytes:
// leading white space, optional sign, digits up to the first non-digit (a
// NUL byte included, as the C conversion stops there), the rest ignored.
int parse_field(const char* p, const char* end) {
    while (p != end && is_stoi_space(*p)) ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end || !is_digit(*p)) throw std::invalid_argument("stoi");
    constexpr std::uint64_t limit = 2147483648ULL;  // magnitude of INT_MIN
    std::uint64_t magnitude = 0;
    bool too_large = false;
    for (; p != end && is_digit(*p); ++p) {
        if (!too_large) {
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p - '0');
            too_large = magnitude > limit;
        }
    }
    if (too_large || (!negative && magnitude == limit)) throw std::out_of_range("stoi");
    return negative ? static_cast<int>(-static_cast<std::int64_t>(magnitude)) : static_cast<int>(magnitude);
}

// One matrix row: column c is listed when its field reads as 1 and c is not
// the row itself.  A comma ending the line opens no further field.
void parse_row(const std::string& line, int row, std::vector<int>& out) {
    const char* const begin = line.data();
    const char* const end = begin + line.size();
    const char* field = begin;
    int column = 0;
    while (field != end) {
        const char* comma = static_cast<const char*>(std::memchr(field, ',', static_cast<std::size_t>(end - field)));
        const char* field_end = comma ? comma : end;
        if (parse_field(field, field_end) == 1 && column != row) out.push_back(column);
        ++column;
        if (!comma) break;
        field = comma + 1;
    }
}

[[noreturn]] void throw_file_error(int err, const std::string& path, const char* action) {
    throw file_error(err, path, path + ": " + action + ": " + std::strerror(err));
}

}  // namespace

Graph read_instance(const std::string& file_path) {
    // The C library would open the path cut at the NUL: a different file.
    if (file_path.find('\0') != std::string::npos) throw std::invalid_argument("embedded null byte in file path");
    errno = 0;
    std::unique_ptr<std::FILE, file_closer> file(std::fopen(file_path.c_str(), "rb"));
    if (!file) throw_file_error(errno != 0 ? errno : EIO, file_path, "cannot open");

    Graph rows;
    std::string line;
    bool pending = false;  // a started line not yet ended by a newline
    char buffer[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        if (got == 0) {
            if (std::ferror(file.get())) throw_file_error(errno != 0 ? errno : EIO, file_path, "read error");
            break;
        }
        const char* p = buffer;
        const char* const end = buffer + got;
        while (p != end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (!nl) {
                line.append(p, end);
                pending = true;
                break;
            }
            line.append(p, nl);
            rows.emplace_back();
            parse_row(line, static_cast<int>(rows.size() - 1), rows.back());
            line.clear();
            pending = false;
            p = nl + 1;
        }
    }
    if (pending) {
        rows.emplace_back();
        parse_row(line, static_cast<int>(rows.size() - 1), rows.back());
    }

    // Only now is n known: a 1 beyond the last row names no vertex.  Lists
    // are ascending, so checking each list's last entry finds the first one.
    const int n = static_cast<int>(rows.size());
    for (int r = 0; r < n; ++r) {
        if (!rows[r].empty() && rows[r].back() >= n) {
            int c = 0;
            for (int entry : rows[r]) {
                if (entry >= n) {
                    c = entry;
                    break;
                }
            }
            throw std::invalid_argument(file_path + ": line " + std::to_string(r + 1) + ", field " +
                                        std::to_string(c + 1) + ": an edge to vertex " + std::to_string(c) +
                                        ", but the matrix has only " + std::to_string(n) + " rows");
        }
    }
    return rows;
}

std::vector<int> bfs(int start, std::vector<bool>& visited, const Graph& neighbors) {
    const int n = static_cast<int>(visited.size());
    if (start < 0 || start >= n) {
        throw std::out_of_range("bfs: start vertex " + std::to_string(start) + " is not a vertex (n = " +
                                std::to_string(n) + ")");
    }
    std::vector<int> order;
    std::deque<int> queue;
    queue.push_back(start);
    visited[start] = true;
    while (!queue.empty()) {
        const int v = queue.front();
        queue.pop_front();
        order.push_back(v);
        for (int u : neighbors[v]) {
            if (u < 0 || u >= n) {
                throw std::out_of_range("adjacency list of vertex " + std::to_string(v) + " holds " +
                                        std::to_string(u) + ", which is not a vertex (n = " + std::to_string(n) +
                                        ")");
            }
            if (!visited[u]) {
                visited[u] = true;
                queue.push_back(u);
            }
        }
    }
    return order;
}

Graph find_connected_components(const Graph& neighbors) {
    const int n = static_cast<int>(neighbors.size());
    Graph components;
    if (n == 0) return components;
    std::vector<bool> visited(n, false);
    for (int v = 0; v < n; ++v) {
        if (!visited[v]) components.push_back(bfs(v, visited, neighbors));
    }
    return components;
}

void print_neighbors(const Graph& neighbors, std::ostream& out) {
    for (const auto& list : neighbors) {
        for (int u : list) out << u << ' ';
        out << std::endl;
    }
}

void print_solution(const std::pair<std::vector<int>, int>& solution, std::ostream& out) {
    for (int label : solution.first) out << label << ' ';
    out << std::endl;
    out << solution.second << std::endl;
}

void print_neighbors(const Graph& neighbors) { print_neighbors(neighbors, std::cout); }

void print_solution(const std::pair<std::vector<int>, int>& solution) { print_solution(solution, std::cout); }

}  // namespace quorvel
