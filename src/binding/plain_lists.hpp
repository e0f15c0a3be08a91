// Adjacency lists from Python objects: plain lists of exact ints read
// directly through the C API, from 65,536 rows on two threads.
#pragma once

#include <pybind11/pybind11.h>

#include "graph.hpp"

namespace quorvel_binding {

// The lists in the core's form; a TypeError for anything that is not a
// sequence of sequences of ints.
quorvel::Graph converted_lists(const pybind11::object& given);

// True for a list of lists of exact ints (bools and other integer types
// aside) each naming a vertex; the core's IndexError for the first list
// holding one that does not; false for anything else.
bool plain_vertex_lists(const pybind11::handle& graph);

}  // namespace quorvel_binding
