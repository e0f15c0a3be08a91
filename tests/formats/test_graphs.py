"""One graph input everywhere: lists, networkx graphs, files and NamedGraphs, labellings by position or by name."""

import networkx as nx
import numpy as np
import pytest

from quorvel_tools import certify, exact, lower_bound, repair, tighten
from quorvel_tools.certificate import NamedCertificate
from quorvel_tools.formats import GraphFormatError, NamedGraph, read_named_graph
from quorvel_tools.graphs import GraphLists, graph_and_labels, to_adjacency_lists

# A star with centre "hub" and three leaves, and a pendant path hub-"far"-"end": string names
# whose order is not the sorted one.
STAR = nx.Graph([("hub", "b"), ("hub", "a"), ("hub", "c"), ("hub", "far"), ("far", "end")])
NODES = list(STAR.nodes)  # hub, b, a, c, far, end
LISTS = [[1, 2, 3, 4], [0], [0], [0], [0, 5], [4]]
BY_NAME = {"hub": 5, "a": 0, "b": 0, "c": 0, "far": 2, "end": 0}
BY_POSITION = [BY_NAME[node] for node in NODES]


def test_the_star_is_what_the_tests_think_it_is():
    assert NODES == ["hub", "b", "a", "c", "far", "end"]
    assert graph_and_labels(STAR, BY_NAME) == GraphLists(LISTS, NODES, BY_POSITION)


@pytest.fixture
def star_file(tmp_path):
    path = tmp_path / "star.edges"
    path.write_text("".join("{} {}\n".format(u, v) for u, v in STAR.edges))
    return str(path)


def inputs(star_file, by_name=BY_NAME):
    """The same graph and labelling in every form the functions take, with the vertex names of each."""
    by_position = [by_name[node] for node in NODES]
    named = read_named_graph(star_file)  # the file numbers the vertices its own way
    file_labels = {node: by_name[node] for node in named.nodes}
    return [
        (LISTS, by_position, NODES),
        (STAR, by_name, NODES),
        (STAR, by_position, NODES),
        (NamedGraph(LISTS, NODES), by_name, NODES),
        (star_file, file_labels, named.nodes),
        (named, [by_name[node] for node in named.nodes], named.nodes),
    ]


@pytest.mark.parametrize("k", [1, 2, 3])
def test_certify_repair_and_tighten_take_every_graph_input(star_file, k):
    forms = inputs(star_file)
    for graph, labels, nodes in forms:
        # Names in, names out: a graph with names answers by name, plain lists by position;
        # labels by name come back by name.
        certificate = certify(graph, labels, k)
        expected = certify(LISTS, BY_POSITION, k)
        assert certificate.defended == expected.defended, graph
        named = isinstance(certificate, NamedCertificate)
        assert named == (graph is not LISTS), graph
        attack = certificate.attack if named else [nodes[v] for v in certificate.attack]
        assert sorted(attack) == sorted(NODES[v] for v in expected.attack), graph
        for fix in (repair, tighten) if expected.defended else (repair,):
            fixed = fix(graph, labels, k)
            assert isinstance(fixed, dict) == isinstance(labels, dict), (fix.__name__, graph)
            by_name = fixed if isinstance(fixed, dict) else dict(zip(nodes, fixed))
            assert by_name == dict(zip(NODES, fix(LISTS, BY_POSITION, k))), (fix.__name__, graph)


def test_certify_on_networkx_string_nodes_by_name():
    assert certify(STAR, BY_NAME, 1).defended
    assert certify(STAR, {**BY_NAME, "far": 1}, 1).attack == ["end"]  # far keeps its one unit
    assert repair(STAR, {node: 0 for node in NODES}, 1) == dict(zip(NODES, repair(LISTS, [0] * 6, 1)))


@pytest.mark.parametrize("k", [1, 2])
def test_exact_and_lower_bound_take_every_graph_input_and_a_start_by_name(star_file, k):
    optimum = exact(LISTS, k).weight
    forms = inputs(star_file)
    for graph, labels, _ in forms:
        result = exact(graph, k, start=labels)
        assert (result.weight, result.proven) == (optimum, True), graph
        assert lower_bound(graph, k, time_limit=5) == optimum, graph


def test_plot_takes_every_graph_input(star_file):
    pytest.importorskip("matplotlib")
    from quorvel_tools.plot import plot_labelling

    for graph, labels, _ in inputs(star_file, {**BY_NAME, "far": 1}):
        (ax,) = plot_labelling(graph, labels, k=1).axes
        shown = "5" if graph is LISTS else "end"  # plain lists name no vertex
        assert ax.get_title() == "6 vertices, weight 6\nattack on {} is not defended (k = 1)".format(shown), graph


@pytest.mark.parametrize(
    "labels, error, message",
    [
        ({**BY_NAME, "zed": 1}, ValueError, "the labelling names 'zed', which is not a vertex of the graph"),
        ({k: v for k, v in BY_NAME.items() if k != "far"}, ValueError, "the labelling has no label for vertex 'far'"),
        ({**BY_NAME, "far": 1.5}, TypeError, "the label of vertex 'far' is 1.5, not a whole number"),
        ({**BY_NAME, "far": True}, TypeError, "the label of vertex 'far' is True, not a whole number"),
    ],
)
def test_a_labelling_by_name_must_name_every_vertex_once(labels, error, message):
    with pytest.raises(error) as caught:
        certify(STAR, labels, 1)
    assert str(caught.value) == message


def test_labels_by_vertex_number_for_a_graph_without_names():
    assert graph_and_labels(LISTS, dict(enumerate(BY_POSITION))) == GraphLists(LISTS, None, BY_POSITION)
    with pytest.raises(ValueError, match="^the labelling has no label for vertex 5$"):
        graph_and_labels(LISTS, dict(enumerate(BY_POSITION[:5])))


def test_positional_labels_and_lists_are_left_to_the_native_checks():
    # Passed through unchanged, so the native errors stay what they were.
    with pytest.raises(ValueError, match="labels has 2 entries but the graph has 6 vertices"):
        certify(STAR, [0, 1], 1)
    with pytest.raises(IndexError, match=r"adjacency list of vertex 0 holds 9, which is not a vertex \(n = 1\)"):
        certify([[9]], {0: 1}, 1)
    assert graph_and_labels(LISTS, BY_POSITION).neighbors is LISTS


def test_directed_reading_through_the_graph_input(tmp_path):
    path = tmp_path / "g.csv"
    path.write_text("0,1,0\n0,0,1\n0,1,0\n")
    with pytest.raises(GraphFormatError, match="the matrix is not symmetric"):
        to_adjacency_lists(str(path))
    assert to_adjacency_lists(str(path), directed=True) == ([[1], [2], [1]], None)
    with pytest.raises(
        ValueError,
        match=r"^graph: directed=True \(--directed\) asks for directed lists, but a "
        "networkx Graph is undirected$",
    ):
        to_adjacency_lists(STAR, directed=True)


@pytest.mark.parametrize(
    "graph, expected",
    [
        ([[1], [0, 2], [1]], [[1], [0, 2], [1]]),
        ([[1, 1, 0], [0]], [[1, 1, 0], [0]]),  # repeats and self-loops are kept as given
        ([(1,), [0]], [[1], [0]]),
        ([[np.int64(1)], [np.int32(0)]], [[1], [0]]),
        ([[], []], [[], []]),
    ],
)
def test_adjacency_lists_come_back_as_fresh_lists_of_ints(graph, expected):
    neighbors, nodes = to_adjacency_lists(graph)
    assert neighbors == expected and nodes is None
    assert all(type(row) is list and all(type(v) is int for v in row) for row in neighbors)
    assert all(row is not given for row, given in zip(neighbors, graph))


@pytest.mark.parametrize(
    "graph, error, message",
    [
        ([[1], [True]], ValueError, "adjacency list of vertex 1 holds True, which is not a vertex number"),
        ([[1.0], [0]], ValueError, "adjacency list of vertex 0 holds 1.0, which is not a vertex number"),
        ([[1], ["0"]], ValueError, "adjacency list of vertex 1 holds '0', which is not a vertex number"),
        ([[1], [5]], IndexError, "adjacency list of vertex 1 holds 5, which is not a vertex (n = 2)"),
        ([[-1], [0]], IndexError, "adjacency list of vertex 0 holds -1, which is not a vertex (n = 2)"),
        ([[1], [2**40]], IndexError, "adjacency list of vertex 1 holds 1099511627776, which is not a vertex (n = 2)"),
        (
            [[0], [1, 2**70]],
            IndexError,
            "adjacency list of vertex 1 holds 1180591620717411303424, which is not a vertex (n = 2)",
        ),
    ],
)
def test_adjacency_lists_with_a_bad_entry_are_refused(graph, error, message):
    with pytest.raises(error) as caught:
        to_adjacency_lists(graph)
    assert str(caught.value) == message
