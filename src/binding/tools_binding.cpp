// quorvel_tools._native: the companion package's binding over the same core.
#include <cstdint>
#include <tuple>

#include "../core/certificate.hpp"
#include "../core/repair.hpp"
#include "common.hpp"

QUORVEL_TYPING_TUPLE(std::tuple<bool, std::vector<int>, std::vector<int>, std::uint64_t>)

namespace py = pybind11;
using namespace pybind11::literals;
using quorvel::Graph;

namespace {

// The long calls release the GIL: the core copies nothing it reads from
// Python, so other threads (a progress display, a worker's heartbeat) run.
using without_gil = py::call_guard<py::gil_scoped_release>;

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

    m.def("read_matrix", &quorvel::read_matrix, "file_path"_a,
          "Adjacency lists from a comma-separated adjacency-matrix file; a refused field raises\n"
          "ValueError(message, line, reason).");
    m.def(
        "certify",
        [](const Graph& neighbors, const std::vector<int>& labels, int k) {
            quorvel::CertifyResult r = quorvel::certify(neighbors, labels, k);
            return std::make_tuple(r.defended, std::move(r.attack), std::move(r.violating_set), r.sets_examined);
        },
        without_gil(), "neighbors"_a, "labels"_a, "k"_a,
        "(defended, undefended attack or [], violating set or [], number of sets examined) for all attacks of k "
        "vertices");
    m.def("repair", &quorvel::repair, without_gil(), "neighbors"_a, "labels"_a, "k"_a,
          "Labelling with units added until every attack of k vertices is defended");
    m.def("tighten", &quorvel::tighten, without_gil(), "neighbors"_a, "labels"_a, "k"_a,
          "Labelling with units removed while every attack of k vertices stays defended");
    m.def("validate_graph", &quorvel::validate_graph, "neighbors"_a,
          "Raises IndexError unless every adjacency entry names a vertex");
}
