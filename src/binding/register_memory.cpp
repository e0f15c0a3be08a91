// What a run of the module's vns would hold in memory, known before it starts.
#include "common.hpp"
#include "specified/memory_estimate.hpp"
#include "tools_registers.hpp"

namespace py = pybind11;
using namespace pybind11::literals;
using quorvel::VnsMemoryEstimate;

namespace quorvel_binding {

void register_memory_estimate(py::module_& m) {
    py::class_<VnsMemoryEstimate>(m, "VnsMemoryEstimate",
                                  "Attack counts and bytes a vns run would hold; made by estimate_vns_memory only")
        .def_readonly("take_all", &VnsMemoryEstimate::take_all)
        .def_readonly("exact", &VnsMemoryEstimate::exact)
        .def_readonly("intense", &VnsMemoryEstimate::intense)
        .def_readonly("light", &VnsMemoryEstimate::light)
        .def_readonly("attack_bytes", &VnsMemoryEstimate::attack_bytes)
        .def_readonly("flat_attack_bytes", &VnsMemoryEstimate::flat_attack_bytes)
        .def_readonly("full_lists_bytes", &VnsMemoryEstimate::full_lists_bytes)
        .def_readonly("samples_bytes", &VnsMemoryEstimate::samples_bytes)
        .def_readonly("construction_bytes", &VnsMemoryEstimate::construction_bytes)
        .def_readonly("search_bytes", &VnsMemoryEstimate::search_bytes)
        .def_readonly("pairs_bytes", &VnsMemoryEstimate::pairs_bytes)
        .def_readonly("peak_bytes", &VnsMemoryEstimate::peak_bytes);
    m.def("estimate_vns_memory", &quorvel::estimate_vns_memory, py::call_guard<py::gil_scoped_release>(), "neighbors"_a,
          "k"_a, "take_all_bound"_a, "intense_max"_a, "lightweight_max"_a,
          "What quorvel.vns(neighbors, take_all_bound, intense_max, lightweight_max, k, ...) would hold in\n"
          "memory: attack counts, bytes of each group, and peak_bytes, their sum.");
}

}  // namespace quorvel_binding
