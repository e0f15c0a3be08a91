"""One graph input judged alike by the API and the readers; names in, names out.

Each table row is an input a user may well hand over (a matrix from numpy or
scipy, a directed graph, a CSV edge list, a cut-short DIMACS file, ...) with
the one line it is refused with, or what it reads as.
"""

import itertools
import pickle
import warnings

import networkx as nx
import numpy as np
import pytest
from conftest import quorvel_command

from quorvel_tools import certify, exact, repair, solve, tighten
from quorvel_tools.certificate import Certificate, NamedCertificate
from quorvel_tools.formats import GraphFormatError, VertexGapWarning, read_named_graph
from quorvel_tools.graphs import to_adjacency_lists

PATH4 = [[1], [0, 2], [1, 3], [2]]
PATH4_MATRIX = [[0, 1, 0, 0], [1, 0, 1, 0], [0, 1, 0, 1], [0, 0, 1, 0]]


def least_weight(neighbors, k, top=3):
    """The least weight of a labelling defending every attack of k vertices, by trying every labelling."""
    best = None
    for labels in itertools.product(range(top + 1), repeat=len(neighbors)):
        if (best is None or sum(labels) < best) and certify(neighbors, list(labels), k).defended:
            best = sum(labels)
    return best


# ------------------------------------------------------------ objects


def sparse(rows):
    scipy_sparse = pytest.importorskip("scipy.sparse")
    return scipy_sparse.csr_matrix(np.array(rows))


@pytest.mark.parametrize(
    "make, directed, expected",
    [
        (lambda: np.array(PATH4_MATRIX), False, PATH4),
        (lambda: np.array(PATH4_MATRIX, dtype=np.int8), False, PATH4),
        (lambda: nx.to_numpy_array(nx.path_graph(4)), False, PATH4),  # floats, as networkx makes them
        (lambda: np.array(PATH4_MATRIX, dtype=bool), False, PATH4),
        (lambda: np.eye(2, dtype=int) + np.array([[0, 1], [1, 0]]), False, [[1], [0]]),  # the diagonal is no edge
        (lambda: np.array([[0, 1, 0], [0, 0, 1], [0, 1, 0]]), True, [[1], [2], [1]]),  # row r: who sends to r
        (lambda: np.zeros((0, 0)), False, []),
        (lambda: sparse(PATH4_MATRIX), False, PATH4),
        (lambda: sparse([[0, 1, 0], [0, 0, 1], [0, 1, 0]]), True, [[1], [2], [1]]),
        (lambda: nx.to_scipy_sparse_array(nx.path_graph(4)), False, PATH4),
        (lambda: nx.DiGraph([(0, 1), (1, 2), (2, 2)]), True, [[], [0], [1]]),  # an arc u -> v: u sends to v
    ],
)
def test_matrices_and_directed_graphs_are_read_as_what_they_are(make, directed, expected):
    neighbors, nodes = to_adjacency_lists(make(), directed=directed)
    assert (neighbors, nodes) == (expected, None)
    assert all(type(v) is int for row in neighbors for v in row)


ASYMMETRIC_ARRAY = (
    "graph: the adjacency matrix is not symmetric: row 0, column 1 is 1, but row 1, column 0 is 0; "
    "pass directed=True to keep its rows as directed lists"
)


@pytest.mark.parametrize(
    "make, directed, error, message",
    [
        (
            lambda: np.array([[0, 2], [2, 0]]),
            False,
            ValueError,
            "graph: row 0, column 1 of the adjacency matrix holds 2; an adjacency matrix holds only 0s and 1s",
        ),
        (
            lambda: np.array([[0, 0.5], [0.5, 0]]),
            False,
            ValueError,
            "graph: row 0, column 1 of the adjacency matrix holds 0.5; an adjacency matrix holds only 0s and 1s",
        ),
        (
            lambda: np.array([[0, 1], [1, np.nan]]),
            False,
            ValueError,
            "graph: row 1, column 1 of the adjacency matrix holds nan; an adjacency matrix holds only 0s and 1s",
        ),
        (lambda: np.array([[0, 1, 0], [0, 0, 1], [0, 1, 0]]), False, ValueError, ASYMMETRIC_ARRAY),
        (lambda: sparse([[0, 1, 0], [0, 0, 1], [0, 1, 0]]), False, ValueError, ASYMMETRIC_ARRAY),
        (
            lambda: sparse([[0, 3], [3, 0]]),
            False,
            ValueError,
            "graph: row 0, column 1 of the adjacency matrix holds 3; an adjacency matrix holds only 0s and 1s",
        ),
        (lambda: np.zeros((2, 3)), False, ValueError, "graph: an adjacency matrix must be square, not 2 x 3"),
        (
            lambda: sparse([[0, 1, 0], [1, 0, 0]]),
            False,
            ValueError,
            "graph: an adjacency matrix must be square, not 2 x 3",
        ),
        (
            lambda: np.array([1, 0]),
            False,
            ValueError,
            "graph: a numpy array is read as an adjacency matrix, so it must be 2-D, not 1-D (shape (2,))",
        ),
        (
            lambda: np.array([["0", "1"], ["1", "0"]]),
            False,
            TypeError,
            "graph: an adjacency matrix holds 0s and 1s, not entries of type <U1",
        ),
        (
            lambda: nx.DiGraph([(0, 1)]),
            False,
            ValueError,
            "graph: a networkx DiGraph is directed; pass directed=True (--directed) to keep its arcs (an arc u -> v lets "
            "u send a unit to v), or make it undirected first",
        ),
        (
            lambda: nx.MultiDiGraph([(0, 1)]),
            False,
            ValueError,
            "graph: a networkx MultiDiGraph is directed; pass directed=True (--directed) to keep its arcs (an arc u -> v "
            "lets u send a unit to v), or make it undirected first",
        ),
        (
            lambda: nx.path_graph(3),
            True,
            ValueError,
            "graph: directed=True (--directed) asks for directed lists, but a networkx Graph is undirected",
        ),
        (
            lambda: {0: [1], 1: [0]},
            False,
            TypeError,
            "graph must be adjacency lists (graph[v] lists the vertices that can send a unit to v), not a dict; for a "
            "dict of neighbour lists, give networkx.Graph(graph)",
        ),
    ],
)
def test_graph_objects_that_are_not_what_they_seem_are_refused_in_one_line(make, directed, error, message):
    with pytest.raises(error) as caught:
        to_adjacency_lists(make(), directed=directed)
    assert str(caught.value) == message
    if not directed:  # every function taking a graph says the same
        with pytest.raises(error) as again:
            certify(make(), [0, 0], 1)
        assert str(again.value) == message


def test_an_integer_matrix_of_a_path_is_solved_as_the_path():
    matrix = nx.to_numpy_array(nx.path_graph(4), dtype=int)
    optimum = least_weight(PATH4, 1)
    result = solve(matrix, 1, time_limit=2, seed=1)
    assert result.neighbors == PATH4
    assert certify(PATH4, result.labels, 1).defended and result.weight == optimum
    assert exact(matrix, 1).weight == optimum == exact(PATH4, 1).weight


# ------------------------------------------------------------ names in, names out

ONE_TO_FOUR = nx.Graph([(1, 2), (2, 3), (3, 4)])


def test_a_graph_with_names_gets_its_attack_and_violating_set_by_name():
    certificate = certify(ONE_TO_FOUR, {1: 0, 2: 0, 3: 0, 4: 0}, 1)
    assert isinstance(certificate, NamedCertificate) and isinstance(certificate, Certificate)
    assert (certificate.defended, certificate.attack, certificate.violating_set) == (False, [1], [1])
    assert certificate.positions == Certificate(False, [0], certificate.sets_examined, [0])
    assert pickle.loads(pickle.dumps(certificate)) == certificate
    assert certificate != certificate.positions  # the names count
    assert repr(
        certificate
    ) == "NamedCertificate(defended=False, attack=[1], sets_examined={}, violating_set=[1])".format(
        certificate.sets_examined
    )
    named = nx.relabel_nodes(nx.path_graph(3), {0: "a", 1: "b", 2: "c"})
    assert certify(named, {"a": 0, "b": 2, "c": 0}, 2).attack == ["a", "c"]
    assert type(certify(nx.path_graph(3), [0, 2, 0], 2)) is Certificate  # names 0 .. n-1 are the numbers


def test_repair_and_tighten_answer_a_mapping_with_a_mapping():
    zeros = {1: 0, 2: 0, 3: 0, 4: 0}
    repaired = repair(ONE_TO_FOUR, zeros, 1)
    assert repaired == dict(zip([1, 2, 3, 4], repair(PATH4, [0] * 4, 1)))
    assert list(repaired) == [1, 2, 3, 4]
    assert tighten(ONE_TO_FOUR, repaired, 1) == dict(zip([1, 2, 3, 4], tighten(PATH4, list(repaired.values()), 1)))
    assert isinstance(repair(PATH4, [0] * 4, 1), list)
    assert repair(PATH4, dict(enumerate([0] * 4)), 1) == dict(enumerate(repair(PATH4, [0] * 4, 1)))


@pytest.mark.parametrize(
    "graph, message",
    [
        (
            nx.Graph([(3, 1), (1, 2), (2, 0)]),
            "labels is a list, but the vertices are named by the numbers 3, 1, 2, 0, not 0 .. 3 in order: give a mapping "
            "from vertex name to label",
        ),
        (
            ONE_TO_FOUR,
            "labels is a list, but the vertices are named by the numbers 1, 2, 3, 4, not 0 .. 3 in order: give a mapping "
            "from vertex name to label",
        ),
    ],
)
def test_a_list_of_labels_on_vertices_numbered_otherwise_is_refused(graph, message):
    for call in (certify, repair):
        with pytest.raises(ValueError) as caught:
            call(graph, [0, 2, 0, 1], 1)
        assert str(caught.value) == message
    assert certify(graph, {node: 2 for node in graph}, 1).defended  # a mapping says which label is whose


@pytest.mark.parametrize(
    "labels, k, error, message",
    [
        ([0, 2.5, 0, 0], 1, TypeError, "labels[1] must be a whole number, not 2.5"),
        (
            [0, 2**40, 0, 0],
            1,
            ValueError,
            "labels[1] is 1099511627776, out of range: it must be from -2,147,483,648 to 2,147,483,647",
        ),
        ([0, "2", 0, 0], 1, TypeError, "labels[1] must be a whole number, not '2'"),
        ([0, None, 0, 0], 1, TypeError, "labels[1] must be a whole number, not None"),
        (7, 1, TypeError, "labels must be a sequence of whole numbers or a mapping from vertex name to label, not int"),
        ({0: 0, 1: [2], 2: 0, 3: 0}, 1, TypeError, "the label of vertex 1 is [2], not a whole number"),
        (
            {0: 0, 1: 2**40, 2: 0, 3: 0},
            1,
            ValueError,
            "the label of vertex 1 is 1099511627776, out of range: it must be from -2,147,483,648 to 2,147,483,647",
        ),
        ([0, 2, 2, 0], "1", ValueError, "k must be a whole number of vertices, not '1'"),
        ([0, 2, 2, 0], 1.5, ValueError, "k must be a whole number of vertices, not 1.5"),
    ],
)
def test_labels_and_k_that_are_no_whole_numbers_are_refused_naming_them(labels, k, error, message):
    for call in (certify, repair):
        with pytest.raises(error) as caught:
            call(PATH4, labels, k)
        assert str(caught.value) == message


@pytest.mark.parametrize(
    "labels, k",
    [
        ([0, 2.0, 2.0, 0], 1.0),
        (np.array([0, 2, 2, 0]), np.int64(1)),
        ([np.int32(0), np.int64(2), np.float64(2.0), np.uint8(0)], np.int8(1)),
        ({0: np.int64(0), 1: 2.0, 2: np.float32(2), 3: 0}, 1),
    ],
)
def test_numpy_numbers_and_whole_floats_count_as_whole_numbers(labels, k):
    assert certify(PATH4, labels, k) == certify(PATH4, [0, 2, 2, 0], 1)
    fixed = tighten(PATH4, labels, k)
    assert list(fixed.values() if isinstance(fixed, dict) else fixed) == tighten(PATH4, [0, 2, 2, 0], 1)
    assert solve(PATH4, k, time_limit=1, seed=1, iter_limit=5).k == 1


# ------------------------------------------------------------ files


def write(tmp_path, name, content):
    path = tmp_path / name
    if isinstance(content, bytes):
        path.write_bytes(content)
    else:
        path.write_text(content)
    return str(path)


def graphml(graph):
    import io

    buffer = io.BytesIO()
    nx.write_graphml(graph, buffer)
    return buffer.getvalue()


CSV_EDGES = (
    "cannot tell the graph format: lines of two comma-separated names, as in an edge list; but an edge list "
    "separates its names by blanks ('u v' per line): replace the commas by blanks"
)
COMMA_NAME = (
    "'0,1' holds a comma, but an edge list separates the two names of an edge by blanks ('u v' per line); "
    "for a comma-separated edge list, replace the commas by blanks"
)


@pytest.mark.parametrize(
    "name, content, options, line, reason",
    [
        ("g.edges", "0,1\n1,2\n", {}, 1, COMMA_NAME),
        ("g.txt", "0,1\n1,2\n2,3\n", {}, 1, CSV_EDGES),
        ("g.txt", "source,target\n0,1\n1,2\n", {}, 1, CSV_EDGES.replace("'0,1'", "'source,target'")),
        ("g.txt", "0,1\n1,2\n", {"format": "edgelist"}, 1, COMMA_NAME),
        (
            "g.txt",
            graphml(nx.path_graph(3)),
            {"format": "edgelist"},
            None,
            "read as an edge list (format 'edgelist'), but the content is GraphML: name the format 'graphml'",
        ),
        (
            "g.edges",
            graphml(nx.path_graph(3)),
            {},
            None,
            "read as an edge list (the extension '.edges'), but the content is GraphML: name the format 'graphml'",
        ),
        (
            "g.txt",
            "p edge 2 1\ne 1 2\n",
            {"format": "adjlist"},
            None,
            "read as an adjacency list (format 'adjlist'), but the content is DIMACS: name the format 'dimacs'",
        ),
        (
            "g.csv",
            "graph [\n node [ id 0 ]\n]\n",
            {},
            None,
            "read as an adjacency matrix (the extension '.csv'), but the content is GML: name the format 'gml'",
        ),
        (
            "g.col",
            "p edge 4 3\ne 1 2\ne 2 3\n",
            {},
            1,
            "the 'p' line declares 3 edges, but the file has 2 'e' lines (2 distinct edges): is the file cut short?",
        ),
        (
            "g.col",
            "p edge 4 1\ne 1 2\ne 2 3\n",
            {},
            1,
            "the 'p' line declares 1 edge, but the file has 2 'e' lines (2 distinct edges): is the file cut short?",
        ),
        (
            "g.csv",
            "0,1,0,\n1,0,1,\n0,1,0,\n",
            {},
            1,
            "field 4 is empty: the line ends with a comma, and a matrix has none after its last field",
        ),
        (
            "g.graphml",
            graphml(nx.DiGraph([(0, 1)])),
            {},
            None,
            "the graph in the file is directed; pass directed=True (--directed) to keep its arcs (an arc u -> v lets u "
            "send a unit to v), or make it undirected first",
        ),
        (
            "g.gml",
            "graph [\n directed 1\n node [ id 0 ]\n node [ id 1 ]\n edge [ source 0 target 1 ]\n]\n",
            {},
            None,
            "the graph in the file is directed; pass directed=True (--directed) to keep its arcs (an arc u -> v lets u "
            "send a unit to v), or make it undirected first",
        ),
        (
            "g.graphml",
            graphml(nx.path_graph(2)),
            {"directed": True},
            None,
            "directed=True (--directed) asks for directed lists, but the graph in the file is undirected",
        ),
    ],
)
def test_files_that_are_not_what_they_are_taken_for_are_refused_naming_the_fault(
    tmp_path, name, content, options, line, reason
):
    path = write(tmp_path, name, content)
    with pytest.raises(GraphFormatError) as caught:
        read_named_graph(path, **options)
    assert (caught.value.path, caught.value.line, caught.value.reason) == (path, line, reason)


@pytest.mark.parametrize(
    "name, content, options, expected",
    [
        ("g.csv", b"\xef\xbb\xbf0,1\n1,0\n", {}, ([[1], [0]], None)),  # a byte-order mark is skipped
        ("g.txt", b"\xef\xbb\xbf0,1,0\n1,0,1\n0,1,0\n", {}, ([[1], [0, 2], [1]], None)),
        ("g.edges", b"\xef\xbb\xbfa b\n", {}, ([[1], [0]], ["a", "b"])),
        ("g.col", "p edge 3 2\ne 1 2\ne 2 1\ne 2 3\n", {}, ([[1], [0, 2], [1]], [1, 2, 3])),  # M counts distinct edges
        ("g.col", "p edge 3 3\ne 1 2\ne 2 1\ne 2 3\n", {}, ([[1], [0, 2], [1]], [1, 2, 3])),  # or the lines
        (
            "g.gml",
            "graph [\n node [ id 3 ]\n node [ id 7 ]\n edge [ source 3 target 7 ]\n]\n",
            {},
            ([[1], [0]], [3, 7]),
        ),  # nodes named by their ids when they have no labels
        (
            "g.gml",
            'graph [\n node [ id 3 label "x" ]\n node [ id 7 label "y" ]\n edge [ source 3 target 7 ]\n]\n',
            {},
            ([[1], [0]], ["x", "y"]),
        ),
        ("g.graphml", graphml(nx.DiGraph([(0, 1), (1, 2)])), {"directed": True}, ([[], [0], [1]], ["0", "1", "2"])),
        (
            "g.gml",
            "graph [\n directed 1\n node [ id 0 ]\n node [ id 1 ]\n edge [ source 0 target 1 ]\n]\n",
            {"directed": True},
            ([[], [0]], None),
        ),
        (
            "g.edges",
            "25291537 6388100055\n6388100055 777777777\n",
            {},
            ([[2], [2], [0, 1]], [25291537, 777777777, 6388100055]),
        ),  # sparse ids, read without a warning
    ],
)
def test_unusual_files_read_as_what_they_hold(tmp_path, name, content, options, expected):
    with warnings.catch_warnings():
        warnings.simplefilter("error", VertexGapWarning)
        assert read_named_graph(write(tmp_path, name, content), **options) == expected


# ------------------------------------------------------------ the command line


def located_path_graphml(tmp_path):
    graph = nx.path_graph(4)
    for v in graph:
        graph.nodes[v].update(x=float(v), y=2.0 * v, colour="red" if v % 2 else "blue")
    path = str(tmp_path / "located.graphml")
    nx.write_graphml(graph, path)
    return path


@pytest.mark.parametrize("target", ["copy.graphml", "copy.gml"])
def test_convert_keeps_the_coordinates_where_the_format_holds_them(tmp_path, capsys, target):
    from quorvel_tools.plot import file_positions

    source = located_path_graphml(tmp_path)
    out = str(tmp_path / target)
    assert quorvel_command(["convert", source, out]) == 0
    assert capsys.readouterr().err == ""
    assert file_positions(out) == {"0": (0.0, 0.0), "1": (1.0, 2.0), "2": (2.0, 4.0), "3": (3.0, 6.0)}
    again = str(tmp_path / "again.graphml")  # and back, through the GML file's own reading
    assert quorvel_command(["convert", out, again]) == 0
    assert file_positions(again) == file_positions(out)
    assert nx.get_node_attributes(nx.read_graphml(again), "colour") == {
        "0": "blue",
        "1": "red",
        "2": "blue",
        "3": "red",
    }


def test_convert_says_when_the_target_cannot_hold_the_attributes(tmp_path, capsys):
    source = located_path_graphml(tmp_path)
    assert quorvel_command(["convert", source, str(tmp_path / "copy.edges")]) == 0
    assert capsys.readouterr().err == (
        "quorvel: note: the node attributes (colour, x, y) are left out: an edge list "
        "cannot hold them; GraphML and GML can\n"
    )


def test_a_gml_file_with_a_graphics_block_converts_to_graphml_coordinates(tmp_path):
    from quorvel_tools.plot import file_positions

    gml = tmp_path / "drawn.gml"
    gml.write_text(
        "graph [\n"
        + "".join(" node [ id {0} graphics [ x {1}.5 y -{0}.0 ] ]\n".format(v, v * 10) for v in range(3))
        + " edge [ source 0 target 1 ]\n edge [ source 1 target 2 ]\n]\n"
    )  # ids, no labels
    out = str(tmp_path / "drawn.graphml")
    assert quorvel_command(["convert", str(gml), out]) == 0
    assert file_positions(str(gml)) == {0: (0.5, -0.0), 1: (10.5, -1.0), 2: (20.5, -2.0)}
    assert file_positions(out) == {"0": (0.5, -0.0), "1": (10.5, -1.0), "2": (20.5, -2.0)}


def test_check_names_the_attack_in_its_json_and_takes_k_from_a_solve_result(tmp_path, capsys):
    import json

    graph = tmp_path / "towns.edges"
    graph.write_text("paris lyon\nlyon nice\nnice monaco\n")
    labels = tmp_path / "labels.json"
    labels.write_text('{"paris": 0, "lyon": 0, "nice": 2, "monaco": 0}')
    out = tmp_path / "check.json"
    assert quorvel_command(["check", str(graph), str(labels), "-k", "1", "--json", str(out)]) == 1
    document = json.loads(out.read_text())
    certificate = document["certificate"]
    assert (certificate["attack"], certificate["attack_nodes"]) == ([0], ["paris"])
    assert certificate["violating_set_nodes"] == ["paris"]
    assert document["labels_by_node"] == [["paris", 0], ["lyon", 0], ["nice", 2], ["monaco", 0]]
    capsys.readouterr()

    solved = tmp_path / "solved.json"
    assert (
        quorvel_command(
            ["solve", "grid-6x6", "-k", "2", "--time-limit", "1", "--seed", "1", "-q", "--json", str(solved)]
        )
        == 0
    )
    result = json.loads(solved.read_text())
    assert result["nodes"] == list(range(36)) and result["labels_by_node"][:2] == [
        [0, result["labels"][0]],
        [1, result["labels"][1]],
    ]
    capsys.readouterr()
    assert quorvel_command(["check", "grid-6x6", str(solved)]) == 0  # K = 2 from the file
    assert "K = 2" in capsys.readouterr().out
    for other in ("myciel4", str(graph)):
        assert quorvel_command(["check", other, str(solved)]) == 2
        assert capsys.readouterr().err == (
            "quorvel: error: {}: the solve result was made for another graph (the graph hash it records is not "
            "this graph's)\n".format(solved)
        )
    plain = tmp_path / "plain.txt"
    plain.write_text("1\n" * 36)
    assert quorvel_command(["check", "grid-6x6", str(plain)]) == 2
    assert capsys.readouterr().err == (
        "quorvel: error: --attacks/-k is required: {} records no K (only a 'quorvel solve --json' file does)\n".format(
            plain
        )
    )


@pytest.mark.parametrize(
    "args, message",
    [
        (
            ["--method", "certified", "--k-min", "2"],
            "--k-min does not apply to --method certified (it uses --time-limit, --iter-limit, --seed, --stall, --threads)",
        ),
        (
            ["--method", "certified", "--verbose", "--tries", "3"],
            "--tries, --verbose do not apply to --method certified (it uses --time-limit, --iter-limit, --seed, --stall, --threads)",
        ),
        (
            ["--method", "vns", "--seed", "4"],
            "--seed does not apply to --method vns (it uses --time-limit, --iter-limit, --k-min, --k-max, --move-prob, "
            "--tries, --alternatives-cutoff, --take-all-bound, --intense-max, --lightweight-max, --verbose)",
        ),
        (
            ["--method", "exact", "--k-max", "4"],
            "--k-max does not apply to --method exact (it uses --time-limit, --iter-limit, --seed, --stall, --threads)",
        ),
    ],
)
def test_an_option_the_method_does_not_use_is_refused_naming_the_method(capsys, args, message):
    assert quorvel_command(["solve", "grid-6x6", "-k", "1", *args]) == 2
    assert capsys.readouterr().err == "quorvel: error: {}\n".format(message)


@pytest.mark.parametrize(
    "method, options, message",
    [
        (
            "certified",
            {"k_min": 2},
            "k_min does not apply to the certified method (it uses time_limit, iter_limit, seed, stall, threads)",
        ),
        (
            "certified",
            {"verbose": True},
            "verbose does not apply to the certified method (it uses time_limit, iter_limit, seed, stall, threads)",
        ),
        (
            "vns",
            {"seed": 1, "stall": 2.0},
            "seed, stall do not apply to the vns method (it uses time_limit, "
            "iter_limit, k_min, k_max, move_prob, tries, alternatives_cutoff, "
            "take_all_bound, intense_max, lightweight_max, verbose)",
        ),
        (
            "exact",
            {"seed": 1, "start": [1, 1, 1, 1]},
            "seed does not apply to the exact method given a start (it uses time_limit)",
        ),
    ],
)
def test_solve_refuses_an_option_the_method_does_not_use(method, options, message):
    with pytest.raises(ValueError) as caught:
        solve(PATH4, 1, method=method, **options)
    assert str(caught.value) == message


def test_options_take_numpy_numbers_and_whole_floats():
    result = solve(PATH4, np.int64(1), seed=np.uint32(7), iter_limit=30.0, time_limit=np.float32(5), bound=False)
    assert (result.options.seed, result.options.iter_limit, result.options.time_limit) == (7, 30, 5.0)
    assert type(result.options.iter_limit) is int and result.stop_reason.text == "iteration limit"


def test_directed_graphs_are_taken_with_their_arcs_when_asked():
    # 0 -> 1 -> 2: vertex 1 is defended by 0 only, vertex 2 by 1 only, vertex 0 by nobody.
    arcs = nx.DiGraph([(0, 1), (1, 2)])
    assert certify(arcs, [1, 2, 0], 1, directed=True).defended
    # The path read both ways defends [0, 2, 0]; with the arcs nobody can send to vertex 0.
    assert certify(arcs, [0, 2, 0], 1, directed=True).attack == [0]
    assert certify(arcs.to_undirected(), [0, 2, 0], 1).defended
    assert repair(arcs, [1, 0, 0], 1, directed=True) == repair([[], [0], [1]], [1, 0, 0], 1)
    result = solve(arcs, 1, directed=True, seed=1)
    assert result.neighbors == [[], [0], [1]] and result.defended
    assert result.weight == least_weight([[], [0], [1]], 1)
    with pytest.raises(ValueError, match="^graph: a networkx DiGraph is directed; pass directed=True"):
        solve(arcs, 1)


def test_the_command_line_reads_a_directed_file_only_with_directed(tmp_path, capsys):
    path = write(tmp_path, "arcs.graphml", graphml(nx.DiGraph([(0, 1), (1, 2)])))
    labels = write(tmp_path, "labels.txt", "0\n2\n0\n")
    assert quorvel_command(["check", path, labels, "-k", "1"]) == 2
    assert capsys.readouterr().err == (
        "quorvel: error: {}: the graph in the file is directed; pass directed=True (--directed) to keep its arcs "
        "(an arc u -> v lets u send a unit to v), or make it undirected first\n".format(path)
    )
    assert quorvel_command(["check", path, labels, "-k", "1", "--directed"]) == 1  # nobody sends to vertex 0
    assert 'attack on vertices ["0"] is NOT defended' in capsys.readouterr().out


def test_exact_takes_numpy_and_whole_float_attack_sizes():
    optimum = least_weight(PATH4, 1)
    assert exact(PATH4, np.int64(1)).weight == exact(PATH4, 1.0).weight == optimum
    with pytest.raises(TypeError, match=r"^k must be a whole number, not 1\.5$"):
        exact(PATH4, 1.5)
