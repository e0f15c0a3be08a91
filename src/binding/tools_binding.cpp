// quorvel_tools._native: the companion package's binding over the same core.
// Each concept registers itself from its own file (register_*.cpp).
#include "common.hpp"
#include "tools_registers.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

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
    quorvel_binding::register_certificate(m);
    quorvel_binding::register_search(m);
    quorvel_binding::register_memory_estimate(m);
    quorvel_binding::register_bound(m);
    m.def("validate_graph", &quorvel::validate_graph, "neighbors"_a,
          "Raises IndexError unless every adjacency entry names a vertex");
}
