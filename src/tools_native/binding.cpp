// Python binding of the companion package's native helpers.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "certify.hpp"

namespace py = pybind11;

PYBIND11_MODULE(_native, m) {
    m.doc() = "Native helpers of quorvel_tools";
}
