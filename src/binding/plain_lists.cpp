#include "plain_lists.hpp"

#include <exception>
#include <limits>
#include <string>
#include <thread>

#include "common.hpp"

namespace py = pybind11;

namespace quorvel_binding {

namespace {

// Walks rows [from, to) of a list of lists of exact ints through the C
// API, calling row(v, size) before the entries of row v and entry(v, item,
// value, overflowed) for each; false, at once, for anything else (bools and
// other integer types included) or when `entry` returns false.  The callers'
// general paths take everything else.  It only reads: exact lists and ints
// run no Python code when read, so while the thread holding the GIL waits
// for it, a second thread may walk other rows.
template <class Row, class Entry>
bool walk_plain_rows(PyObject* rows, Py_ssize_t from, Py_ssize_t to, Row&& row, Entry&& entry) {
    for (Py_ssize_t v = from; v < to; ++v) {
        PyObject* list = PyList_GET_ITEM(rows, v);
        if (!PyList_CheckExact(list)) return false;
        const Py_ssize_t size = PyList_GET_SIZE(list);
        row(v, size);
        for (Py_ssize_t j = 0; j < size; ++j) {
            PyObject* item = PyList_GET_ITEM(list, j);
            if (!PyLong_CheckExact(item)) return false;
            int overflow = 0;
            const long long x = PyLong_AsLongLongAndOverflow(item, &overflow);
            if (!entry(v, item, x, overflow != 0)) return false;
        }
    }
    return true;
}

// Rows [from, to) of plain lists into `lists`; false for anything else.
bool convert_rows(PyObject* rows, Py_ssize_t from, Py_ssize_t to, quorvel::Graph& lists) {
    std::vector<int>* out = nullptr;
    return walk_plain_rows(
        rows, from, to,
        [&](Py_ssize_t v, Py_ssize_t size) {
            out = &lists[static_cast<std::size_t>(v)];
            out->reserve(static_cast<std::size_t>(size));
        },
        [&](Py_ssize_t, PyObject*, long long x, bool overflowed) {
            if (overflowed || x < std::numeric_limits<int>::min() || x > std::numeric_limits<int>::max()) return false;
            out->push_back(static_cast<int>(x));
            return true;
        });
}

}  // namespace

// The walk waits on memory (each entry is an object of its own), so from
// 65,536 rows a second thread converts the upper half.  No Python code runs
// meanwhile: this thread keeps the GIL and does not ask for signals until
// both end.
quorvel::Graph converted_lists(const py::object& given) {
    PyObject* rows = given.ptr();
    const Py_ssize_t n = PyList_CheckExact(rows) ? PyList_GET_SIZE(rows) : 0;
    quorvel::Graph lists(static_cast<std::size_t>(n));
    bool plain = PyList_CheckExact(rows);
    if (plain && n >= (Py_ssize_t{1} << 16)) {
        const Py_ssize_t middle = n / 2;
        bool upper = false;
        std::exception_ptr error;
        {
            const JoinedThread beside{std::thread([&] {
                try {
                    upper = convert_rows(rows, middle, n, lists);
                } catch (...) {
                    error = std::current_exception();
                }
            })};
            plain = convert_rows(rows, 0, middle, lists);
        }
        if (error) std::rethrow_exception(error);
        plain = plain && upper;
    } else if (plain) {
        plain = convert_rows(rows, 0, n, lists);
    }
    if (plain) return lists;
    try {
        return given.cast<quorvel::Graph>();
    } catch (const py::cast_error&) {
        throw py::type_error("neighbors must be a sequence of sequences of ints, one per vertex");
    }
}

// One pass over the objects themselves: no conversion and no vector per row.
// The whole graph is walked before a bad entry is reported: a later entry of
// another type sends it down the general path instead.
bool plain_vertex_lists(const py::handle& graph) {
    PyObject* rows = graph.ptr();
    if (!PyList_CheckExact(rows)) return false;
    const Py_ssize_t n = PyList_GET_SIZE(rows);
    Py_ssize_t bad_vertex = -1;
    PyObject* bad_entry = nullptr;
    const bool plain = walk_plain_rows(
        rows, 0, n, [](Py_ssize_t, Py_ssize_t) {},
        [&](Py_ssize_t v, PyObject* item, long long u, bool overflowed) {
            if (bad_vertex < 0 && (overflowed || u < 0 || u >= n)) {
                bad_vertex = v;
                bad_entry = item;
            }
            return true;
        });
    if (!plain) return false;
    if (bad_vertex >= 0) {
        // The entry as Python writes it: it may not fit in any C++ integer.
        const std::string entry = py::str(bad_entry);
        quorvel::throw_not_a_vertex(static_cast<std::size_t>(bad_vertex), entry, static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace quorvel_binding
