"""solve(): search, repair, tighten and certificate in one call."""

import pytest

import quorvel_tools
from quorvel_tools import SolveResult, certify, read_graph, solve
from quorvel_tools.solve import SEARCH_OPTIONS, check_options

from helpers import defends_all, run_fresh

# Short runs: the iteration limit, not the clock, ends them, so they are reproducible.
SHORT = dict(time_limit=1000, iter_limit=40)


def test_package_exports():
    for name in ("solve", "SolveResult", "certify", "repair", "tighten", "read_graph", "__version__"):
        assert hasattr(quorvel_tools, name), name
    assert quorvel_tools.__version__ == "0.1.0"


@pytest.mark.parametrize("name, k", [("grid-6x6", 2), ("myciel4", 3), ("geometric-60", 2), ("geometric-60", 3)])
def test_bundled_examples_come_back_certified(name, k):
    result = solve(name, k, **SHORT)
    neighbors = read_graph(name)
    assert isinstance(result, SolveResult)
    assert result.defended and result.certificate.defended and result.certified
    assert result.weight == sum(result.labels)
    assert result.units_added == sum(result.labels) - result.search.weight + result.units_removed
    assert result.raw_certificate == certify(neighbors, result.search.labels, k)
    assert result.search.fitness == (result.search.quasi_infeasibility, sum(result.search.labels))
    assert result.neighbors == neighbors
    if k == 2:
        assert defends_all(neighbors, result.labels, k)


def test_a_fixed_run_gives_fixed_results():
    # geometric-60 with K = 3: the search's labelling misses an attack, repair
    # adds 4 units and tighten takes 1 back.
    out = run_fresh(
        """
        import json
        from quorvel_tools import solve
        r = solve("geometric-60", 3, time_limit=1000, iter_limit=100)
        print(json.dumps([r.labels, r.weight, r.search.labels, r.search.fitness, r.search.iterations,
                          r.raw_certificate.attack, r.units_added, r.units_removed, r.certificate.defended]))
        """
    )
    labels, weight, raw, fitness, iterations, raw_attack, added, removed, defended = out
    assert (weight, fitness, iterations, raw_attack, added, removed, defended) == (36, [0, 33], 100, [0, 17, 50], 4, 1, True)
    assert labels == [
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 4, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 2, 4, 0,
        0, 0, 0, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0, 0,
    ]
    assert sum(raw) == 33


def test_only_the_search_draws_from_the_generator():
    # After solve(), the generator stands where a bare vns() call leaves it.
    probe = "print(json.dumps([labels, quorvel.shaking([1] * 10, 3)]))"
    via_solve = run_fresh(
        """
        import json, quorvel
        from quorvel_tools import solve
        labels = solve("geometric-60", 3, time_limit=1000, iter_limit=30).search.labels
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
    from_lists = solve([[1], [0, 2], [1, 3], [2, 4], [3]], 1, **SHORT)
    from_txt = tmp_path / "path.txt"
    from_txt.write_text("0 1\n1 2\n2 3\n3 4\n")
    from_named_format = solve(str(from_txt), 1, format="edgelist", **SHORT)
    for result in (from_file, from_pathlike, from_lists, from_named_format):
        assert result.defended and result.neighbors == [[1], [0, 2], [1, 3], [2, 4], [3]]
        assert result.nodes is None
    # A path of 5 vertices needs ceil(2n/3) = 4 units against single attacks.
    assert from_lists.weight >= 4


def test_networkx_graph():
    nx = pytest.importorskip("networkx")
    graph = nx.Graph([("a", "b"), ("b", "c"), ("c", "a"), ("c", "d")])
    result = solve(graph, 1, **SHORT)
    assert result.nodes == ["a", "b", "c", "d"]
    assert result.neighbors == [[1, 2], [0, 2], [0, 1, 3], [2]]
    assert result.defended


@pytest.mark.parametrize(
    "graph, error, message",
    [
        ([[1], [5]], ValueError, "vertex 1 lists 5, which is not a vertex of the graph"),
        ([[1], [-1]], ValueError, "vertex 1 lists -1, which is not a vertex of the graph"),
        ([[1.0], [0]], ValueError, "vertex 0 lists 1.0, which is not a vertex number"),
        ([[True], [0]], ValueError, "vertex 0 lists True, which is not a vertex number"),
        (42, TypeError, "graph must be adjacency lists, a networkx graph, or a file path or example name, not int"),
        ("no-such-graph", FileNotFoundError, "no such file, nor a bundled example"),
    ],
)
def test_bad_graphs(graph, error, message):
    with pytest.raises(error, match=message.replace("(", r"\(").replace(")", r"\)")):
        solve(graph, 1, **SHORT)


@pytest.mark.parametrize(
    "k, options, error, message",
    [
        (-1, {}, ValueError, "k must be 0 or more"),
        (2.0, {}, TypeError, "k must be an int, not float"),
        (2, {"time_limit": -1}, ValueError, "time_limit must be between 0 and 2147483647, not -1"),
        (2, {"k_min": 0}, ValueError, "k_min must be between 1 and 2147483647, not 0"),
        (2, {"k_min": 3, "k_max": 2}, ValueError, r"k_max \(2\) must not be smaller than k_min \(3\)"),
        (2, {"move_prob": 1.5}, ValueError, "move_prob must be between 0.0 and 1.0, not 1.5"),
        (2, {"move_prob": "0.5"}, TypeError, "move_prob must be a number"),
        (2, {"tries": 0}, ValueError, "tries must be between 1 and"),
        (2, {"alternatives_cutoff": 2 ** 32}, ValueError, "alternatives_cutoff must be between 0 and 4294967295"),
        (2, {"intense_max": 0}, ValueError, "intense_max must be between 1 and"),
        (2, {"iter_limit": 10.0}, TypeError, "iter_limit must be an int"),
        (2, {"num_alternatives_cutoff": 5}, TypeError, "unknown search option"),
    ],
)
def test_bad_options(k, options, error, message):
    with pytest.raises(error, match=message):
        solve([[1], [0]], k, **options)


def test_defaults():
    assert check_options(2, {}) == {option.name: option.default for option in SEARCH_OPTIONS}
    assert check_options(2, {}) == {
        "time_limit": 10, "iter_limit": 1_000_000, "k_min": 1, "k_max": 3, "move_prob": 0.5, "tries": 10,
        "alternatives_cutoff": 1000, "take_all_bound": 50_000, "intense_max": 2_000, "lightweight_max": 200,
        "verbose": False,
    }
