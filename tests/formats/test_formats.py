"""Graph and labelling files: readers, format choice and sniffing, names, standard input, writers."""

import ast
import io
import json
import os
import pathlib
import random
import sys
import warnings

import networkx as nx
import pytest
from conftest import quorvel_command

import quorvel_tools.formats
from quorvel_tools import examples
from quorvel_tools._atomic import write_text_atomically
from quorvel_tools.formats import (
    FORMATS,
    GraphFormatError,
    VertexGapWarning,
    count_edges,
    format_for_path,
    read_graph,
    read_labels,
    read_matrix,
    read_named_graph,
    resolve_graph_path,
    sniff_format,
    write_graph,
    write_matrix,
)
from quorvel_tools.formats.names import edge_pairs

from helpers import DATA

# A triangle 0-1-2 with a pendant vertex 3 on 2, written in each format with
# the noise the readers must drop (self-loops, repeats, both directions).
TRIANGLE_WITH_TAIL = [[1, 2], [0, 2], [0, 1, 3], [2]]
SOURCES = {
    "edgelist": "# a triangle and a tail\n0 1\n1 2   # inline comment\n\n2 0\n1 0\n2 3\n3 3\n",
    "dimacs": "c a triangle and a tail\np edge 4 6\ne 1 2\ne 2 3\ne 3 1\ne 2 1\n\ne 3 4\ne 4 4\n",
    "matrix": "0,1,1,0\n1,0,1,0\n1,1,0,1\n0,0,1,0\n",
    "adjlist": "# a triangle and a tail\n0 1 2\n1 2\n2 3\n3\n",
    "graphml": "\n".join(nx.generate_graphml(nx.Graph([(0, 1), (1, 2), (2, 0), (2, 3)]))),
    "gml": "\n".join(nx.generate_gml(nx.Graph([(0, 1), (1, 2), (2, 0), (2, 3)]))),
}
# The names each format gives the four vertices (None: the numbers 0 to 3).
NAMES = {
    "edgelist": None,
    "dimacs": [1, 2, 3, 4],
    "matrix": None,
    "adjlist": None,
    "graphml": ["0", "1", "2", "3"],
    "gml": ["0", "1", "2", "3"],
}


def write(tmp_path, name, text):
    path = tmp_path / name
    path.write_text(text)
    return str(path)


@pytest.fixture
def stdin(monkeypatch):
    """Put bytes on standard input."""

    def feed(data):
        monkeypatch.setattr(
            sys, "stdin", io.TextIOWrapper(io.BytesIO(data.encode() if isinstance(data, str) else data))
        )

    return feed


@pytest.mark.parametrize(
    "name, format",
    [
        ("g.edges", "edgelist"),
        ("g.el", "edgelist"),
        ("g.col", "dimacs"),
        ("g.DIMACS", "dimacs"),
        ("g.csv", "matrix"),
        ("g.adj", "matrix"),
        ("g.graphml", "graphml"),
        ("g.gml", "gml"),
        ("g.adjlist", "adjlist"),
    ],
)
def test_format_follows_from_the_extension(tmp_path, name, format):
    path = write(tmp_path, name, SOURCES[format])
    assert format_for_path(path) == format
    assert read_named_graph(path) == (TRIANGLE_WITH_TAIL, NAMES[format])


@pytest.mark.parametrize("format", sorted(SOURCES))
def test_named_format_overrides_the_extension(tmp_path, format):
    path = write(tmp_path, "graph.edges", SOURCES[format])
    assert read_named_graph(path, format=format) == (TRIANGLE_WITH_TAIL, NAMES[format])


@pytest.mark.parametrize("format", ["edgelist", "dimacs", "matrix", "graphml", "gml"])
@pytest.mark.parametrize("name", ["graph.txt", "graph", "graph.dat"])
def test_content_decides_without_a_telling_extension(tmp_path, name, format):
    path = write(tmp_path, name, SOURCES[format])
    assert format_for_path(path) is None
    assert read_named_graph(path) == (TRIANGLE_WITH_TAIL, NAMES[format])


@pytest.mark.parametrize("format", ["edgelist", "dimacs", "matrix", "graphml", "gml"])
def test_standard_input(stdin, format):
    stdin(SOURCES[format])
    assert read_named_graph("-") == (TRIANGLE_WITH_TAIL, NAMES[format])
    stdin(SOURCES[format])
    assert read_named_graph("-", format=format) == (TRIANGLE_WITH_TAIL, NAMES[format])


@pytest.mark.parametrize(
    "text, format",
    [
        ("c just a comment\nc another\np col 3 0\n", "dimacs"),
        ("c d\na b\n", "edgelist"),  # 'c' is a vertex name here, not a DIMACS comment
        ("a b {'weight': 3}\nb c 2.5\n", "edgelist"),
        ("1,0\n0,1\n", "matrix"),
        ("# header\n 0 , 1 ,\n", "matrix"),
        ("0\n", "edgelist"),  # one vertex: the same graph either way
        ("<?xml version='1.0'?>\n<graphml>", "graphml"),
        ('Creator "me"\ngraph [\n]\n', "gml"),
        ("", "edgelist"),
    ],
)
def test_sniffing(text, format):
    assert sniff_format(text.encode()) == format


@pytest.mark.parametrize(
    "data, line, reason",
    [
        (b"\x00\x01binary", None, "cannot tell the graph format: the file is not text"),
        (b"<html></html>", None, "cannot tell the graph format: XML, but not GraphML"),
        (b"a,b,c\n", 1, "cannot tell the graph format: commas, but not a matrix of whole numbers"),
        (
            b"0 1\nthe quick brown fox\n",
            2,
            "cannot tell the graph format: 4 names on a line (an edge list has two; "
            "for an adjacency list, name the format 'adjlist')",
        ),
    ],
)
def test_sniffing_refuses_what_it_cannot_tell(tmp_path, data, line, reason):
    path = tmp_path / "graph.txt"
    path.write_bytes(data)
    with pytest.raises(GraphFormatError) as caught:
        read_graph(str(path))
    assert (caught.value.path, caught.value.line, caught.value.reason) == (str(path), line, reason)


def test_edge_lists_read_as_networkx_reads_them(tmp_path):
    # Names in order of first appearance, one-name lines are isolated vertices,
    # whatever follows the two names is ignored.
    text = "# comment\nbob alice {}\nalice carol {'weight': 3}\ndave\ncarol bob 7\nbob bob\n"
    assert read_named_graph(write(tmp_path, "g.edges", text)) == (
        [[1, 2], [0, 2], [0, 1], []],
        ["bob", "alice", "carol", "dave"],
    )
    # All integers: sorted, and a vertex exists only when it is named; numbers this sparse are
    # names (ids), not a range with holes, so no warning.
    with warnings.catch_warnings():
        warnings.simplefilter("error", VertexGapWarning)
        assert read_named_graph(write(tmp_path, "g.edges", "5000 0\n7\n")) == ([[2], [], [0]], [0, 7, 5000])
    assert read_named_graph(write(tmp_path, "g.edges", "2 1\n0\n")) == ([[], [2], [1]], None)
    # Mixed: first appearance, integers stay integers.
    assert read_named_graph(write(tmp_path, "g.edges", "3 x\nx 1\n")) == ([[1], [0, 2], [1]], [3, "x", 1])


@pytest.mark.parametrize("writer", ["edgelist", "adjlist", "graphml", "gml"])
def test_files_written_by_networkx(tmp_path, writer):
    graph = nx.Graph([("u1", "u2"), ("u2", "hub"), ("hub", "u1"), ("hub", "leaf")])
    graph.add_edge("u1", "u2", weight=3)
    graph.add_node("alone")
    path = str(tmp_path / "graph.txt")
    {"edgelist": nx.write_edgelist, "adjlist": nx.write_adjlist, "graphml": nx.write_graphml, "gml": nx.write_gml}[
        writer
    ](graph, path)
    neighbors, nodes = read_named_graph(path, format=writer if writer == "adjlist" else None)
    if writer == "edgelist":  # an edge list does not list isolated vertices
        graph.remove_node("alone")
    assert sorted(nodes) == sorted(graph.nodes)
    assert {frozenset((nodes[u], nodes[v])) for u in range(len(nodes)) for v in neighbors[u]} == {
        frozenset(edge) for edge in graph.edges
    }


def test_multi_graphs_become_simple_and_directed_files_are_read_as_directed_only(tmp_path):
    graph = nx.MultiDiGraph([("a", "b"), ("b", "a"), ("a", "b"), ("c", "c")])
    path = str(tmp_path / "g.graphml")
    nx.write_graphml(graph, path)
    assert read_named_graph(path, directed=True) == ([[1], [0], []], ["a", "b", "c"])
    nx.write_graphml(nx.MultiGraph(graph), path)
    assert read_named_graph(path) == ([[1], [0], []], ["a", "b", "c"])


@pytest.mark.parametrize(
    "name, text, line, reason",
    [
        ("g.col", "c x\ne 1 2\n", 2, "an 'e' line before the 'p edge N M' line"),
        ("g.col", "p edge 3 1\ne 1 4\n", 2, "vertex '4' is not a number from 1 to 3"),
        ("g.col", "p edge 3 1\ne 0 1\n", 2, "vertex '0' is not a number from 1 to 3"),
        ("g.col", "p edge 3 1\ne 1\n", 2, "expected 'e u v', found 'e 1'"),
        ("g.col", "p edge 3\n", 1, "expected 'p edge N M', found 'p edge 3'"),
        ("g.col", "p edge 3 1\np edge 3 1\n", 2, "a second 'p' line"),
        ("g.col", "p edge 3 1\nn 1 2\n", 2, "unknown line type 'n' (expected 'c', 'p' or 'e')"),
        ("g.col", "p edge 99999999 1\n", 1, "vertex count 99999999 is too large (at most 9999999)"),
        ("g.col", "c only comments\n", None, "no 'p edge N M' line"),
        ("g.csv", "0,1\n1,,0\n", 2, "field 2 is empty"),
        ("g.csv", "0,1\n1,a\n", 2, "field 2 is not a number: 'a'"),
        ("g.csv", "0,1\n1,99999999999\n", 2, "field 2 is too large: '99999999999'"),
        ("g.csv", "0,1,1\n1,0,0\n", 1, "field 3: an edge to vertex 2, but the matrix has only 2 rows"),
        ("g.csv", "", None, "the file holds no vertices"),
        ("g.edges", "# nothing\n", None, "the file holds no vertices"),
        ("g.graphml", "<graphml><graph>", None, "no element found"),
    ],
)
def test_bad_files_name_the_file_and_line(tmp_path, name, text, line, reason):
    path = write(tmp_path, name, text)
    with pytest.raises(GraphFormatError) as caught:
        read_graph(path)
    error = caught.value
    assert (error.path, error.line) == (path, line)
    assert reason in error.reason
    assert str(error) == "{}: {}".format(path if line is None else "{}, line {}".format(path, line), error.reason)
    assert isinstance(error, ValueError)


def test_a_bad_matrix_on_standard_input_is_named_so(stdin):
    stdin("0,1\n1,a\n")
    with pytest.raises(GraphFormatError) as caught:
        read_graph("-")
    assert (caught.value.path, caught.value.line, caught.value.reason) == ("<stdin>", 2, "field 2 is not a number: 'a'")


def test_unknown_format_name_missing_file_and_directory(tmp_path):
    with pytest.raises(ValueError, match="unknown graph format 'pajek'"):
        read_graph("grid-6x6", format="pajek")
    with pytest.raises(
        FileNotFoundError, match=r"nope\.edges: no such file, nor a bundled example \(examples: grid-6x6"
    ):
        read_graph(str(tmp_path / "nope.edges"))
    with pytest.raises(IsADirectoryError, match="is a directory"):
        read_graph(str(tmp_path))


def test_bundled_examples():
    sizes = {}
    for name in examples.names():
        graph = read_graph(name)
        assert all(u in graph[v] for u in range(len(graph)) for v in graph[u]), name  # undirected
        assert all(u not in graph[u] for u in range(len(graph))), name
        sizes[name] = (len(graph), count_edges(graph))
    assert sizes == {"grid-6x6": (36, 60), "geometric-60": (60, 194), "myciel4": (23, 71)}
    grid = read_graph("grid-6x6")
    assert grid[0] == [1, 6] and grid[7] == [1, 6, 8, 13] and grid[35] == [29, 34]


@pytest.mark.parametrize("seed", range(12))
def test_count_edges_counts_each_joined_pair_once(seed):
    # Directed lists with repeats and self-loops, checked against the plain pair set.
    rng = random.Random(seed)
    n = rng.randint(1, 14)
    neighbors = [tuple(rng.randrange(n) for _ in range(rng.randint(0, 7))) for _ in range(n)]
    assert count_edges(neighbors) == len(edge_pairs(neighbors))


@pytest.mark.parametrize("seed", range(6))
def test_lists_from_arcs_matches_plain_sets(seed):
    import numpy

    from quorvel_tools.formats.arrays import lists_from_arcs

    rng = random.Random(seed)
    n = rng.randint(1, 30)
    arcs = [(rng.randrange(n), rng.randrange(n)) for _ in range(rng.randint(0, 120))]
    heads = numpy.array([h for h, _ in arcs], dtype=numpy.int64 if seed % 2 else numpy.int32)
    tails = numpy.array([t for _, t in arcs], dtype=heads.dtype)
    expected = [sorted({t for h, t in arcs if h == v and t != v}) for v in range(n)]
    assert lists_from_arcs(n, heads, tails) == expected


@pytest.mark.parametrize(
    "heads, tails, error",
    [
        ([0, 3], [1, 0], r"arc 1 \(3, 0\) names no vertex \(n = 3\)"),
        ([0, -1], [1, 0], r"arc 1 \(-1, 0\) names no vertex"),
        ([0, 1], [1], "one-dimensional arrays of the same length"),
    ],
)
def test_lists_from_arcs_refuses_bad_arcs(heads, tails, error):
    import numpy

    from quorvel_tools.formats.arrays import lists_from_arcs

    with pytest.raises((IndexError, ValueError), match=error):
        lists_from_arcs(3, numpy.array(heads), numpy.array(tails))


def test_myciel4_example_is_the_public_graph():
    assert read_named_graph(str(DATA / "myciel4.col")) == (read_graph("myciel4"), list(range(1, 24)))


def test_a_file_wins_over_an_example_of_the_same_name(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "grid-6x6").write_text("0 1\n")
    assert resolve_graph_path("grid-6x6") == "grid-6x6"
    assert read_graph("grid-6x6") == [[1], [0]]


NAMED = ([[1, 2], [0], [0], []], ["hub", "a", "b", "lonely"])
# Edges alone would bring these names back in another order (a, c, b, d).
CROSSED = ([[2], [3], [0], [1]], ["a", "b", "c", "d"])


@pytest.mark.parametrize("format", FORMATS)
@pytest.mark.parametrize("graph", [NAMED, CROSSED])
def test_write_and_read_back(tmp_path, format, graph):
    path = str(tmp_path / "out.graph")
    assert write_graph(graph[0], path, format=format, nodes=graph[1]) == format
    neighbors, nodes = read_named_graph(path, format=format)
    if format in ("matrix", "dimacs"):  # these number the vertices
        assert (neighbors, nodes) == (graph[0], None if format == "matrix" else [1, 2, 3, 4])
    else:
        assert (neighbors, nodes) == graph
    assert os.listdir(str(tmp_path)) == ["out.graph"]


def test_write_follows_the_extension_and_standard_output(tmp_path, capsys):
    for name, first in [("g.csv", "0,1,1,0"), ("g.edges", "hub a"), ("g.col", "p edge 4 2"), ("g.graphml", "<?xml")]:
        write_graph(NAMED[0], str(tmp_path / name), nodes=NAMED[1])
        assert (tmp_path / name).read_text().startswith(first), name
    write_graph(NAMED[0], "-", format="edgelist", nodes=NAMED[1])
    assert capsys.readouterr().out == "hub a\nhub b\nlonely\n"
    with pytest.raises(ValueError, match="g.txt: cannot tell which format to write from the name"):
        write_graph(NAMED[0], str(tmp_path / "g.txt"))
    with pytest.raises(ValueError, match="'two words' cannot be written in an edge list"):
        write_graph([[]], str(tmp_path / "g.edges"), nodes=["two words"])


def test_write_matrix_round_trip(tmp_path):
    path = str(tmp_path / "out.csv")
    write_matrix([[1, 2, 1], [0], [0, 2]], path)  # repeat and self-loop dropped
    with open(path) as f:
        assert f.read() == "0,1,1\n1,0,0\n1,0,0\n"
    assert read_graph(path) == [[1, 2], [0], [0]]
    for name in examples.names():
        write_matrix(read_graph(name), path)
        assert read_graph(path) == read_graph(name)
    with pytest.raises(IndexError, match=r"adjacency list of vertex 0 holds 5, which is not a vertex \(n = 1\)"):
        write_matrix([[5]], path)
    assert os.listdir(str(tmp_path)) == ["out.csv"]


def test_an_interrupted_write_keeps_the_old_file(tmp_path, monkeypatch):
    path = tmp_path / "out.json"
    path.write_text("old\n")

    def fail(fd):
        raise KeyboardInterrupt

    monkeypatch.setattr(os, "fsync", fail)
    with pytest.raises(KeyboardInterrupt):
        write_text_atomically(str(path), "new\n")
    assert path.read_text() == "old\n"
    assert os.listdir(str(tmp_path)) == ["out.json"]
    monkeypatch.undo()
    old_mask = os.umask(0o022)
    try:
        write_text_atomically(str(path), "new\n")
    finally:
        os.umask(old_mask)
    assert path.read_text() == "new\n"
    assert path.stat().st_mode & 0o777 == 0o644  # like any new file, not the temporary file's 0600


# ------------------------------------------------------------------ labellings


@pytest.mark.parametrize(
    "text, nodes, labels",
    [
        ("0\n2\n# note\n\n 1 \n", None, [0, 2, 1]),
        ("[0, 2, 1]", None, [0, 2, 1]),
        ('{"2": 1, "0": 0, "1": 2}', None, [0, 2, 1]),
        ('{"b": 2, "a": 0, "c": 1}', ["a", "b", "c"], [0, 2, 1]),
        ('{"7": 2, "x": 0, "3": 1}', ["x", 7, 3], [0, 2, 1]),
    ],
)
def test_labelling_files(tmp_path, stdin, text, nodes, labels):
    assert read_labels(write(tmp_path, "labels", text), 3, nodes) == labels
    stdin(text)
    assert read_labels("-", 3, nodes) == labels


@pytest.mark.parametrize(
    "text, nodes, line, reason",
    [
        ("0\nx\n", None, 2, "expected one whole number per line, found 'x'"),
        ("[0, 1", None, 1, "not valid JSON: Expecting ',' delimiter"),
        ("[0, 1.5, 2]", None, None, "expected a JSON list of whole numbers"),
        ("[0, 2]", None, None, "the labelling has 2 labels, but the graph has 3 vertices"),
        ("[0, -1, 2]", None, None, "the label of vertex 1 is -1; labels must be from 0 to 2,147,483,647"),
        ('{"a": 0, "b": 1, "z": 2}', ["a", "b", "c"], None, "'z' names no vertex of the graph"),
        ('{"a": 0, "b": 1}', ["a", "b", "c"], None, "no label for vertex 'c'"),
        ('{"a": 0, "b": 1, "c": true}', ["a", "b", "c"], None, "expected whole numbers as labels"),
        ('{"kind": "something else"}', None, None, "not a solve result"),
    ],
)
def test_bad_labelling_files(tmp_path, text, nodes, line, reason):
    path = write(tmp_path, "labels", text)
    with pytest.raises(GraphFormatError) as caught:
        read_labels(path, 3, nodes)
    assert (caught.value.path, caught.value.line) == (path, line)
    assert caught.value.reason.startswith(reason)


def test_a_solve_result_file_gives_its_labels_by_name(tmp_path):
    from quorvel_tools import solve

    graph = nx.Graph([("x", "y"), ("y", "z")])
    result = solve(graph, 1, method="vns", time_limit=1, iter_limit=5)
    path = write(tmp_path, "result.json", json.dumps(result.to_dict()))
    assert read_labels(path, 3, ["z", "y", "x"]) == result.labels[::-1]
    with pytest.raises(GraphFormatError, match="'x' names no vertex of the graph"):
        read_labels(path, 3)  # named labels for a graph without names


# ------------------------------------------------------------ judged before use

ASYMMETRIC = "0,1,0\n0,0,1\n0,1,0\n"  # 0 -> 1 without 1 -> 0: the first pair that differs
ASYMMETRIC_REASON = (
    "the matrix is not symmetric: field 2 is 1, but line 2, field 1 is 0 (vertices 0 and 1); "
    "if the lists are meant to be directed, read it as directed (directed=True, --directed)"
)
COMMAS = " (a matrix separates its fields by commas)"


@pytest.mark.parametrize(
    "text, line, reason",
    [
        ("0;1;0\n1;0;1\n0;1;0\n", 1, "field 1 is not a number: '0;1;0'" + COMMAS),
        ("0 1 0\n1 0 1\n0 1 0\n", 1, "field 1 is not a number: '0 1 0'" + COMMAS),
        ("0\t1\n1\t0\n", 1, "field 1 is not a number: '0\\t1'" + COMMAS),
        ("0,1;0\n1,0,1\n0,1,0\n", 1, "field 2 is not a number: '1;0'" + COMMAS),
        ("0,1.5\n1.5,0\n", 1, "field 2 is not 0 or 1: '1.5'"),
        ("0,1\n1,1e0\n", 2, "field 2 is not 0 or 1: '1e0'"),
        ("0,2\n2,0\n", 1, "field 2 is not 0 or 1: '2'"),
        ("0,-1\n-1,0\n", 1, "field 2 is not 0 or 1: '-1'"),
        ("0,01\n1,0\n", 1, "field 2 is not 0 or 1: '01'"),
        ("0,1\n1,-2147483648\n", 2, "field 2 is too large: '-2147483648'"),
        ("0,1\n,0\n", 2, "field 1 is empty"),
        ("0,1\n1,0,0\n", 2, "the row has 3 fields, but the matrix has 2 rows"),
        ("0,1,0\n1,0\n0,0,0\n", 2, "the row has 2 fields, but the matrix has 3 rows"),
        ("0,1,1\n1\n1,0,0\n", 2, "the row has 1 field, but the matrix has 3 rows"),
        ("0,1\n\n1,0\n", 2, "the line is empty; a matrix has one row per line, no blank lines"),
        ("0,1,\n1,0,\n", 1, "field 3 is empty: the line ends with a comma, and a matrix has none after its last field"),
        (
            "0,1\n1,0 ,\t\r\n",
            2,
            "field 3 is empty: the line ends with a comma, and a matrix has none after its last field",
        ),
        (ASYMMETRIC, 1, ASYMMETRIC_REASON),
        (" " + ASYMMETRIC.replace(",", " , "), 1, ASYMMETRIC_REASON),  # the same read cell by cell
        (
            "0,0,0\n0,0,1\n0,0,0\n",
            2,
            ASYMMETRIC_REASON.replace(
                "field 2 is 1, but line 2, field 1 is 0 (vertices 0 and 1)",
                "field 3 is 1, but line 3, field 2 is 0 (vertices 1 and 2)",
            ),
        ),
        (
            "0,0\n1,0\n",
            1,
            ASYMMETRIC_REASON.replace(
                "field 2 is 1, but line 2, field 1 is 0", "field 2 is 0, but line 2, field 1 is 1"
            ),
        ),
    ],
)
def test_bad_matrices_are_refused_naming_line_and_field(tmp_path, text, line, reason):
    path = write(tmp_path, "g.csv", text)
    for read in (read_graph, read_matrix):
        with pytest.raises(GraphFormatError) as caught:
            read(path)
        assert (caught.value.path, caught.value.line, caught.value.reason) == (path, line, reason)


@pytest.mark.parametrize("directed", [False, True])
@pytest.mark.parametrize("seed", range(4))
def test_matrix_layouts_read_alike(tmp_path, seed, directed):
    # The plain layout goes through numpy in one go, the others cell by cell: both must agree
    # with the matrix itself.
    rng = random.Random(seed)
    n = rng.randint(1, 40)
    cells = [[0] * n for _ in range(n)]
    for r in range(n):
        for c in range(r if directed else r + 1, n):
            cells[r][c] = int(rng.random() < 0.2)
            if not directed:
                cells[c][r] = cells[r][c]
    if directed:
        cells = [[int(rng.random() < 0.2) for _ in range(n)] for _ in range(n)]
    expected = [[c for c in range(n) if c != r and cells[r][c]] for r in range(n)]
    rows = [",".join(map(str, row)) for row in cells]
    layouts = {
        "plain": "\n".join(rows),
        "final newlines": "\n".join(rows) + "\n\n\n",
        "crlf": "".join(row + "\r\n" for row in rows),
        "blanks": "".join(" " + row.replace(",", " ,\t") + " \n" for row in rows),
    }
    for name, text in layouts.items():
        assert read_matrix(write(tmp_path, "g.csv", text), directed=directed) == expected, name
        assert read_graph(write(tmp_path, "g.csv", text), directed=directed) == expected, name


@pytest.mark.parametrize(
    "name, data, line, reason",
    [
        ("x.edges", bytes(range(256)) * 4, 1, "the file is not text: it holds a NUL byte"),
        ("x.csv", b"0,1\n1,0\n\x00", 3, "the file is not text: it holds a NUL byte"),
        ("x.col", b"p edge 2 1\n\x89PNG\r\n", 2, "the file is not text: byte 0x89 is not UTF-8"),
        ("x.adjlist", b"0 1\n\xff\xfe\n", 2, "the file is not text: byte 0xff is not UTF-8"),
        ("x.gml", b"graph [\n\x00]", 2, "the file is not text: it holds a NUL byte"),
        ("x.txt", b"0 1\x00", None, "cannot tell the graph format: the file is not text"),
    ],
)
def test_content_that_is_not_text_is_refused_whatever_the_name(tmp_path, name, data, line, reason):
    path = tmp_path / name
    path.write_bytes(data)
    with pytest.raises(GraphFormatError) as caught:
        read_graph(str(path))
    assert (caught.value.line, caught.value.reason) == (line, reason)
    # GraphML declares its own encoding: the XML parser judges it, and refuses binary content too.
    (tmp_path / "x.graphml").write_bytes(data)
    with pytest.raises(GraphFormatError):
        read_graph(str(tmp_path / "x.graphml"))


@pytest.mark.parametrize(
    "text, reason",
    [
        ("0;1;0\n1;0;1\n0;1;0\n", "rows of 0s and 1s separated by ';'"),
        ("0 1 0 1\n1 0 1 0\n0 1 0 1\n1 0 1 0\n", "rows of 0s and 1s separated by blanks"),
    ],
)
def test_sniffing_refuses_a_matrix_without_commas(tmp_path, text, reason):
    path = write(tmp_path, "g.txt", text)
    with pytest.raises(GraphFormatError) as caught:
        read_graph(path)
    assert (caught.value.line, caught.value.reason) == (
        1,
        "cannot tell the graph format: {}; a matrix separates its fields by commas".format(reason),
    )
    # Weighted edges between 0 and 1 on lines of differing lengths stay an edge list.
    assert read_graph(write(tmp_path, "g.txt", "0 1 1\n1 0\n")) == [[1], [0]]


@pytest.mark.parametrize(
    "format, reason",
    [
        (
            "edgelist",
            "only a matrix, or a GraphML or GML file that declares itself directed, holds directed lists; "
            "the file is read as an edge list, which is undirected",
        ),
        (
            "dimacs",
            "only a matrix, or a GraphML or GML file that declares itself directed, holds directed lists; "
            "the file is read as DIMACS, which is undirected",
        ),
        (
            "adjlist",
            "only a matrix, or a GraphML or GML file that declares itself directed, holds directed lists; "
            "the file is read as an adjacency list, which is undirected",
        ),
        ("graphml", "directed=True (--directed) asks for directed lists, but the graph in the file is undirected"),
        ("gml", "directed=True (--directed) asks for directed lists, but the graph in the file is undirected"),
    ],
)
def test_only_a_matrix_or_a_directed_file_reads_as_directed(tmp_path, format, reason):
    path = write(tmp_path, "g.txt", SOURCES[format])
    with pytest.raises(GraphFormatError) as caught:
        read_graph(path, format=format, directed=True)
    assert (caught.value.line, caught.value.reason) == (None, reason)
    assert read_graph(write(tmp_path, "g.csv", ASYMMETRIC), directed=True) == [[1], [2], [1]]


@pytest.mark.parametrize(
    "text, warned",
    [
        ("0 1\n1 3\n", "1 of the whole numbers from 0 to 3 name no vertex"),
        ("0 1 {}\n1 3  # the general reader\n", "1 of the whole numbers from 0 to 3 name no vertex"),
        ("1 3\n3 4\n", "1 of the whole numbers from 1 to 4 name no vertex"),
        ("0 1\n2 4\n5 8\n", "3 of the whole numbers from 0 to 8 name no vertex"),  # one hole per two names
        ("0 1\n2 4\n5 9\n", None),  # four holes for six names: sparse ids, not a mistake
        ("0 5\n5 9\n", None),
        ("0 2000000\n", None),
        ("25291537 6388100055\n6388100055 777777777\n", None),  # a map's node ids
        ("1 2\n2 3\n", None),  # numbered from 1: no gap
        ("0 1\n1 2\n", None),
        ("a 1\n1 3\n", None),  # names, not numbers
    ],
)
def test_an_edge_list_skipping_numbers_warns_once(tmp_path, text, warned):
    path = write(tmp_path, "g.edges", text)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        read_graph(path)
    messages = [str(w.message) for w in caught if w.category is VertexGapWarning]
    expected = (
        []
        if warned is None
        else [
            "{}: {} and are left out of the graph (an edge list holds only the vertices it names)".format(path, warned)
        ]
    )
    assert messages == expected
    assert len(caught) == len(expected)


@pytest.mark.parametrize("seed", range(5))
def test_plain_integer_edge_lists_read_as_the_general_reader_reads_them(tmp_path, seed):
    # A comment line sends the same edges through the line-by-line reader.
    rng = random.Random(seed)
    names = rng.sample(range(1000), rng.randint(2, 60)) if seed % 2 else list(range(rng.randint(2, 60)))
    lines = []
    for _ in range(rng.randint(1, 200)):
        u, v = rng.choice(names), rng.choice(names)
        lines.append(
            "{}{}{}{}".format("0" * rng.randint(0, 2), u, rng.choice([" ", "\t", "   "]), v)
            + rng.choice(["", " ", "\r"])
        )
    text = "\n".join(lines) + rng.choice(["", "\n", "\n\n"])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", VertexGapWarning)
        fast = read_named_graph(write(tmp_path, "g.edges", text))
        general = read_named_graph(write(tmp_path, "g.edges", "# comment\n" + text))
    assert fast == general
    as_networkx = nx.Graph([(int(line.split()[0]), int(line.split()[1])) for line in lines])
    as_networkx.remove_edges_from(nx.selfloop_edges(as_networkx))
    nodes = fast.nodes if fast.nodes is not None else list(range(len(fast.neighbors)))
    assert nodes == sorted(as_networkx.nodes)
    assert fast.neighbors == [sorted(nodes.index(w) for w in as_networkx[node]) for node in nodes]


def test_the_formats_package_needs_nothing_of_the_solver():
    # Labelling files are read by their keys, so reading never imports the solver (no import circle).
    package = pathlib.Path(quorvel_tools.formats.__file__).parent
    allowed = {
        "quorvel_tools",
        "quorvel_tools._atomic",
        "quorvel_tools._collector",
        "quorvel_tools._constants",
        "quorvel_tools._native",
        "quorvel_tools.examples",
    }
    imported = set()
    for source in package.glob("*.py"):
        for node in ast.walk(ast.parse(source.read_text())):
            if isinstance(node, ast.ImportFrom) and node.module and node.module.startswith("quorvel_tools"):
                imported.add(node.module)
            elif isinstance(node, ast.Import):
                imported.update(alias.name for alias in node.names if alias.name.startswith("quorvel_tools"))
    assert imported - allowed == {name for name in imported if name.startswith("quorvel_tools.formats.")}


def test_the_command_line_reads_directed_matrices_and_shows_warnings_as_one_line(tmp_path, capsys):
    matrix = write(tmp_path, "g.csv", ASYMMETRIC)
    out = str(tmp_path / "out.csv")
    assert quorvel_command(["convert", matrix, out]) == 2
    assert capsys.readouterr().err == "quorvel: error: {}, line 1: {}\n".format(matrix, ASYMMETRIC_REASON)
    assert quorvel_command(["convert", "--directed", matrix, out]) == 0
    assert pathlib.Path(out).read_text() == ASYMMETRIC
    assert quorvel_command(["convert", "--directed", matrix, str(tmp_path / "out.edges")]) == 2
    assert capsys.readouterr().err == (
        "quorvel: error: --directed: only the matrix format keeps directed lists; an edge list is undirected\n"
    )
    assert quorvel_command(["check", "--directed", matrix, write(tmp_path, "labels", "0\n3\n0\n"), "-k", "1"]) == 0
    capsys.readouterr()

    gaps = write(tmp_path, "gaps.edges", "0 1\n1 3\n")
    assert quorvel_command(["convert", gaps, str(tmp_path / "out.edges")]) == 0
    captured = capsys.readouterr()
    assert captured.err == (
        "quorvel: warning: {}: 1 of the whole numbers from 0 to 3 name no vertex and are left out of the graph "
        "(an edge list holds only the vertices it names)\n".format(gaps)
    )
    assert captured.out == "Wrote {}: 3 vertices, 2 edges, as an edge list\n".format(tmp_path / "out.edges")


@pytest.mark.parametrize(
    "text, numbers",
    [
        (b"1 2\n3 4", [1, 2, 3, 4]),
        (b"\n 1\t2 \r\n\n3 4\n\n", [1, 2, 3, 4]),
        (b"123456789012345678 0\n", [123456789012345678, 0]),  # 18 digits: within int64
        (b"1234567890123456789 0\n", None),
        (b"1 2 3\n", None),
        (b"1\n2 3\n", None),
        (b"1 2\n3", None),
        (b"", None),
        (b" \n\n", None),
        (b"1 2\n# note\n", None),
        (b"-1 2\n", None),
        (b"1,2\n", None),
        (b"1 2\x0c\n", None),
    ],
)
def test_the_whole_text_path_takes_exactly_two_numbers_a_line(text, numbers):
    from quorvel_tools import _native

    found = _native.read_number_pairs(text)
    assert (None if found is None else found.tolist()) == numbers


@pytest.mark.parametrize(
    "name, text, reader",
    [
        ("g.edges", "0 1\n1 2\r\n2\t0\n\n7 2\n", "edgelist"),
        ("g.csv", "0,1,1\n1,0,0\n1,0,0\n", "matrix"),
        ("g.csv", "0,1,1\r\n1,0,0\r\n1,0,0\r\n\n", "matrix"),
    ],
)
def test_plain_files_take_the_whole_text_path(tmp_path, monkeypatch, name, text, reader):
    # The line-by-line readers are the fallback; a plain file must never need them.
    module = getattr(quorvel_tools.formats, reader)

    def refuse(*args):
        raise AssertionError("read line by line")

    monkeypatch.setattr(module, "_general", refuse)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", VertexGapWarning)
        graph = read_graph(write(tmp_path, name, text))
    assert graph == ([[1, 2], [0, 2], [0, 1, 3], [2]] if reader == "edgelist" else [[1, 2], [0], [0]])
