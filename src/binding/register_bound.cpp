// The packing bound: a near-linear lower bound on the lightest defending labelling.
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include "certified/packing_bound.hpp"
#include "common.hpp"
#include "tools_registers.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace quorvel_binding {

void register_bound(py::module_& m) {
    m.def(
        "packing_bound",
        [](const ConvertedGraph& neighbors, int k, std::optional<double> time_limit, std::optional<int> rounds,
           std::optional<int> threads) {
            if (time_limit && !(*time_limit >= 0.0)) {
                throw std::invalid_argument("time_limit must be a non-negative number of seconds");
            }
            if (rounds && *rounds < 0) throw std::invalid_argument("rounds must be at least 0");
            if (threads && *threads < 1) throw std::invalid_argument("threads must be at least 1");
            const double seconds = time_limit ? *time_limit : std::numeric_limits<double>::infinity();
            quorvel::PackingOptions options;
            if (rounds) options.rounds = *rounds;
            if (threads) options.threads = *threads;
            py::gil_scoped_release release;
            return quorvel::packing_bound(neighbors.lists, k, seconds, options);
        },
        "neighbors"_a, "k"_a, "time_limit"_a = py::none(), py::kw_only(), "rounds"_a = py::none(),
        "threads"_a = py::none(),
        "A lower bound on the weight of every labelling defending all attacks on k vertices; after\n"
        "time_limit seconds the best pass so far gives it");
}

}  // namespace quorvel_binding
