// quorvel_tools._native: the companion package's binding over the same core.
#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include "certified/certificate.hpp"
#include "certified/certified_search.hpp"
#include "certified/repair.hpp"
#include "common.hpp"
#include "specified/memory_estimate.hpp"

QUORVEL_TYPING_TUPLE(std::tuple<bool, std::vector<int>, std::vector<int>, std::uint64_t>)
QUORVEL_TYPING_TUPLE(std::pair<double, std::int64_t>)
QUORVEL_TYPING_TUPLE(std::tuple<std::vector<int>, std::int64_t, std::int64_t, double, double,
                                std::vector<std::pair<double, std::int64_t>>, bool>)

namespace py = pybind11;
using namespace pybind11::literals;
using quorvel::Graph;

namespace {

// The long calls release the GIL: the core copies nothing it reads from
// Python, so other threads (a progress display, a worker's heartbeat) run.
using without_gil = py::call_guard<py::gil_scoped_release>;

using SearchRun = std::tuple<std::vector<int>, std::int64_t, std::int64_t, double, double,
                             std::vector<std::pair<double, std::int64_t>>, bool>;

// Runs without the GIL and takes it only to call `callback`.  Ctrl-C (a
// KeyboardInterrupt from the signal handler, whether raised while the core
// polled or inside the callback) ends the search normally with its best
// labelling; any other error from the callback propagates.
SearchRun run_certified_search(const Graph& neighbors, int k, std::uint64_t seed, double time_limit,
                               std::int64_t iteration_limit, double stall_limit, const std::vector<int>& start,
                               const py::object& callback) {
    quorvel::CertifiedSearchOptions options;
    options.seed = seed;
    options.time_limit = time_limit;
    options.iteration_limit = iteration_limit;
    options.stall_limit = stall_limit;
    options.start = start;
    if (!callback.is_none()) {
        options.callback = [&callback](double seconds, std::int64_t iterations, std::int64_t weight, bool improved) {
            py::gil_scoped_acquire gil;
            try {
                callback(seconds, iterations, weight, improved);
            } catch (py::error_already_set& e) {
                if (e.matches(PyExc_KeyboardInterrupt)) throw quorvel::interrupted();
                throw;
            }
        };
    }
    quorvel::CertifiedSearchResult r;
    {
        py::gil_scoped_release release;
        r = quorvel::certified_search(neighbors, k, options);
    }
    if (r.interrupted && PyErr_Occurred()) {
        // The handler's KeyboardInterrupt has done its job: the search ended.
        if (!PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) throw py::error_already_set();
        PyErr_Clear();
    }
    return SearchRun(std::move(r.labels), r.weight, r.iterations, r.time_to_best, r.total_time,
                     std::move(r.trajectory), r.interrupted);
}

// What a run of the module's vns would hold, before it starts: the fields
// of the core's estimate by name (the flags as 0 or 1).
void register_memory_estimate(py::module_& m) {
    m.def(
        "estimate_vns_memory",
        [](const Graph& neighbors, int k, std::uint64_t take_all_bound, std::uint64_t intense_max,
           std::uint64_t lightweight_max) {
            const quorvel::VnsMemoryEstimate e =
                quorvel::estimate_vns_memory(neighbors, k, take_all_bound, intense_max, lightweight_max);
            return std::map<std::string, std::uint64_t>{
                {"take_all", e.take_all ? 1 : 0},
                {"exact", e.exact ? 1 : 0},
                {"intense", e.intense},
                {"light", e.light},
                {"attack_bytes", e.attack_bytes},
                {"flat_attack_bytes", e.flat_attack_bytes},
                {"full_lists_bytes", e.full_lists_bytes},
                {"samples_bytes", e.samples_bytes},
                {"construction_bytes", e.construction_bytes},
                {"search_bytes", e.search_bytes},
                {"pairs_bytes", e.pairs_bytes},
                {"peak_bytes", e.peak_bytes},
            };
        },
        without_gil(), "neighbors"_a, "k"_a, "take_all_bound"_a, "intense_max"_a, "lightweight_max"_a,
        "What quorvel.vns(neighbors, take_all_bound, intense_max, lightweight_max, k, ...) would hold in memory:\n"
        "take_all, exact (0 or 1), intense, light (attack counts), attack_bytes (one attack in a list),\n"
        "flat_attack_bytes (and while its list is built), full_lists_bytes, samples_bytes,\n"
        "construction_bytes, search_bytes (pairs_bytes of it the swap search's pair lists) and\n"
        "peak_bytes (their sum).");
}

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
    m.def("certified_search", &run_certified_search, "neighbors"_a, "k"_a, "seed"_a, "time_limit"_a,
          "iteration_limit"_a, "stall_limit"_a, "start"_a, "callback"_a,
          "(labels, weight, iterations, time to best, total time, [(seconds, weight)], interrupted) of a search\n"
          "over labellings that defend every attack of k vertices; a negative limit means none, an empty\n"
          "start the greedy cover.");
    m.def("validate_graph", &quorvel::validate_graph, "neighbors"_a,
          "Raises IndexError unless every adjacency entry names a vertex");
    register_memory_estimate(m);
}
