// Python binding of the companion package's native helpers.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <tuple>

#include "certify.hpp"

namespace py = pybind11;

PYBIND11_MODULE(_native, m) {
    m.doc() = "Native helpers of quorvel_tools";

    // CertifyResult is not registered as a Python type here, so the lambda flattens it into a
    // tuple. A label list of the wrong length raises ValueError.
    m.def(
        "certify",
        [](const quorvel_tools::Graph& neighbors, const std::vector<int>& labels, int k) {
            quorvel_tools::CertifyResult r = quorvel_tools::certify(neighbors, labels, k);
            return std::make_tuple(r.defended, r.attack, r.sets_examined);
        },
        py::arg("neighbors"), py::arg("labels"), py::arg("k"),
        "(defended, undefended attack or [], number of sets examined) for all attacks of k vertices");
    // Two adjacent vertices labelled [0, 0] with k = 1 become [0, 2]: one unit guards vertex 1,
    // the other can be sent to 0.
    m.def("repair", &quorvel_tools::repair, py::arg("neighbors"), py::arg("labels"), py::arg("k"),
          "Labelling with units added until every attack of k vertices is defended");
    // Raises ValueError when the given labels leave an attack undefended. With k outside 1..n
    // nothing can fail, so positive labels all drop to 0.
    m.def("tighten", &quorvel_tools::tighten, py::arg("neighbors"), py::arg("labels"), py::arg("k"),
          "Labelling with units removed while every attack of k vertices stays defended");
}
