// The certified search: its options, its progress reports and its result.
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "certified/certified_search.hpp"
#include "common.hpp"
#include "tools_registers.hpp"

QUORVEL_TYPING_TUPLE(std::pair<double, std::int64_t>)

namespace py = pybind11;
using namespace pybind11::literals;
using quorvel::CertifiedSearchOptions;
using quorvel::CertifiedSearchResult;
using quorvel::SearchProgress;
using quorvel::StopReason;

namespace quorvel_binding {

namespace {

CertifiedSearchOptions make_options(std::uint64_t seed, std::optional<double> time_limit,
                                    std::optional<std::int64_t> iter_limit, std::optional<double> stall,
                                    std::optional<std::int64_t> lower_bound, std::vector<int> start,
                                    double finish_reserve, int threads) {
    CertifiedSearchOptions o;
    o.seed = seed;
    o.time_limit = time_limit;
    o.iter_limit = iter_limit;
    o.stall = stall;
    o.lower_bound = lower_bound;
    o.start = std::move(start);
    o.finish_reserve = finish_reserve;
    o.threads = threads;
    return o;
}

// Runs without the GIL and takes it only to call `progress(seconds,
// iterations, weight, improved)`, which quorvel_tools.certified turns into
// the package's one progress type.  The core's interrupt hook runs Python's signal handlers
// itself, so Ctrl-C reaches the search whether it arrives during the search
// or inside the callback: either way the search ends normally with its best
// labelling.  Any other error from the callback ends the search at once and
// propagates with its own traceback.
CertifiedSearchResult run(const ConvertedGraph& neighbors, int k, const CertifiedSearchOptions& given,
                          const py::object& progress) {
    CertifiedSearchOptions options = given;
    if (!progress.is_none()) {
        options.progress = [&progress](const SearchProgress& p) {
            py::gil_scoped_acquire gil;
            try {
                progress(p.elapsed, p.iterations, p.best_weight, p.improved);
            } catch (py::error_already_set& e) {
                if (e.matches(PyExc_KeyboardInterrupt)) throw quorvel::interrupted();
                throw;
            }
        };
    }
    CertifiedSearchResult r;
    {
        py::gil_scoped_release release;
        // The certificates after a search read the graph's compact rows: they
        // are built on the other core while the search's start keeps one busy
        // (a third of a second on a million vertices).  A graph the rows
        // refuse is refused by the search itself.
        const JoinedThread rows{std::thread([&neighbors] {
            try {
                neighbors.compact();
            } catch (...) {
            }
        })};
        r = quorvel::certified_search(neighbors.lists, k, options);
    }
    if (r.interrupted && PyErr_Occurred()) {
        // The handler's KeyboardInterrupt has done its job: the search ended.
        if (!PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) throw py::error_already_set();
        PyErr_Clear();
    }
    return r;
}

}  // namespace

void register_search(py::module_& m) {
    py::enum_<StopReason> reasons(m, "StopReason",
                                  "Why a search or a solver ended; `text` is how reports and files say it.");
    for (const quorvel::StopReasonWords& words : quorvel::stop_reasons) reasons.value(words.name, words.reason);
    reasons.def_property_readonly(
        "text", [](StopReason reason) { return std::string(quorvel::stop_reason_text(reason)); },
        "the words reports, JSON files and the batch database use");

    py::class_<CertifiedSearchOptions>(m, "CertifiedSearchOptions",
                                       "When and from where the certified search runs; None is no limit.")
        .def(py::init(&make_options), py::kw_only(), "seed"_a = 0, "time_limit"_a = 10.0, "iter_limit"_a = py::none(),
             "stall"_a = py::none(), "lower_bound"_a = py::none(), "start"_a = std::vector<int>(),
             "finish_reserve"_a = 0.0, "threads"_a = 1)
        .def_readonly("seed", &CertifiedSearchOptions::seed, "seed of the search's own generator")
        .def_readonly("time_limit", &CertifiedSearchOptions::time_limit, "seconds, or None")
        .def_readonly("iter_limit", &CertifiedSearchOptions::iter_limit, "improvement attempts, or None")
        .def_readonly("stall", &CertifiedSearchOptions::stall, "seconds without improvement, or None")
        .def_readonly("lower_bound", &CertifiedSearchOptions::lower_bound,
                      "a weight no labelling goes below: the search stops on reaching it; or None")
        .def_readonly("start", &CertifiedSearchOptions::start,
                      "the labelling to start from; empty: the greedy labelling by newly covered vertices")
        .def_readonly("finish_reserve", &CertifiedSearchOptions::finish_reserve,
                      "the search stops this many times its start's duration before the time limit")
        .def_readonly("threads", &CertifiedSearchOptions::threads, "threads the search may use");

    py::class_<CertifiedSearchResult>(m, "CertifiedSearchResult", "The outcome of the certified search.")
        .def_readonly("labels", &CertifiedSearchResult::labels, "the lightest certified labelling found")
        .def_readonly("weight", &CertifiedSearchResult::weight, "its sum")
        .def_readonly("iterations", &CertifiedSearchResult::iterations, "improvement attempts made")
        .def_readonly("time_to_best", &CertifiedSearchResult::time_to_best, "seconds until `labels` was found")
        .def_readonly("total_time", &CertifiedSearchResult::total_time, "seconds the search ran")
        .def_readonly("trajectory", &CertifiedSearchResult::trajectory,
                      "(seconds, weight) of the first labelling and every improvement")
        .def_readonly("stop_reason", &CertifiedSearchResult::stop_reason, "why the search ended")
        .def_readonly("interrupted", &CertifiedSearchResult::interrupted, "True when Ctrl-C ended the search")
        .def("__repr__", [](const CertifiedSearchResult& r) {
            return "CertifiedSearchResult(weight=" + std::to_string(r.weight) +
                   ", iterations=" + std::to_string(r.iterations) + ", stop_reason='" +
                   quorvel::stop_reason_text(r.stop_reason) + "', vertices=" + std::to_string(r.labels.size()) + ")";
        });

    m.def("certified_search", &run, "neighbors"_a, "k"_a, "options"_a, "progress"_a = py::none(),
          "Search over labellings that defend every attack of k vertices; `progress(seconds, iterations, weight, "
          "improved)` is called on every improvement and about every 0.2 s.");
}

}  // namespace quorvel_binding
