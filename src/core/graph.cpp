#include "graph.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "interrupt.hpp"

namespace quorvel {

namespace {

// Lets unique_ptr close the file on every way out of read_rows, a thrown format error included.
struct file_closer {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

bool is_stoi_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f'; }

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// Why a field is refused; kNone when it holds a number.
enum class FieldFault { kNone, kNotANumber, kTooLarge };

// Base-10 conversion with the semantics of std::stoi on the field's bytes:
// leading white space, optional sign, digits up to the first non-digit (a
// NUL byte included, as the C conversion stops there), the rest ignored.
FieldFault parse_field(const char* p, const char* end, int& value) {
    while (p != end && is_stoi_space(*p)) ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // Covers the empty field, a field of white space alone and a lone sign.
    if (p == end || !is_digit(*p)) return FieldFault::kNotANumber;
    constexpr std::uint64_t limit = 2147483648ULL;  // magnitude of INT_MIN
    std::uint64_t magnitude = 0;
    bool too_large = false;
    for (; p != end && is_digit(*p); ++p) {
        // Once over the limit the magnitude is frozen while the digits are still consumed, so a
        // very long field cannot wrap back into range. Before that it is at most 2147483648, and
        // ten times that plus 9 fits easily in 64 bits.
        if (!too_large) {
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p - '0');
            too_large = magnitude > limit;
        }
    }
    // 2147483648 fits an int only with a minus sign, so "-2147483648" is accepted and "2147483648"
    // is too large.
    if (too_large || (!negative && magnitude == limit)) return FieldFault::kTooLarge;
    // Negated in 64 bits because the magnitude of INT_MIN does not fit an int.
    value = negative ? static_cast<int>(-static_cast<std::int64_t>(magnitude)) : static_cast<int>(magnitude);
    return FieldFault::kNone;
}

// A refused field raises the conversion's own error.
[[noreturn]] void refuse(FieldFault fault) {
    if (fault == FieldFault::kNotANumber) throw std::invalid_argument("stoi");
    throw std::out_of_range("stoi");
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
        int value = 0;
        const FieldFault fault = parse_field(field, field_end, value);
        if (fault != FieldFault::kNone) refuse(fault);
        if (value == 1 && column != row) out.push_back(column);
        ++column;
        if (!comma) break;
        field = comma + 1;
    }
}

[[noreturn]] void throw_file_error(int err, const std::string& path, const char* action) {
    throw file_error(err, path, path + ": " + action + ": " + std::strerror(err));
}

// Only once the file is read is n known: a 1 beyond the last row names no
// vertex.  Lists are ascending, so checking each list's last entry finds the
// first one.
void check_columns(const Graph& rows, const std::string& path) {
    const int n = static_cast<int>(rows.size());
    for (int r = 0; r < n; ++r) {
        if (rows[r].empty() || rows[r].back() < n) continue;
        const int c = *std::find_if(rows[r].begin(), rows[r].end(), [n](int entry) { return entry >= n; });
        throw std::invalid_argument(path + ": line " + std::to_string(r + 1) + ", field " + std::to_string(c + 1) +
                                    ": an edge to vertex " + std::to_string(c) + ", but the matrix has only " +
                                    std::to_string(n) + " rows");
    }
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
    InterruptPoller poll(16);  // one tick per buffer: about a megabyte between asks
    for (;;) {
        poll.tick();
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

    check_columns(rows, file_path);
    return rows;
}

void throw_not_a_vertex(std::size_t v, long long u, std::size_t n) { throw_not_a_vertex(v, std::to_string(u), n); }

void throw_not_a_vertex(std::size_t v, const std::string& u, std::size_t n) {
    throw std::out_of_range("adjacency list of vertex " + std::to_string(v) + " holds " + u +
                            ", which is not a vertex (n = " + std::to_string(n) + ")");
}

// The negative test comes first, as the cast to size_t is meaningful only for u >= 0. The caller
// must pass a v that has a list.
void validate_list(const Graph& neighbors, std::size_t v, std::size_t n) {
    for (int u : neighbors[v])
        if (u < 0 || static_cast<std::size_t>(u) >= n) throw_not_a_vertex(v, u, n);
}

void validate_graph(const Graph& neighbors) {
    for (std::size_t v = 0; v < neighbors.size(); ++v) validate_list(neighbors, v, neighbors.size());
}

void validate_labels(const std::vector<int>& labels, const Graph& neighbors) {
    validate_labels(labels, neighbors.size());
}

// Checks the length alone; the label values are not looked at.
void validate_labels(const std::vector<int>& labels, std::size_t vertices) {
    if (labels.size() != vertices) {
        throw std::invalid_argument("labels has " + std::to_string(labels.size()) + " entries but the graph has " +
                                    std::to_string(vertices) + " vertices");
    }
}

// Accepts text whose lines hold either two unsigned numbers or none: "1 2\n3 4" gives 1, 2, 3, 4,
// while "1 2 3" and "1\n2" are refused, as are signs and commas. After a false return, values may
// hold the numbers read so far.
bool read_number_pairs(const char* text, std::size_t size, std::vector<std::int64_t>& values) {
    // Any 18-digit number fits in a signed 64-bit integer, so value cannot overflow. Leading zeros
    // count as digits.
    constexpr int max_digits = 18;
    values.clear();
    values.reserve(size / 8);
    InterruptPoller poll;
    int on_line = 0;
    for (std::size_t i = 0; i < size;) {
        poll.tick();
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            std::int64_t value = 0;
            int digits = 0;
            for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
                if (digits == max_digits) return false;
                value = value * 10 + (text[i] - '0');
            }
            if (++on_line > 2) return false;
            values.push_back(value);
            // The digit loop already stopped on the next unread character, so the step at the
            // bottom must be skipped.
            continue;
        }
        if (c == '\n') {
            if (on_line == 1) return false;
            on_line = 0;
        } else if (c != ' ' && c != '\t' && c != '\r') {
            return false;
        }
        ++i;
    }
    // The last line may lack a newline, so its count is checked here. Text without any number is
    // refused too.
    return on_line != 1 && !values.empty();
}

std::int64_t count_edges(const Graph& neighbors) {
    // Must come first: the entries index start below without another check.
    validate_graph(neighbors);
    const std::size_t n = neighbors.size();
    // Each list sorted once, without repeats and self-loops, so that a pair
    // listed both ways is found by a binary search and counted once.
    std::vector<std::size_t> start(n + 1, 0);
    std::vector<int> items;
    InterruptPoller poll;
    for (std::size_t v = 0; v < n; ++v) {
        poll.tick(static_cast<std::uint32_t>(neighbors[v].size()) + 1);
        const std::size_t first = items.size();
        for (int u : neighbors[v])
            if (static_cast<std::size_t>(u) != v) items.push_back(u);
        std::sort(items.begin() + static_cast<std::ptrdiff_t>(first), items.end());
        items.erase(std::unique(items.begin() + static_cast<std::ptrdiff_t>(first), items.end()), items.end());
        start[v + 1] = items.size();
    }
    std::int64_t edges = 0;
    for (std::size_t v = 0; v < n; ++v) {
        poll.tick(static_cast<std::uint32_t>(start[v + 1] - start[v]) + 1);
        for (std::size_t i = start[v]; i < start[v + 1]; ++i) {
            const auto u = static_cast<std::size_t>(items[i]);
            const auto row = items.begin() + static_cast<std::ptrdiff_t>(start[u]);
            const auto end = items.begin() + static_cast<std::ptrdiff_t>(start[u + 1]);
            // A pair listed both ways is counted at its smaller end; the larger end counts it only
            // when the smaller does not list it. If 0 and 1 list each other, v = 0 counts the edge
            // and v = 1 finds itself in the list of 0; if only 1 lists 0, v = 1 counts it.
            if (v < u || !std::binary_search(row, end, static_cast<int>(v))) ++edges;
        }
    }
    return edges;
}

Graph lists_from_arcs(std::size_t n, const std::int64_t* heads, const std::int64_t* tails, std::size_t arcs) {
    // The offsets in start are 32 bits wide and can reach the number of arcs.
    if (arcs > UINT32_MAX) throw std::length_error("lists_from_arcs: more than 2^32 - 1 arcs");
    InterruptPoller poll;
    auto check = [n](std::size_t i, std::int64_t head, std::int64_t tail) {
        if (head < 0 || static_cast<std::uint64_t>(head) >= n || tail < 0 || static_cast<std::uint64_t>(tail) >= n)
            throw std::out_of_range("arc " + std::to_string(i) + " (" + std::to_string(head) + ", " +
                                    std::to_string(tail) + ") names no vertex (n = " + std::to_string(n) + ")");
    };
    // Bucketed by head (one scattered write per arc), then each list sorted
    // in cache: an edge list read in order keeps even the buckets' writes
    // nearly sequential.
    std::vector<std::uint32_t> start(n + 1, 0);
    for (std::size_t i = 0; i < arcs; ++i) {
        poll.tick();
        check(i, heads[i], tails[i]);
        // Counting one slot further on makes the running sum below turn start[v] into the
        // beginning of v's bucket. For n = 3 and heads 0, 2, 2 without loops, the counts 0, 1, 0,
        // 2 become 0, 1, 1, 3.
        if (heads[i] != tails[i]) ++start[static_cast<std::size_t>(heads[i]) + 1];
    }
    for (std::size_t v = 0; v < n; ++v) start[v + 1] += start[v];
    std::vector<int> items(start[n]);
    {
        // A copy serves as write positions, because start is still needed to delimit the buckets
        // for sorting.
        std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < arcs; ++i) {
            poll.tick();
            if (heads[i] != tails[i]) items[next[static_cast<std::size_t>(heads[i])]++] = static_cast<int>(tails[i]);
        }
    }
    Graph lists(n);
    for (std::size_t v = 0; v < n; ++v) {
        const auto first = items.begin() + start[v], last = items.begin() + start[v + 1];
        poll.tick(static_cast<std::uint32_t>(last - first) + 1);
        std::sort(first, last);
        // Repeated arcs are adjacent after the sort, so unique leaves each tail once per head.
        lists[v].assign(first, std::unique(first, last));
    }
    return lists;
}

std::vector<int> bfs(int start, std::vector<bool>& visited, const Graph& neighbors) {
    const int n = static_cast<int>(visited.size());
    if (start < 0 || start >= n) {
        throw std::out_of_range("bfs: start vertex " + std::to_string(start) +
                                " is not a vertex (n = " + std::to_string(n) + ")");
    }
    std::vector<int> order;
    InterruptPoller poll;
    // Each list checked as its vertex leaves the queue, before any of its
    // entries marks a flag.
    breadth_first_walk(start, visited, order, [&](int v) -> const std::vector<int>& {
        const std::vector<int>& list = neighbors[static_cast<std::size_t>(v)];
        poll.tick(static_cast<std::uint32_t>(list.size()) + 1);
        validate_list(neighbors, static_cast<std::size_t>(v), static_cast<std::size_t>(n));
        return list;
    });
    return order;
}

Graph find_connected_components(const Graph& neighbors) {
    const int n = static_cast<int>(neighbors.size());
    Graph components;
    if (n == 0) return components;
    std::vector<bool> visited(n, false);
    for (int v = 0; v < n; ++v) {
        // Lists are followed in their given direction, so components are right only when edges are
        // listed both ways. If 1 lists 0 but 0 does not list 1, each ends up in a component of its
        // own.
        if (!visited[v]) components.push_back(bfs(v, visited, neighbors));
    }
    return components;
}

// Writes one line per vertex with a space after each entry; a vertex without neighbours gives an
// empty line.
void print_neighbors(const Graph& neighbors, std::ostream& out) {
    for (const auto& list : neighbors) {
        for (int u : list) out << u << ' ';
        out << std::endl;
    }
}

// The labels go on the first line and the pair's second value on the next.
void print_solution(const std::pair<std::vector<int>, int>& solution, std::ostream& out) {
    for (int label : solution.first) out << label << ' ';
    out << std::endl;
    out << solution.second << std::endl;
}

void print_neighbors(const Graph& neighbors) { print_neighbors(neighbors, std::cout); }

void print_solution(const std::pair<std::vector<int>, int>& solution) { print_solution(solution, std::cout); }

}  // namespace quorvel
