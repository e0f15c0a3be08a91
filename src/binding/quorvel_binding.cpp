// The quorvel module: the thirteen functions registered over the core, their
// arguments and results converted.  The translation of the core's errors is
// common.hpp's, shared with the companion's binding.

#include <iostream>

#include "common.hpp"
#include "graph.hpp"
#include "specified/attacks.hpp"
#include "specified/combinations.hpp"
#include "specified/greedy.hpp"
#include "specified/shaking.hpp"
#include "specified/swap_search.hpp"
#include "specified/verification.hpp"
#include "specified/vns.hpp"

namespace {

// Attack lists can hold millions of small lists.  While they are built the
// cyclic collector would sweep the growing result again and again (most of
// the time of a large conversion), so it is paused for the conversion.
struct ManyLists {
    // A type of its own is what selects the caster below. A bare Graph would go through the
    // ordinary list conversion with the collector running.
    quorvel::Graph lists;
};

// Scope guard around one conversion. The destructor turns the collector on again only if this
// object turned it off, so a caller who had already disabled it finds it still disabled, and a
// pause nested in another leaves the outer one in force.
class CollectorPause {
public:
    // Pausing is only a speed-up, so a failure here never reaches the caller: without the gc
    // module both members keep their defaults and the destructor has nothing to undo.
    CollectorPause() {
        gc_ = PyImport_ImportModule("gc");
        if (gc_ == nullptr) {
            PyErr_Clear();
            return;
        }
        PyObject* on = PyObject_CallMethod(gc_, "isenabled", nullptr);
        // PyObject_IsTrue gives -1 on error, hence the comparison with 1: a failed query counts as
        // "not enabled" and the collector is left alone.
        paused_ = on != nullptr && PyObject_IsTrue(on) == 1;
        Py_XDECREF(on);
        if (paused_) Py_XDECREF(PyObject_CallMethod(gc_, "disable", nullptr));
        // Drops whatever isenabled or disable may have raised, so that the conversion starts with
        // no error set.
        PyErr_Clear();
    }
    ~CollectorPause() {
        if (paused_) {
            // Keeps an error the conversion may have set.
            PyObject *type, *value, *trace;
            // Fetching also clears the error indicator, which must be empty while enable is
            // called. PyErr_Restore then takes the three references back, so they are not released
            // here.
            PyErr_Fetch(&type, &value, &trace);
            Py_XDECREF(PyObject_CallMethod(gc_, "enable", nullptr));
            PyErr_Clear();
            PyErr_Restore(type, value, trace);
        }
        Py_XDECREF(gc_);
    }
    // A copy would release the one reference to gc twice and could enable the collector while the
    // other object still counts on the pause.
    CollectorPause(const CollectorPause&) = delete;
    CollectorPause& operator=(const CollectorPause&) = delete;

private:
    PyObject* gc_ = nullptr;
    bool paused_ = false;
};

}  // namespace

namespace pybind11 {
namespace detail {
// Serves results only: ManyLists travels from C++ to Python and never back.
template <>
class type_caster<ManyLists> {
public:
    // Borrows the Graph caster's name, so signatures show the plain nested list type and the
    // wrapper stays invisible to Python.
    PYBIND11_TYPE_CASTER(ManyLists, make_caster<quorvel::Graph>::name);
    // No Python object converts to ManyLists, so a function taking one as an argument could not be
    // called.
    bool load(handle, bool) { return false; }
    static handle cast(ManyLists&& src, return_value_policy policy, handle parent) {
        // Lives until after the return value has been built, so the whole conversion runs under
        // the pause, also when it fails halfway.
        CollectorPause pause;
        return make_caster<quorvel::Graph>::cast(std::move(src.lists), policy, parent);
    }
};
}  // namespace detail
}  // namespace pybind11

// The macro opens namespace pybind11 itself, so these stand at global scope, and each must come
// before the first use of its type's caster. Order matters among them too: the pair holding a
// std::pair<int, int> needs that inner one named first, and then renders as Tuple[List[int],
// Tuple[int, int]].
QUORVEL_TYPING_TUPLE(std::pair<std::vector<int>, int>)
QUORVEL_TYPING_TUPLE(std::pair<int, int>)
QUORVEL_TYPING_TUPLE(std::pair<int, std::vector<int>>)
QUORVEL_TYPING_TUPLE(std::pair<bool, std::unordered_set<int>>)
QUORVEL_TYPING_TUPLE(std::pair<std::vector<int>, std::pair<int, int>>)
QUORVEL_TYPING_TUPLE(std::tuple<int, quorvel::Coverage, std::unordered_set<int>>)
QUORVEL_TYPING_TUPLE(quorvel::VnsResult)

namespace py = pybind11;
using namespace pybind11::literals;
using quorvel::Graph;

namespace {

using quorvel_binding::printing_to_sys_stdout;

}  // namespace

PYBIND11_MODULE(quorvel, m) {
    quorvel_binding::install_core_errors();

    m.def("read_instance", &quorvel::read_instance, "Read instance from the given file_path", "file_path"_a);

    m.def("greedy_uncovered", &quorvel::greedy_uncovered, "Greedy algorithm based on node coverage", "neighbors"_a,
          "num_attacks"_a);

    m.def("initialize", &quorvel::initialize, "Initialize the solution of VNS using the greedy algorithm",
          "neighbors"_a, "num_attacks"_a);

    m.def("shaking", &quorvel::shaking, "Shaking operator", "solution"_a, "k"_a);

    m.def("solution_quasi_infeasibility_roulette", &quorvel::solution_quasi_infeasibility_roulette,
          "Probabilistic quasi-infeasibility verification", "solution"_a, "neighbors"_a, "predefined_attacks"_a,
          "tries"_a, "num_alternatives_cutoff"_a, "create_coverage_info"_a = false);

    m.def(
        "binary_solution_quasi_infeasibility_roulette_lazy_combinations",
        [](const std::vector<int>& solution, const Graph& neighbors, int num_attacks, std::uint64_t max_attack_comb,
           int tries, std::uint32_t num_alternatives_cutoff, int log_per_attacks) {
            return printing_to_sys_stdout([&](std::ostream& out) {
                return quorvel::binary_solution_quasi_infeasibility_roulette_lazy_combinations(
                    solution, neighbors, num_attacks, max_attack_comb, tries, num_alternatives_cutoff, log_per_attacks,
                    out);
            });
        },
        "Binary quasi-infeasibility verification", "solution"_a, "neighbors"_a, "num_attacks"_a, "max_attack_comb"_a,
        "tries"_a, "num_alternatives_cutoff"_a, "log_per_attacks"_a = 1000000);

    m.def("local_search_swap_first_impr", &quorvel::local_search_swap_first_impr,
          "Local search based on swaps with first improvement strategy", "solution"_a, "neighbors"_a, "attacks"_a,
          "tries"_a, "num_alternatives_cutoff"_a);

    m.def("is_attack_defended", &quorvel::is_attack_defended,
          "Check if the given attack is defended with the given solution", "solution"_a, "neighbors"_a, "attack"_a,
          "tries"_a, "num_alternatives_cutoff"_a);

    m.def(
        "make_attacks_Ns",
        [](int n, int k, const Graph& neighbors, int s) {
            return printing_to_sys_stdout(
                [&](std::ostream& out) { return ManyLists{quorvel::make_attacks_Ns(n, k, neighbors, s, out)}; });
        },
        "Generate attacks based on s-th neighborhood in the graph", "n"_a, "k"_a, "neighbors"_a, "s"_a = 3);

    m.def("calc_num_combinations", &quorvel::calc_num_combinations,
          "Calculate the number of possible combinations n over k", "n"_a, "k"_a);

    m.def("find_connected_components", &quorvel::find_connected_components, "Find connected components in the graph",
          "neighbors"_a);

    m.def(
        "generate_combinations_new",
        [](const std::vector<int>& xs, int k) { return ManyLists{quorvel::generate_combinations_new(xs, k)}; },
        "Generate combinations of length k of elements from xs", "xs"_a, "k"_a);

    m.def(
        "vns",
        [](const Graph& neighbors, std::uint64_t comb_take_all_bound, std::uint64_t comb_intense_max,
           std::uint64_t comb_lightweight_max, int num_attacks, int time_limit, int iter_limit, int k_min, int k_max,
           float move_prob, int tries, std::uint32_t num_alternatives_cutoff, bool verbose) {
            return printing_to_sys_stdout([&](std::ostream& out) {
                return quorvel::vns(neighbors, comb_take_all_bound, comb_intense_max, comb_lightweight_max, num_attacks,
                                    time_limit, iter_limit, k_min, k_max, move_prob, tries, num_alternatives_cutoff,
                                    verbose, out);
            });
        },
        "VNS algorithm", "neighbors"_a, "comb_take_all_bound"_a, "comb_intense_max"_a, "comb_lightweight_max"_a,
        "num_attacks"_a, "time_limit"_a, "iter_limit"_a, "k_min"_a, "k_max"_a, "move_prob"_a, "tries"_a,
        "num_alternatives_cutoff"_a, "verbose"_a = false);
}
