// The pieces of quorvel_tools._native, one file per concept; the module file
// calls each once.
#pragma once

#include <pybind11/pybind11.h>

namespace quorvel_binding {

// Graph, validate_graph, plain_int_lists, lists_from_arcs, read_number_pairs, count_edges.
void register_graph(pybind11::module_& m);

// Certificate, certify, repair, tighten.
void register_certificate(pybind11::module_& m);

// SearchProgress, CertifiedSearchOptions, CertifiedSearchResult, certified_search.
void register_search(pybind11::module_& m);

// VnsMemoryEstimate, estimate_vns_memory.
void register_memory_estimate(pybind11::module_& m);

// packing_bound.
void register_bound(pybind11::module_& m);

}  // namespace quorvel_binding
