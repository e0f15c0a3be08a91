// The exact certificate and the steps that make a labelling pass it.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "certified/certificate.hpp"
#include "certified/repair.hpp"
#include "common.hpp"
#include "tools_registers.hpp"

namespace py = pybind11;
using namespace pybind11::literals;
using quorvel::CertifyResult;
using quorvel::Graph;

namespace quorvel_binding {

namespace {

// The long calls release the GIL: the core copies nothing it reads from
// Python, so other threads (a progress display, a worker's heartbeat) run.
using without_gil = py::call_guard<py::gil_scoped_release>;

// Formats like Python's own repr of a list: 3 and 7 give "[3, 7]", an empty vector gives "[]".
std::string int_list(const std::vector<int>& values) {
    std::ostringstream out;
    out << '[';
    for (std::size_t i = 0; i < values.size(); ++i) out << (i ? ", " : "") << values[i];
    out << ']';
    return out.str();
}

// Shared by the Python constructor and by unpickling, so both fill the fields in the same way.
CertifyResult make_certificate(bool defended, std::vector<int> attack, std::uint64_t sets_examined,
                               std::vector<int> violating_set) {
    CertifyResult r;
    r.defended = defended;
    r.attack = std::move(attack);
    r.sets_examined = sets_examined;
    r.violating_set = std::move(violating_set);
    return r;
}

// Compares the work count as well as the verdict: two certificates that agree on everything but
// sets_examined are unequal. The vectors compare element by element, in order.
bool same(const CertifyResult& a, const CertifyResult& b) {
    return a.defended == b.defended && a.attack == b.attack && a.sets_examined == b.sets_examined &&
           a.violating_set == b.violating_set;
}

}  // namespace

void register_certificate(py::module_& m) {
    py::class_<CertifyResult>(m, "Certificate", "The exact verdict on a labelling for every attack of k vertices.")
        .def(py::init(&make_certificate), "defended"_a, "attack"_a, "sets_examined"_a,
             "violating_set"_a = std::vector<int>())
        .def_readonly("defended", &CertifyResult::defended, "True when every attack of k vertices is defended")
        .def_readonly("attack", &CertifyResult::attack,
                      "an undefended attack of k vertices, ascending; empty when defended")
        .def_readonly("sets_examined", &CertifyResult::sets_examined, "vertex sets the check looked at")
        .def_readonly(
            "violating_set", &CertifyResult::violating_set,
            "a set of vertices with label 0 or less (no single one can be dropped) whose neighbours cannot send "
            "as many units, ascending and within `attack`; empty when defended")
        .def(
            "__eq__", [](const CertifyResult& a, const CertifyResult& b) { return same(a, b); }, py::is_operator())
        .def(
            "__ne__", [](const CertifyResult& a, const CertifyResult& b) { return !same(a, b); }, py::is_operator())
        .def("__repr__",
             [](const CertifyResult& r) {
                 return "Certificate(defended=" + std::string(r.defended ? "True" : "False") +
                        ", attack=" + int_list(r.attack) + ", sets_examined=" + std::to_string(r.sets_examined) +
                        ", violating_set=" + int_list(r.violating_set) + ")";
             })
        .def(py::pickle(
            [](const CertifyResult& r) {
                return py::make_tuple(r.defended, r.attack, r.sets_examined, r.violating_set);
            },
            [](const py::tuple& t) {
                if (t.size() != 4) throw std::invalid_argument("a Certificate is pickled as 4 values");
                return make_certificate(t[0].cast<bool>(), t[1].cast<std::vector<int>>(), t[2].cast<std::uint64_t>(),
                                        t[3].cast<std::vector<int>>());
            }));

    using Labels = std::vector<int>;
    m.def(
        "certify",
        [](const ConvertedGraph& g, const Labels& labels, int k) { return quorvel::certify(g.compact(), labels, k); },
        without_gil(), "neighbors"_a, "labels"_a, "k"_a, "The certificate of `labels` for every attack of k vertices");
    m.def(
        "repair",
        [](const ConvertedGraph& g, const Labels& labels, int k) { return quorvel::repair(g.compact(), labels, k); },
        without_gil(), "neighbors"_a, "labels"_a, "k"_a,
        "Labelling with units added until every attack of k vertices is defended");
    m.def(
        "tighten",
        [](const ConvertedGraph& g, const Labels& labels, int k) { return quorvel::tighten(g.compact(), labels, k); },
        without_gil(), "neighbors"_a, "labels"_a, "k"_a,
        "Labelling with units removed while every attack of k vertices stays defended");
}

}  // namespace quorvel_binding
