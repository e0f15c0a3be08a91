// Graphs at the boundary: the converted Graph, the checks of adjacency
// lists, and the readers' native steps (adjacency lists from arcs, number
// pairs from text, the edge count).
#include <pybind11/numpy.h>
#include <pybind11/typing.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "common.hpp"
#include "plain_lists.hpp"
#include "tools_registers.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace quorvel_binding {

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

using ArcsArray = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

// Taken as objects: any integer array converts (a copy only when not int64 already).
py::typing::List<py::typing::List<int>> lists_from_arcs(std::size_t n, const py::object& head_array,
                                                        const py::object& tail_array) {
    const auto heads = ArcsArray::ensure(head_array), tails = ArcsArray::ensure(tail_array);
    if (!heads || !tails || heads.ndim() != 1 || tails.ndim() != 1 || heads.size() != tails.size())
        throw std::invalid_argument("heads and tails must be one-dimensional arrays of the same length");
    quorvel::Graph lists;
    {
        py::gil_scoped_release release;
        lists = quorvel::lists_from_arcs(n, heads.data(), tails.data(), static_cast<std::size_t>(heads.size()));
    }
    return shared_int_lists(lists);
}

py::object read_number_pairs(const py::bytes& data) {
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
}

}  // namespace

void register_graph(py::module_& m) {
    py::class_<ConvertedGraph>(m, "Graph", "Adjacency lists converted once, for several calls on one graph")
        .def(py::init([](const py::object& lists) { return ConvertedGraph{converted_lists(lists)}; }), "neighbors"_a)
        .def("__len__", [](const ConvertedGraph& g) { return g.lists.size(); });
    py::implicitly_convertible<py::list, ConvertedGraph>();
    py::implicitly_convertible<py::tuple, ConvertedGraph>();

    m.def("validate_graph", &quorvel::validate_graph, "neighbors"_a,
          "Raises IndexError unless every adjacency entry names a vertex");
    m.def("plain_int_lists", &plain_vertex_lists, "neighbors"_a,
          "True for a list of lists of ints (bool and other integer types aside) that all name a vertex;\n"
          "IndexError naming the first list that holds one that does not; False for anything else.");
    m.def("lists_from_arcs", &lists_from_arcs, "n"_a, "heads"_a, "tails"_a,
          "Adjacency lists holding tails[i] in the list of heads[i], each ascending, without repeats and self-loops");
    m.def("read_number_pairs", &read_number_pairs, "data"_a,
          "The whole numbers of a text with exactly two on each non-blank line (digits, blanks, line ends only);\n"
          "None for any other text.");
    m.def(
        "count_edges", [](const ConvertedGraph& g) { return quorvel::count_edges(g.lists); },
        py::call_guard<py::gil_scoped_release>(), "neighbors"_a,
        "Vertex pairs joined in at least one direction (repeats and self-loops aside)");
}

}  // namespace quorvel_binding
