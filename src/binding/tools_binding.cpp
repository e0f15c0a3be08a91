// quorvel_tools._native: the companion package's binding over the same core.
// Each concept registers itself from its own file (register_*.cpp).
#include <exception>
#include <limits>
#include <optional>

#include <pybind11/numpy.h>
#include <pybind11/typing.h>

#include "common.hpp"
#include "tools_registers.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

// Python lists of the adjacency lists in which every mention of vertex v is
// the same int object: one object per vertex instead of one per entry, a
// tenth of the allocations and memory on a graph of average degree ten.
py::typing::List<py::typing::List<int>> shared_int_lists(const quorvel::Graph& lists) {
    const std::size_t n = lists.size();
    std::vector<py::object> vertex(n);
    for (std::size_t v = 0; v < n; ++v) vertex[v] = py::int_(v);
    py::typing::List<py::typing::List<int>> out(n);
    for (std::size_t v = 0; v < n; ++v) {
        PyObject* row = PyList_New(static_cast<Py_ssize_t>(lists[v].size()));
        if (!row) throw py::error_already_set();
        for (std::size_t j = 0; j < lists[v].size(); ++j) {
            PyObject* item = vertex[static_cast<std::size_t>(lists[v][j])].ptr();
            Py_INCREF(item);
            PyList_SET_ITEM(row, static_cast<Py_ssize_t>(j), item);
        }
        PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(v), row);
    }
    return out;
}

// Walks rows [from, to) of a list of lists of exact ints through the C
// API, calling row(v, size) before the entries of row v and entry(v, value,
// overflowed) for each; false, at once, for anything else (bools and other
// integer types included) or when `entry` returns false.  The callers'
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
            if (!entry(v, x, overflow != 0)) return false;
        }
    }
    return true;
}

template <class Row, class Entry>
bool walk_plain_lists(PyObject* rows, Row&& row, Entry&& entry) {
    return PyList_CheckExact(rows) && walk_plain_rows(rows, 0, PyList_GET_SIZE(rows), row, entry);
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
        [&](Py_ssize_t, long long x, bool overflowed) {
            if (overflowed || x < std::numeric_limits<int>::min() || x > std::numeric_limits<int>::max()) return false;
            out->push_back(static_cast<int>(x));
            return true;
        });
}

// Lists of exact ints read directly: on a million rows several times faster
// than the generic conversion, which takes everything else as before.  The
// walk waits on memory (each entry is an object of its own), so from 65,536
// rows a second thread converts the upper half: 0.2 s instead of 0.35 s on
// a million vertices of average degree ten.  No Python code runs meanwhile:
// this thread keeps the GIL and does not ask for signals until both end.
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
            const quorvel_binding::JoinedThread beside{std::thread([&] {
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

}  // namespace

PYBIND11_MODULE(_native, m) {
    m.doc() = "Native core of quorvel_tools";
    quorvel_binding::install_core_errors();

    // A refused matrix field: ValueError(message, line, reason), so the
    // Python side can say where without reading the file again.
    py::register_local_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const quorvel::matrix_format_error& e) {
            py::object error = py::reinterpret_steal<py::object>(
                PyObject_CallFunction(PyExc_ValueError, "sis", e.what(), e.line, e.reason.c_str()));
            if (error) PyErr_SetObject(PyExc_ValueError, error.ptr());
        }
    });

    // Registered before the functions taking it, so that their signatures name it.
    py::class_<quorvel_binding::ConvertedGraph>(m, "Graph",
                                                "Adjacency lists converted once, for several calls on one graph")
        .def(py::init([](const py::object& lists) { return quorvel_binding::ConvertedGraph{converted_lists(lists)}; }),
             "neighbors"_a)
        .def("__len__", [](const quorvel_binding::ConvertedGraph& g) { return g.lists.size(); });
    py::implicitly_convertible<py::list, quorvel_binding::ConvertedGraph>();
    py::implicitly_convertible<py::tuple, quorvel_binding::ConvertedGraph>();

    m.def("read_matrix", &quorvel::read_matrix, "file_path"_a,
          "Adjacency lists from a comma-separated adjacency-matrix file; a refused field raises\n"
          "ValueError(message, line, reason).");
    quorvel_binding::register_certificate(m);
    quorvel_binding::register_search(m);
    quorvel_binding::register_memory_estimate(m);
    quorvel_binding::register_bound(m);
    m.def("validate_graph", &quorvel::validate_graph, "neighbors"_a,
          "Raises IndexError unless every adjacency entry names a vertex");
    m.def(
        "plain_int_lists",
        [](const py::handle& graph) -> std::optional<long long> {
            // One pass over the objects themselves: no conversion and no
            // vector per row, a fraction of a second for ten million entries.
            const long long n = PyList_Check(graph.ptr()) ? PyList_GET_SIZE(graph.ptr()) : 0;
            long long first_bad = -1;
            const bool plain = walk_plain_lists(
                graph.ptr(), [](Py_ssize_t, Py_ssize_t) {},
                [&](Py_ssize_t v, long long u, bool overflowed) {
                    if (first_bad < 0 && (overflowed || u < 0 || u >= n)) first_bad = v;
                    return true;
                });
            if (!plain) return std::nullopt;
            return first_bad;
        },
        "neighbors"_a,
        "For a list of lists of ints (bool and other integer types aside): -1 when every entry names a\n"
        "vertex, else the first vertex whose list holds one that does not; None for anything else.");
    using arcs_array = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;
    m.def(
        "lists_from_arcs",
        [](std::size_t n, const py::object& head_array, const py::object& tail_array) {
            // Taken as objects: any integer array converts (a copy only when not int64 already).
            const auto heads = arcs_array::ensure(head_array), tails = arcs_array::ensure(tail_array);
            if (!heads || !tails || heads.ndim() != 1 || tails.ndim() != 1 || heads.size() != tails.size())
                throw std::invalid_argument("heads and tails must be one-dimensional arrays of the same length");
            quorvel::Graph lists;
            {
                py::gil_scoped_release release;
                lists = quorvel::lists_from_arcs(n, heads.data(), tails.data(), static_cast<std::size_t>(heads.size()));
            }
            return shared_int_lists(lists);
        },
        "n"_a, "heads"_a, "tails"_a,
        "Adjacency lists holding tails[i] in the list of heads[i], each ascending, without repeats and self-loops");
    m.def(
        "read_number_pairs",
        [](const py::bytes& data) -> py::object {
            char* text = nullptr;
            Py_ssize_t size = 0;
            if (PyBytes_AsStringAndSize(data.ptr(), &text, &size) != 0) throw py::error_already_set();
            auto values = std::make_unique<std::vector<std::int64_t>>();
            bool plain = false;
            {
                py::gil_scoped_release release;
                plain = quorvel::read_number_pairs(text, static_cast<std::size_t>(size), *values);
            }
            if (!plain) return py::none();
            // The array takes the vector over: no copy of a million-edge file's numbers.
            std::vector<std::int64_t>* owned = values.release();
            py::capsule free_when_done(owned, [](void* p) { delete static_cast<std::vector<std::int64_t>*>(p); });
            return py::array_t<std::int64_t>(static_cast<py::ssize_t>(owned->size()), owned->data(), free_when_done);
        },
        "data"_a,
        "The whole numbers of a text with exactly two on each non-blank line (digits, blanks, line ends only);\n"
        "None for any other text.");
    m.def(
        "count_edges", [](const quorvel_binding::ConvertedGraph& g) { return quorvel::count_edges(g.lists); },
        py::call_guard<py::gil_scoped_release>(), "neighbors"_a,
        "Vertex pairs joined in at least one direction (repeats and self-loops aside)");
}
