"""solve(): methods, options table, repair and tighten, names, the result and its serializer."""

import itertools
import json
import re
import subprocess
import sys
import threading
import time
import traceback
import types

import networkx as nx
import numpy as np
import pytest

import quorvel
import quorvel_tools
from quorvel_tools import OPTIONS, SolveResult, certify, exact, read_graph, repair, solve, tighten
from quorvel_tools.certified import usable_cores
from quorvel_tools.exact import ExactResult
from quorvel_tools.methods import RUNNERS
from quorvel_tools.methods.certified import FINISH_RESERVE
from quorvel_tools.options import SearchOptions, flag, vns_arguments
from quorvel_tools.progress import Progress
from quorvel_tools.result import StopReason
from quorvel_tools.solve import default_method

from helpers import DEFAULT_OPTIONS, defends_all, draws_nothing, run_fresh

# Short runs of the module's search: the iteration limit, not the clock, ends them.
SHORT = dict(method="vns", time_limit=1000, iter_limit=40)
PATH5 = [[1], [0, 2], [1, 3], [2, 4], [3]]


def lightest_by_brute_force(neighbors, k, most=3):
    """The least weight of a labelling with labels up to ``most`` that defends every attack."""
    return min(
        sum(labels)
        for labels in itertools.product(range(most + 1), repeat=len(neighbors))
        if defends_all(neighbors, list(labels), k)
    )


def test_package_exports():
    for name in (
        "solve",
        "SolveResult",
        "OPTIONS",
        "certify",
        "repair",
        "tighten",
        "read_graph",
        "read_named_graph",
        "write_graph",
        "__version__",
    ):
        assert hasattr(quorvel_tools, name), name
    assert quorvel_tools.__version__ == "0.1.0"


# ------------------------------------------------------------ options table


def test_every_vns_parameter_comes_from_one_row():
    signature = quorvel.vns.__doc__.splitlines()[0]
    parameters = set(re.findall(r"(\w+):", signature.split("->")[0]))
    arguments = vns_arguments(SearchOptions())
    assert set(arguments) | {"neighbors", "num_attacks"} == parameters
    assert {option.vns_name for option in OPTIONS if option.vns_name} == set(arguments)
    assert len({option.name for option in OPTIONS}) == len(OPTIONS)
    assert [flag(option) for option in OPTIONS if option.name == "alternatives_cutoff"] == ["--alternatives-cutoff"]


def test_solve_takes_each_search_option_as_a_keyword_or_all_at_once():
    import inspect

    parameters = inspect.signature(solve).parameters
    assert all(parameters[option.name].default is None for option in OPTIONS)
    given = solve(PATH5, 1, options=SearchOptions(time_limit=1000, iter_limit=40), method="vns")
    assert given.options == solve(PATH5, 1, **SHORT).options == SearchOptions(time_limit=1000, iter_limit=40)
    with pytest.raises(TypeError, match=r"not both \(iter_limit\)"):
        solve(PATH5, 1, options=SearchOptions(), iter_limit=3)


@pytest.mark.parametrize("seconds, whole", [(0.5, 1), (2.0, 2), (2.01, 3), (0.0, 0)])
def test_vns_gets_the_time_limit_rounded_up(seconds, whole):
    assert vns_arguments(SearchOptions(time_limit=seconds))["time_limit"] == whole


def test_defaults():
    assert SearchOptions().to_dict() == DEFAULT_OPTIONS
    # No stall rule unless one is given: the search uses its whole time limit.
    assert SearchOptions(time_limit=1).stall is None and SearchOptions().stop.limits()["stall"] is None
    assert SearchOptions(stall=0.25).stall == 0.25


# ------------------------------------------------------------ the module's search


@pytest.mark.parametrize("name, k", [("grid-6x6", 2), ("myciel4", 3), ("geometric-60", 2), ("geometric-60", 3)])
def test_bundled_examples_come_back_certified(name, k):
    result = solve(name, k, **SHORT)
    neighbors = read_graph(name)
    assert isinstance(result, SolveResult)
    assert result.defended and result.certificate.defended and result.certified
    assert result.weight == sum(result.labels)
    assert result.units_added == sum(result.labels) - result.raw_weight + result.units_removed
    assert result.raw_certificate == certify(neighbors, result.search.labels, k)
    assert result.search.weight == sum(result.search.labels)  # the fitness pair is (quasi-infeasibility, weight)
    assert result.neighbors == neighbors
    assert (result.method, result.seed, result.lower_bound, result.gap, result.interrupted) == (
        "vns",
        None,
        None,
        None,
        False,
    )
    assert result.iterations == 40  # as performed: the module also counts the step it abandons
    assert result.trajectory == [(pytest.approx(result.total_time - result.times.bound, abs=0.1), result.weight)]
    if k == 2:
        assert defends_all(neighbors, result.labels, k)


def test_a_fixed_run_gives_fixed_results():
    # geometric-60 with K = 3: the search's labelling misses an attack, repair
    # adds 4 units and tighten takes 1 back.
    # Long on purpose: one pinned call sequence and its expected fields, kept together.
    out = run_fresh(
        """
        import json
        from quorvel_tools import solve
        statuses = []
        r = solve("geometric-60", 3, method="vns", time_limit=1000, iter_limit=100, progress=statuses.append)
        print(json.dumps([r.labels, r.weight, r.search.labels, [r.search.quasi_infeasibility, r.search.weight], r.iterations,
                          r.raw_certificate.attack, r.units_added, r.units_removed, r.certificate.defended,
                          statuses]))
        """
    )
    labels, weight, raw, fitness, iterations, raw_attack, added, removed, defended, statuses = out
    # Following the search's progress changes nothing in it.
    assert statuses[0][:4] == [0.0, 0, statuses[0][2], True] and statuses[-1][1:3] == [100, 33]
    assert all(status[5] is False for status in statuses) and len(statuses) == 101
    assert (weight, fitness, iterations, raw_attack, added, removed, defended) == (
        36,
        [0, 33],
        100,
        [0, 17, 50],
        4,
        1,
        True,
    )
    assert labels == [
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        3,
        4,
        0,
        3,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        3,
        0,
        0,
        2,
        4,
        0,
        0,
        0,
        0,
        2,
        0,
        4,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        3,
        0,
        0,
        4,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        2,
        2,
        0,
        0,
    ]
    assert sum(raw) == 33


def test_only_the_search_draws_from_the_generator():
    # After solve(), the generator stands where a bare vns() call leaves it.
    probe = "print(json.dumps([labels, quorvel.shaking([1] * 10, 3)]))"
    via_solve = run_fresh(
        """
        import json, quorvel
        from quorvel_tools import solve
        labels = solve("geometric-60", 3, method="vns", time_limit=1000, iter_limit=30).search.labels
        """
        + probe
    )
    bare = run_fresh(
        """
        import json, quorvel
        from quorvel_tools import read_graph
        labels = quorvel.vns(read_graph("geometric-60"), 50000, 2000, 200, 3, 1000, 30, 1, 3, 0.5, 10, 1000)[0]
        """
        + probe
    )
    assert via_solve == bare


def test_verbose_lines_go_to_standard_error(capsys):
    solve("grid-6x6", 2, method="vns", time_limit=1000, iter_limit=3, verbose=True)
    out, err = capsys.readouterr()
    assert out == ""
    assert err.startswith("Initial solution fitness: ") and "s iter: 3 k: " in err
    solve("grid-6x6", 2, method="vns", time_limit=1000, iter_limit=3)
    assert capsys.readouterr() == ("", "")


def _failing_progress(raised, after=5):
    """A progress callback that raises once the search has made ``after`` steps."""

    def failing_progress(status):
        if status.iterations >= after:
            raised.append(time.monotonic())
            raise RuntimeError("enough")

    return failing_progress


@pytest.mark.parametrize("verbose", [False, True])
def test_an_exception_from_progress_ends_the_module_search_at_once(capsys, verbose):
    raised = []
    with pytest.raises(RuntimeError, match="enough") as caught:
        solve("geometric-60", 3, method="vns", time_limit=60, verbose=verbose, progress=_failing_progress(raised))
    ended = time.monotonic()
    assert len(raised) == 1 and ended - raised[0] < 0.5
    assert any(entry.name == "failing_progress" for entry in caught.traceback)
    # Told as the callback's failure alone, not as an interrupt.
    assert "KeyboardInterrupt" not in "".join(traceback.format_exception(caught.type, caught.value, caught.tb))
    time.sleep(0.3)  # no interrupt is left to land after the call
    assert capsys.readouterr().out == ""


def test_outside_the_main_thread_an_exception_from_progress_waits_for_the_end():
    raised, caught = [], []

    def run():
        began = time.monotonic()
        try:
            solve("geometric-60", 3, method="vns", time_limit=2, progress=_failing_progress(raised))
        except RuntimeError as error:
            caught.append((error, time.monotonic() - began))

    worker = threading.Thread(target=run)
    worker.start()
    worker.join(60)
    assert [str(error) for error, _ in caught] == ["enough"] and len(raised) == 1
    # The main thread could not be interrupted for it: the search ran to its
    # time limit (however early or late the callback raised; a slow build can
    # take most of the limit for its first steps).
    assert caught[0][1] >= 1.9


def test_raw_result_is_the_search_labelling():
    result = solve("geometric-60", 3, certified=False, **SHORT)
    assert result.labels == result.search.labels
    assert result.certificate == result.raw_certificate
    assert (result.units_added, result.units_removed, result.certified) == (0, 0, False)


def test_graph_inputs(tmp_path):
    path = tmp_path / "path.edges"
    path.write_text("0 1\n1 2\n2 3\n3 4\n")
    from_file = solve(str(path), 1, **SHORT)
    from_pathlike = solve(path, 1, **SHORT)
    from_lists = solve(PATH5, 1, **SHORT)
    from_txt = tmp_path / "path.txt"
    from_txt.write_text("0 1\n1 2\n2 3\n3 4\n")
    from_sniffed = solve(str(from_txt), 1, **SHORT)
    from_networkx = solve(nx.path_graph(5), 1, **SHORT)
    for result in (from_file, from_pathlike, from_lists, from_sniffed, from_networkx):
        assert result.defended and result.neighbors == PATH5
        assert result.nodes is None and list(result.labels_by_node) == [0, 1, 2, 3, 4]
    # A path of 5 vertices needs ceil(2n/3) = 4 units against single attacks.
    assert from_lists.weight >= 4


def test_names_in_names_out():
    graph = nx.Graph([("paris", "lyon"), ("lyon", "nice"), ("nice", "paris"), ("nice", "monaco")])
    result = solve(graph, 1, **SHORT)
    assert result.nodes == ["paris", "lyon", "nice", "monaco"]
    assert result.neighbors == [[1, 2], [0, 2], [0, 1, 3], [2]]
    assert result.labels_by_node == dict(zip(result.nodes, result.labels))
    assert result.defended and defends_all(result.neighbors, result.labels, 1)
    data = result.to_dict()
    assert data["nodes"] == result.nodes
    assert data["labels_by_node"] == [[name, label] for name, label in zip(result.nodes, result.labels)]


@pytest.mark.parametrize("edges", [[("a", "b"), ("b", 3)], [("a", "b"), ("b", 3), (3, (4, 5)), (3, True)]])
def test_shared_dict_writes_the_same_json(edges):
    result = solve(nx.Graph(edges), 1, **SHORT)
    copied, shared = result.to_dict(), result.to_dict(share=True)
    assert json.dumps(shared) == json.dumps(copied)
    copied["neighbors"][0].append(99)
    copied["labels_by_node"][0][1] = 99
    assert result.neighbors[0] == [1] and result.labels_by_node["a"] != 99


def test_to_dict_round_trips_through_json():
    result = solve(nx.Graph([("a", "b"), ("b", 3)]), 1, **SHORT)
    text = json.dumps(result.to_dict(), allow_nan=False)
    again = SolveResult.from_dict(json.loads(text))
    assert again == result
    assert again.labels_by_node == result.labels_by_node and again.nodes == ["a", "b", 3]
    with pytest.raises(ValueError, match="not a solve result"):
        SolveResult.from_dict({"labels": [0]})
    with pytest.raises(ValueError, match="incomplete solve result: 'raw'"):
        SolveResult.from_dict({"kind": "quorvel.SolveResult", "version": 1})


def test_repr_is_readable():
    result = solve("grid-6x6", 2, **SHORT)
    text = repr(result)
    assert text.startswith("SolveResult(method='vns', k=2, weight={}, defended=True, raw_weight=".format(result.weight))
    assert "iterations=40" in text and "vertices=36)" in text and "[" not in text  # no labelling dump


@pytest.mark.parametrize(
    "graph, error, message",
    [
        ([[1], [5]], IndexError, "adjacency list of vertex 1 holds 5, which is not a vertex (n = 2)"),
        ([[1], [-1]], IndexError, "adjacency list of vertex 1 holds -1, which is not a vertex (n = 2)"),
        ([[1.0], [0]], ValueError, "adjacency list of vertex 0 holds 1.0, which is not a vertex number"),
        ([[True], [0]], ValueError, "adjacency list of vertex 0 holds True, which is not a vertex number"),
        (
            42,
            TypeError,
            "graph must be adjacency lists, an adjacency matrix, a networkx graph, or a file path or example name, "
            "not int",
        ),
        ("no-such-graph", FileNotFoundError, "no such file, nor a bundled example"),
    ],
)
def test_bad_graphs(graph, error, message):
    with pytest.raises(error, match=re.escape(message)):
        solve(graph, 1, **SHORT)


@pytest.mark.parametrize(
    "k, options, error, message",
    [
        (-1, {}, ValueError, "k = -1 is out of range: an attack hits 1 to 2 vertices on this graph"),
        (2.5, {}, TypeError, "k must be a whole number, not 2.5"),
        ("2", {}, TypeError, "k must be a whole number, not '2'"),
        (2, {"time_limit": -1}, ValueError, "time_limit must be between 0.0 and 2147483647.0, not -1"),
        (2, {"time_limit": "5"}, TypeError, "time_limit must be a number"),
        (2, {"k_min": 0}, ValueError, "k_min must be between 1 and 2147483647, not 0"),
        (2, {"k_min": 3, "k_max": 2}, ValueError, r"k_max \(2\) must not be smaller than k_min \(3\)"),
        (2, {"move_prob": 1.5}, ValueError, "move_prob must be between 0.0 and 1.0, not 1.5"),
        (2, {"move_prob": float("nan")}, ValueError, "move_prob must be between 0.0 and 1.0, not nan"),
        (2, {"tries": 0}, ValueError, "tries must be between 1 and"),
        (2, {"alternatives_cutoff": 2**32}, ValueError, "alternatives_cutoff must be between 0 and 4294967295"),
        (2, {"iter_limit": 10.5}, TypeError, "iter_limit must be an int"),
        (2, {"seed": -1}, ValueError, "seed must be between 0 and"),
        (2, {"num_alternatives_cutoff": 5}, TypeError, "unexpected keyword argument 'num_alternatives_cutoff'"),
        (2, {"method": "tabu"}, ValueError, "unknown method 'tabu' (known: certified, vns, exact)"),
        (2, {"method": "vns", "bound": "yes"}, ValueError, "bound must be True, False, None or a number of seconds"),
    ],
)
def test_bad_options(k, options, error, message):
    with pytest.raises(
        error, match=message.replace("(", r"\(").replace(")", r"\)") if "\\" not in message else message
    ):
        solve([[1], [0]], k, **options)


# ------------------------------------------------------------ dispatch to the other methods


@pytest.fixture
def stand_ins(monkeypatch):
    """Recording stand-ins for quorvel_tools.certified and quorvel_tools.exact (dispatch only)."""
    calls = []

    def certified_search(neighbors, k, **kw):
        calls.append(("certified_search", k, kw))
        labels = tighten(neighbors, repair(neighbors, [0] * len(neighbors), k), k)
        heavier = [label + 1 for label in labels]  # certified, but not tight
        if kw["callback"] is not None:
            kw["callback"](Progress(0.1, 7, sum(heavier) + 2, True))
            kw["callback"](Progress(0.3, 12, sum(heavier), True))
        return types.SimpleNamespace(
            labels=heavier,
            weight=sum(heavier),
            iterations=12,
            time_to_best=0.3,
            total_time=0.5,
            trajectory=[(0.1, sum(heavier) + 2), (0.3, sum(heavier))],
            stop_reason=StopReason.interrupted,
            interrupted=True,
        )

    def exact(graph, k, **kw):
        calls.append(("exact", k, kw))
        labels = tighten(graph, repair(graph, [0] * len(graph), k), k)
        return ExactResult(labels, sum(labels), sum(labels) - 1, False, 0.5, 0.25, 3, False)

    def bound_run(graph, k, **kw):  # lower_bound, with whether Ctrl-C ended it
        calls.append(("bound_run", k, kw))
        return ExactResult([1] * len(graph), len(graph), lightest_by_brute_force(graph, k), False, 0.0, 0.1, 0, False)

    for runner in ("certified", "exact"):
        monkeypatch.setattr(sys.modules["quorvel_tools.methods." + runner], "certified_search", certified_search)
    monkeypatch.setattr(sys.modules["quorvel_tools.methods.exact"], "exact", exact)
    monkeypatch.setattr(sys.modules["quorvel_tools.solve"], "bound_run", bound_run)
    return calls


def test_certified_method_dispatch(stand_ins):
    statuses = []
    result = solve(
        PATH5,
        1,
        method="certified",
        seed=42,
        time_limit=2.5,
        iter_limit=99,
        stall=0.5,
        bound=1.5,
        progress=statuses.append,
    )
    assert stand_ins[0] == ("bound_run", 1, {"time_limit": 1.5})
    name, k, kw = stand_ins[1]
    assert (name, k) == ("certified_search", 1)
    limits = kw.pop("stop").limits()
    assert 2.4 < limits.pop("time_limit") <= 2.5  # less the conversion of the lists
    assert limits == {"iter_limit": 99, "stall": 0.5, "lower_bound": 4}
    assert {key: kw[key] for key in kw if key != "callback"} == {
        "seed": 42,
        "finish_reserve": FINISH_RESERVE,  # the finish's share of the time limit
        "threads": usable_cores(),  # every core the process may use
    }
    assert result.options.threads == usable_cores()
    assert statuses == [Progress(0.1, 7, 11, True, 4), Progress(0.3, 12, 9, True, 4)]
    # The stand-in returns a labelling one unit heavier per vertex; tighten takes units away.
    assert (result.method, result.seed, result.raw_weight, result.weight, result.units_removed) == (
        "certified",
        42,
        9,
        5,
        4,
    )
    assert (result.iterations, result.interrupted, result.lower_bound, result.stop_reason.text) == (
        12,
        True,
        4,
        "Ctrl-C",
    )
    assert result.gap == pytest.approx(0.2) and result.proven is None
    assert result.trajectory[:2] == [(0.1, 11), (0.3, 9)] and result.trajectory[2][1] == 5
    assert result.search.quasi_infeasibility is None


def test_certified_method_draws_and_keeps_a_seed(stand_ins):
    first = solve(PATH5, 1, method="certified")
    second = solve(PATH5, 1, method="certified")
    assert isinstance(first.seed, int) and first.seed != second.seed
    assert stand_ins[0][2]["seed"] == first.seed and first.options.seed == first.seed
    assert stand_ins[0][2]["stop"].limits()["stall"] is None  # no stall rule by default


def test_exact_method_dispatch(stand_ins):
    result = solve(PATH5, 1, method="exact", time_limit=3, start=[2, 0, 2, 0, 2])
    [(name, k, kw)] = stand_ins
    assert (name, k, kw["start"], kw["progress"]) == ("exact", 1, [2, 0, 2, 0, 2], None)
    assert 2.9 < kw["time_limit"] <= 3.0
    assert (result.method, result.seed, result.lower_bound, result.proven, result.iterations) == (
        "exact",
        None,
        3,
        False,
        0,
    )
    assert result.gap == pytest.approx(0.25)
    assert result.defended and result.weight == 4


def test_exact_method_starts_from_the_certified_search(stand_ins):
    # The stand-in search reports Ctrl-C: its labelling is then the result, and HiGHS never starts.
    statuses = []
    result = solve(PATH5, 1, method="exact", time_limit=4, iter_limit=99, progress=statuses.append)
    [(name, k, kw)] = stand_ins
    assert (name, k) == ("certified_search", 1)
    assert kw.pop("stop").limits() == {"time_limit": 0.4, "iter_limit": 99, "stall": None, "lower_bound": None}
    assert {key: kw[key] for key in kw if key != "callback"} == {"seed": 0, "threads": usable_cores()}
    assert statuses == [Progress(0.1, 7, 11, True, None), Progress(0.3, 12, 9, True, None)]
    assert (result.interrupted, result.stop_reason.text, result.iterations, result.raw_weight, result.weight) == (
        True,
        "Ctrl-C",
        12,
        9,
        5,
    )
    assert result.trajectory[:2] == [(0.1, 11), (0.3, 9)] and result.trajectory[2][1] == 5
    assert solve(PATH5, 1, method="exact", seed=8, time_limit=4).search.weight == 9
    assert stand_ins[1][2]["seed"] == 8


@pytest.mark.parametrize(
    "graph, start, method, error, message",
    [
        (PATH5, [1] * 5, "certified", ValueError, "start applies to the exact method only, not to 'certified'"),
        (PATH5, [1] * 5, "vns", ValueError, "start applies to the exact method only, not to 'vns'"),
        (PATH5, [1] * 4, "exact", ValueError, "start has 4 labels for a graph of 5 vertices"),
        (
            PATH5,
            [1, 1, -1, 1, 1],
            "exact",
            ValueError,
            "start[2] is -1, out of range: it must be from 0 to 2,147,483,647",
        ),
        (PATH5, [1, 1, 1.5, 1, 1], "exact", TypeError, "start[2] must be a whole number, not 1.5"),
        (nx.path_graph("abc"), {"a": 1, "b": 1}, "exact", ValueError, "the labelling has no label for vertex 'c'"),
    ],
)
def test_a_start_that_does_not_fit_is_refused(graph, start, method, error, message):
    with pytest.raises(error) as raised:
        solve(graph, 1, method=method, start=start, time_limit=1)
    assert str(raised.value) == message
    if method == "exact":  # the solver's own entry judges it alike
        with pytest.raises(error) as raised:
            exact(graph, 1, start=start, time_limit=1)
        assert str(raised.value) == message


def test_a_start_of_numpy_integers_and_whole_floats_is_taken():
    start = [np.int64(1), 1.0, np.int32(1), 1, np.float64(1.0)]
    assert solve(PATH5, 1, method="exact", start=start, time_limit=5).weight == exact(PATH5, 1, start=start).weight


def test_a_bound_that_meets_the_weight_proves_it(stand_ins):
    result = solve([[1], [0]], 1, method="vns", time_limit=1000, iter_limit=5, bound=True)
    assert stand_ins == [("bound_run", 1, {"time_limit": 1000.0})]
    assert result.weight == 2 and result.lower_bound == 2 and result.proven and result.gap == 0.0


@pytest.mark.parametrize("method", ["certified", "exact"])
def test_a_method_that_is_not_installed(monkeypatch, method):
    monkeypatch.delitem(RUNNERS, method)
    with pytest.raises(ValueError, match="is not available in this installation"):
        solve(PATH5, 1, method=method)
    if method == "certified":
        assert default_method() == "vns"


# ------------------------------------------------------------ the real methods, where installed


def test_certified_search_same_seed_same_labelling():
    runs = [
        solve("geometric-60", 2, method="certified", seed=seed, time_limit=600, iter_limit=300, stall=600)
        for seed in (7, 7, 8)
    ]
    assert runs[0].labels == runs[1].labels and runs[0].trajectory[-1][1] == runs[1].trajectory[-1][1]
    assert runs[0].iterations == runs[1].iterations == 300
    for run in runs:
        assert run.defended and run.seed in (7, 8)
        assert certify(run.neighbors, run.search.labels, 2).defended  # it only ever holds certified labellings


def test_certified_search_stops_when_it_stalls():
    result = solve(PATH5, 1, method="certified", seed=1, time_limit=120, stall=0.3)
    # A path of five vertices is solved at once; nothing improves afterwards.
    assert result.total_time < 60 and not result.interrupted
    assert result.weight == lightest_by_brute_force(PATH5, 1)


def test_exact_method_is_optimal_on_small_graphs():
    for graph, k in [(PATH5, 1), (nx.to_dict_of_lists(nx.cycle_graph(5)), 2)]:
        neighbors = [sorted(graph[v]) for v in range(len(graph))]
        result = solve(neighbors, k, method="exact", time_limit=60)
        assert result.proven and result.weight == result.lower_bound == lightest_by_brute_force(neighbors, k)


@pytest.mark.parametrize("by_name", [False, True])
def test_exact_method_from_a_start_is_no_heavier_than_the_start_tightened(by_name):
    graph = nx.relabel_nodes(nx.grid_2d_graph(5, 5), lambda node: "{}-{}".format(*node))
    result = solve(graph, 2, method="exact", time_limit=1, bound=False, start=_heavy_start(graph, by_name))
    start = [3 if i % 3 == 0 else 0 for i in range(25)]
    tightened = tighten(result.neighbors, repair(result.neighbors, start, 2), 2)
    assert result.defended and result.weight <= sum(tightened)
    assert result.trajectory[0][1] <= sum(tightened)
    weights = [weight for _, weight in result.trajectory]
    assert weights == sorted(weights, reverse=True) and weights[-1] == result.weight


def _heavy_start(graph, by_name):
    start = [3 if i % 3 == 0 else 0 for i in range(len(graph))]
    return dict(zip(graph.nodes, start)) if by_name else start


def test_exact_method_starts_where_the_certified_search_ends():
    # With an iteration limit the search is the same in both calls, so the exact
    # method's trajectory begins with the certified search's own.
    graph = nx.random_geometric_graph(129, 0.16, seed=5)
    options = dict(seed=4, iter_limit=2000, stall=600)
    searched = solve(graph, 2, method="certified", time_limit=600, **options)
    exact = solve(graph, 2, method="exact", time_limit=6, **options)
    assert exact.defended and exact.weight <= searched.weight
    assert exact.iterations == searched.iterations == 2000
    search = [weight for _, weight in searched.trajectory if weight >= searched.search.weight]
    weights = [weight for _, weight in exact.trajectory]
    assert weights[: len(search)] == search
    assert weights == sorted(weights, reverse=True) and weights[-1] == exact.weight
    assert exact.lower_bound is not None and exact.lower_bound <= exact.weight


def test_plot_hands_the_labelling_to_the_plot_module(monkeypatch):
    calls = []
    monkeypatch.setitem(
        sys.modules,
        "quorvel_tools.plot",
        types.SimpleNamespace(plot_labelling=lambda *args, **kw: calls.append((args, kw)) or "figure"),
    )
    result = solve(nx.Graph([("a", "b")]), 1, **SHORT)
    assert result.plot("out.png", title="t") == "figure"
    assert calls == [
        ((result.neighbors, result.labels), {"k": 1, "nodes": ["a", "b"], "path": "out.png", "title": "t"})
    ]


# ------------------------------------------------------------ the attack size, stop rules, typed options


@pytest.mark.parametrize("method", ["certified", "vns", "exact"])
@pytest.mark.parametrize("k", [0, -1, 6])
def test_k_outside_one_to_n_is_refused_by_every_method(method, k):
    with pytest.raises(ValueError, match=re.escape("k = {} is out of range: an attack hits 1 to 5 vertices".format(k))):
        solve(PATH5, k, method=method, time_limit=1)


@pytest.mark.parametrize("call", [certify, repair, tighten])
@pytest.mark.parametrize("k", [0, -1, 6])
def test_k_outside_one_to_n_is_refused_by_the_certificate_steps(call, k):
    with pytest.raises(ValueError, match=re.escape("k = {} is out of range".format(k))):
        call(PATH5, [1] * 5, k)


def test_only_the_time_limit_stops_a_run_given_only_a_time_limit():
    # A path of three vertices takes well over a million steps in a few
    # seconds: with no iteration limit given (and no bound to stop at), none may stop it.
    result = solve([[1], [0, 2], [1]], 1, method="certified", seed=3, time_limit=4, stall=4, bound=False)
    assert result.stop_reason.text in ("time limit", "stall") and result.iterations > 1_000_000
    assert result.options.iter_limit is None and not result.reproducible


@pytest.mark.parametrize(
    "options, reason, reproducible",
    [
        (dict(time_limit=600, iter_limit=50, stall=600), "iteration limit", True),
        (dict(time_limit=600, stall=0.3), "stall", False),
        (dict(time_limit=0.3, stall=600), "time limit", False),
    ],
)
def test_the_result_says_why_the_search_stopped(options, reason, reproducible):
    result = solve("grid-6x6", 2, method="certified", seed=1, **options)
    assert (result.stop_reason.text, result.reproducible) == (reason, reproducible)
    data = result.to_dict()
    assert (data["stop_reason"], data["reproducible"], data["unfinished"]) == (reason, reproducible, None)


def test_a_bound_the_search_reaches_stops_it():
    # Both vertices of an edge need a unit against single attacks: the bound is met at once.
    result = solve([[1], [0]], 1, method="certified", seed=1, bound=5, time_limit=600, stall=600)
    assert (result.stop_reason.text, result.weight, result.lower_bound, result.proven) == (
        "proven optimal",
        2,
        2,
        True,
    )


@pytest.mark.parametrize("method, reason", [("vns", "iteration limit")])
def test_vns_stop_reason(method, reason):
    assert solve(PATH5, 1, **SHORT).stop_reason.text == reason


def test_results_stored_before_the_stop_reason_still_read():
    result = solve(PATH5, 1, **SHORT)
    data = result.to_dict()
    for key in ("stop_reason", "reproducible", "unfinished"):
        del data[key]
    again = SolveResult.from_dict(data)
    assert again.stop_reason is None and again.unfinished is None
    assert again.labels == result.labels and again.certificate == result.certificate


def test_the_certificate_crosses_processes():
    import pickle

    certificate = certify(PATH5, [0, 2, 0, 2, 0], 2)
    assert pickle.loads(pickle.dumps(certificate)) == certificate
    assert certificate != certify(PATH5, [0, 1, 0, 1, 0], 2) and certificate != "a certificate"


def test_a_misspelt_option_fails_type_checking(tmp_path):
    script = tmp_path / "user_script.py"
    script.write_text("from quorvel_tools import solve\n\nsolve([[1], [0]], 1, time_limt=2)\n")
    checked = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", str(script)],
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert checked.returncode == 1
    assert 'Unexpected keyword argument "time_limt" for "solve"' in checked.stdout


# Lines of a user's script, and the error mypy reports on each (None: none).
TYPED_CALLS = [
    ('solve([[1], [0]], 1, method="certifed")', 'Argument "method" to "solve" has incompatible type'),
    ("solve(12345, 2)", 'Argument 1 to "solve" has incompatible type "int"'),
    ("solve(3.5, 2)", 'Argument 1 to "solve" has incompatible type "float"'),
    ('solve([[1], [0]], 1, method="vns")', None),
    ('solve("grid-6x6", 2)', None),
    ("solve(numpy.zeros((2, 2)), 1)", None),
    ("solve(networkx.path_graph(3), 2)", None),
    ("solve(read_named_graph('grid-6x6'), 2)", None),
    ("certify(networkx.path_graph(3), {0: 0, 1: 2, 2: 0}, 1).attack", None),
]


def test_a_misspelt_method_or_no_graph_at_all_fails_type_checking(tmp_path):
    script = tmp_path / "user_script.py"
    header = "import networkx\nimport numpy\nfrom quorvel_tools import certify, read_named_graph, solve\n"
    script.write_text(header + "".join(call + "\n" for call, _ in TYPED_CALLS))
    checked = subprocess.run(
        [
            sys.executable,
            "-m",
            "mypy",
            "--strict",
            "--no-incremental",
            "--ignore-missing-imports",
            "--hide-error-context",
            str(script),
        ],
        capture_output=True,
        text=True,
        timeout=300,
    )
    errors = {}
    for line in checked.stdout.splitlines():
        found = re.match(r".*user_script\.py:([0-9]+): error: (.*)", line)
        if found:
            errors.setdefault(int(found.group(1)) - header.count("\n"), []).append(found.group(2))
    for number, (call, expected) in enumerate(TYPED_CALLS, start=1):
        if expected is None:
            assert number not in errors, (call, errors.get(number))
        else:
            assert any(message.startswith(expected) for message in errors.get(number, [])), (call, errors)


# ------------------------------------------------------------ a second Ctrl-C during the finish


def _first_ctrl_c(status):
    if status.iterations >= 20:
        raise KeyboardInterrupt


# Repair runs only for a labelling its certificate refused, never the search's own.
@pytest.mark.parametrize("stage, cut", [("certify", "certify_raw"), ("tighten", "tighten")])
def test_a_second_ctrl_c_returns_the_labelling_the_search_certified(monkeypatch, stage, cut):
    solve_module = sys.modules["quorvel_tools.solve"]

    def pressed_again(*args):
        raise KeyboardInterrupt

    monkeypatch.setattr(solve_module, stage, pressed_again)
    result = solve("grid-6x6", 2, seed=1, time_limit=600, stall=600, progress=_first_ctrl_c)
    assert (result.interrupted, result.stop_reason.text, result.unfinished) == (True, "Ctrl-C", cut)
    assert result.labels == result.search.labels and result.weight == result.raw_weight
    assert (result.units_added, result.units_removed) == (0, 0)
    monkeypatch.undo()
    assert certify(result.neighbors, result.labels, 2).defended
    assert SolveResult.from_dict(json.loads(json.dumps(result.to_dict()))).unfinished == cut


def _ctrl_c_after(steps):
    def pressed(status):
        if status.iterations >= steps:
            raise KeyboardInterrupt

    return pressed


@pytest.mark.parametrize("during", ["the search", "the bound"])
def test_ctrl_c_during_the_module_search_gives_its_greedy_start_certified(monkeypatch, during):
    if during == "the bound":

        def interrupted_bound(graph, k, **kw):  # the bound's own labelling is not the module's
            return ExactResult([1] * len(graph), len(graph), 1, False, 0.0, 0.1, 0, True)

        monkeypatch.setattr(sys.modules["quorvel_tools.solve"], "bound_run", interrupted_bound)
        stopped = dict(bound=5)
    else:
        stopped = dict(progress=_ctrl_c_after(20))
    result = solve("geometric-60", 3, method="vns", time_limit=600, **stopped)
    graph = result.neighbors
    start, weight = quorvel.greedy_uncovered(graph, 3)
    assert (result.interrupted, result.stop_reason.text, result.iterations, result.unfinished) == (
        True,
        "Ctrl-C",
        0,
        None,
    )
    assert (result.search.labels, result.raw_weight, result.search.quasi_infeasibility) == (start, weight, None)
    # Repaired and tightened as at the end of a run: defended, and no unit can go.
    assert result.defended and certify(graph, result.labels, 3).defended
    for v in (v for v, label in enumerate(result.labels) if label):
        lighter = list(result.labels)
        lighter[v] -= 1
        assert not certify(graph, lighter, 3).defended, v
    again = SolveResult.from_dict(json.loads(json.dumps(result.to_dict())))
    assert (again.interrupted, again.search.labels, again.labels) == (True, start, result.labels)


def test_the_module_start_rebuilt_draws_nothing():
    assert draws_nothing(
        """
        from quorvel_tools.methods.vns import interrupted_start
        ring = [[(v + 1) % 30, (v - 1) % 30, (v + 5) % 30] for v in range(30)]
        interrupted_start(ring, 2, 0.0)
        """
    )


def test_a_second_ctrl_c_while_the_module_start_is_finished_propagates(monkeypatch):
    def pressed_again(*args):
        raise KeyboardInterrupt

    # The module's start is not certified: nothing is left to return.
    monkeypatch.setattr(sys.modules["quorvel_tools.solve"], "tighten", pressed_again)
    with pytest.raises(KeyboardInterrupt):
        solve("geometric-60", 3, method="vns", time_limit=600, progress=_ctrl_c_after(20))


def test_a_defended_labelling_skips_repair(monkeypatch):
    def refused(*args):
        raise AssertionError("repair of a defended labelling")

    monkeypatch.setattr(sys.modules["quorvel_tools.solve"], "repair", refused)
    result = solve("grid-6x6", 2, seed=1, iter_limit=50)
    assert result.raw_certificate.defended and result.defended and result.units_added == 0


def test_ctrl_c_during_the_finish_of_a_run_nobody_stopped_is_a_plain_stop(monkeypatch):
    solve_module = sys.modules["quorvel_tools.solve"]

    def pressed(*args):
        raise KeyboardInterrupt

    monkeypatch.setattr(solve_module, "tighten", pressed)
    for method in ("vns", "certified"):
        with pytest.raises(KeyboardInterrupt):
            own = {"seed": 1, "stall": 600} if method == "certified" else {}
            solve("grid-6x6", 2, method=method, time_limit=600, iter_limit=20, **own)


@pytest.mark.parametrize(
    "times, method, overrun",
    [
        (dict(search=10.0, certify_raw=0.1, repair=0.2, tighten=0.3, certify=0.1), "certified", None),
        (
            dict(search=10.0, certify_raw=0.1, repair=0.2, tighten=3.0, certify=0.1, bound=30.0),
            "certified",
            (pytest.approx(3.4), "tighten"),
        ),
        (
            dict(search=12.5, certify_raw=0.1, repair=0.0, tighten=0.0, certify=0.1),
            "exact",
            (pytest.approx(2.7), "search"),
        ),
        # The module's search counts whole seconds: 10.5 s is 11 s to it.
        (dict(search=11.0, certify_raw=0.1, repair=0.1, tighten=0.1, certify=0.1), "vns", None),
    ],
)
def test_a_run_past_its_time_limit_says_where_the_time_went(times, method, overrun):
    import dataclasses

    from quorvel_tools.cli import render
    from quorvel_tools.result import StepTimes

    base = solve(PATH5, 1, **SHORT)
    limit = 10.5 if method == "vns" else 10.0
    result = dataclasses.replace(
        base, method=method, times=StepTimes(**times), options=dataclasses.replace(base.options, time_limit=limit)
    )
    assert result.overrun == overrun
    report = [line for line in render.solve_report(result, "path") if line.startswith("Past the limit:")]
    if overrun is None:
        assert report == [] and result.to_dict()["overrun"] is None
    else:
        past = overrun[0].expected
        assert report == [
            "Past the limit:       {:.3f} s ({} took {:.3f} s)".format(
                past, render._STAGE_NAMES[overrun[1]], times[overrun[1]]
            )
        ]
        assert result.to_dict()["overrun"] == {"seconds": overrun[0], "stage": overrun[1]}


@pytest.mark.parametrize("collecting", [True, False])
def test_solve_pauses_the_collector_and_leaves_it_as_it_found_it(collecting):
    # Paused while the run holds the graph's lists, restored on every way out.
    import gc

    during = []
    (gc.enable if collecting else gc.disable)()
    try:
        solve(
            PATH5, 1, method="certified", seed=1, iter_limit=50, progress=lambda status: during.append(gc.isenabled())
        )
        assert gc.isenabled() is collecting
        with pytest.raises(ValueError):
            solve(PATH5, 99, method="certified", seed=1, iter_limit=50)
        assert gc.isenabled() is collecting
    finally:
        gc.enable()
    assert during and not any(during)


@pytest.mark.parametrize(
    "graph, k, optimum",
    [
        (nx.path_graph(3), 2, 3),
        (nx.path_graph(3), 1, 2),
        (nx.star_graph(5), 1, 2),
        (nx.cycle_graph(6), 2, 5),
        (nx.cycle_graph(5), 1, 4),
        (nx.complete_graph(4), 2, 3),
    ],
)
def test_a_small_graph_ends_as_soon_as_its_bound_is_reached(graph, k, optimum):
    started = time.perf_counter()
    result = solve(graph, k)  # the defaults: without the bound the 10 s time limit would end it
    assert time.perf_counter() - started < 1.0  # loose: the bound and the search take milliseconds
    assert (result.weight, result.lower_bound, result.proven) == (optimum, optimum, True)
    assert result.stop_reason.text == "proven optimal" and result.defended
    neighbors = [sorted(graph[v]) for v in graph]
    assert optimum == min(
        sum(labels)
        for labels in itertools.product(range(4), repeat=len(neighbors))
        if certify(neighbors, list(labels), k).defended
    )  # independent: every labelling


def test_the_bound_is_taken_unasked_only_when_cheap_and_for_the_certified_search():
    from quorvel_tools.solve import cheap_bound

    assert cheap_bound(PATH5, 1, 10.0) and not cheap_bound(PATH5, 1, 0.0)
    ring = [[(v - 1) % 100_000, (v + 1) % 100_000] for v in range(100_000)]
    assert cheap_bound(ring, 1, 10.0) is False  # 300,000 entries: seconds against the 0.2 s allowed
    grid = [
        [v + d for d in (-40, -1, 1, 40) if 0 <= v + d < 1600 and (d in (-40, 40) or (v + d) // 40 == v // 40)]
        for v in range(1600)
    ]
    assert cheap_bound(grid, 1, 10.0) and not cheap_bound(grid, 2, 10.0)  # 7,840 entries: k = 1 only
    assert solve(PATH5, 1, method="vns", iter_limit=5).lower_bound is None
    assert solve(PATH5, 1, bound=False, iter_limit=5, seed=1).lower_bound is None


def test_a_result_reads_as_lines_in_the_api_words():
    result = solve(nx.Graph([("paris", "lyon"), ("lyon", "nice"), ("nice", "paris"), ("nice", "monaco")]), 1, seed=1)
    assert result.summary() == str(result)
    lines = str(result).splitlines()
    assert lines[:4] == [
        "weight 2: the labelling defends every attack of k = 1 vertices (exact certificate)",
        "lower_bound 2, gap 0.0%, proven optimal",
        "method 'certified', seed 1, stopped by proven optimal",
        "raw_weight 2 (the method's own labelling), units_added 0, units_removed 0",
    ]
    assert lines[4].startswith("iterations 0, time_to_best ") and lines[4].endswith(" s, 4 vertices")
    raw = solve(PATH5, 2, method="vns", iter_limit=3, certified=False)
    assert "method 'vns', stopped by iteration limit (iter_limit=3)" in str(raw).splitlines()
    losing = SolveResult.from_dict(
        dict(raw.to_dict(), certificate={"defended": False, "attack": [0, 4], "sets_examined": 1, "violating_set": [0]})
    )
    assert str(losing).splitlines()[
        0
    ] == "weight {}: the labelling does not defend the attack on [0, 4] (exact certificate)".format(raw.weight)
