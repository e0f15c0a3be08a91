// quorvel_tools._native: the companion package's binding over the same core.
// Each concept registers itself from its own file (register_*.cpp).
#include "common.hpp"
#include "tools_registers.hpp"

PYBIND11_MODULE(_native, m) {
    m.doc() = "Native core of quorvel_tools";
    quorvel_binding::install_core_errors();
    // First: the functions taking a Graph name it in their signatures.
    quorvel_binding::register_graph(m);
    quorvel_binding::register_certificate(m);
    quorvel_binding::register_search(m);
    quorvel_binding::register_memory_estimate(m);
    quorvel_binding::register_bound(m);
}
