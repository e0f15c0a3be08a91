"""Graph files: the three readers, format choice, bundled examples, the matrix writer."""

import os

import pytest

from quorvel_tools import examples
from quorvel_tools.formats import (
    GraphFormatError,
    count_edges,
    format_for_path,
    read_graph,
    resolve_graph_path,
    write_matrix,
)
from quorvel_tools._atomic import write_text_atomically

MYCIEL4_COL = os.path.join(os.path.dirname(__file__), "data", "myciel4.col")

# A triangle 0-1-2 with a pendant vertex 3 on 2, written in each format with
# the noise the readers must drop (self-loops, repeats, both directions).
TRIANGLE_WITH_TAIL = [[1, 2], [0, 2], [0, 1, 3], [2]]
SOURCES = {
    "edgelist": "# a triangle and a tail\n0 1\n1 2   # inline comment\n\n2 0\n1 0\n2 3\n3 3\n",
    "dimacs": "c a triangle and a tail\np edge 4 6\ne 1 2\ne 2 3\ne 3 1\ne 2 1\n\ne 3 4\ne 4 4\n",
    "matrix": "0,1,1,0\n1,0,1,0\n1,1,0,1\n0,0,1,0\n",
}


def write(tmp_path, name, text):
    path = tmp_path / name
    path.write_text(text)
    return str(path)


@pytest.mark.parametrize(
    "name, format",
    [("g.edges", "edgelist"), ("g.el", "edgelist"), ("g.col", "dimacs"), ("g.DIMACS", "dimacs"), ("g.csv", "matrix"), ("g.adj", "matrix")],
)
def test_format_follows_from_the_extension(tmp_path, name, format):
    path = write(tmp_path, name, SOURCES[format])
    assert format_for_path(path) == format
    assert read_graph(path) == TRIANGLE_WITH_TAIL


@pytest.mark.parametrize("format", sorted(SOURCES))
def test_named_format_overrides_the_extension(tmp_path, format):
    path = write(tmp_path, "graph.txt", SOURCES[format])
    assert read_graph(path, format=format) == TRIANGLE_WITH_TAIL


def test_unknown_extension_and_format_name(tmp_path):
    path = write(tmp_path, "graph.txt", SOURCES["edgelist"])
    with pytest.raises(GraphFormatError, match=r"graph\.txt: cannot tell the format from the extension '\.txt'"):
        read_graph(path)
    with pytest.raises(ValueError, match="unknown graph format 'gml'"):
        read_graph(path, format="gml")


def test_isolated_vertices_and_directed_matrix(tmp_path):
    # Edge lists: n is the largest vertex number plus one, gaps are isolated.
    assert read_graph(write(tmp_path, "g.edges", "0 3\n")) == [[3], [], [], [0]]
    assert read_graph(write(tmp_path, "g.col", "p edge 4 1\ne 2 3\n")) == [[], [2], [1], []]
    # The matrix is taken as it stands: no symmetry is added.
    assert read_graph(write(tmp_path, "g.csv", "0,1\n0,0\n")) == [[1], []]


@pytest.mark.parametrize(
    "name, text, line, reason",
    [
        ("g.edges", "0 1\n1 2 3\n", 2, "expected two vertex numbers 'u v', found '1 2 3'"),
        ("g.edges", "0 1\n\n1\n", 3, "expected two vertex numbers 'u v', found '1'"),
        ("g.edges", "0 x\n", 1, "second field 'x' is not a vertex number"),
        ("g.edges", "-1 2\n", 1, "first field '-1' is not a vertex number"),
        ("g.edges", "0 1.5\n", 1, "second field '1.5' is not a vertex number"),
        ("g.edges", "0 99999999\n", 1, "vertex number 99999999 is too large (at most 9999999)"),
        ("g.col", "c x\ne 1 2\n", 2, "an 'e' line before the 'p edge N M' line"),
        ("g.col", "p edge 3 1\ne 1 4\n", 2, "vertex '4' is not a number from 1 to 3"),
        ("g.col", "p edge 3 1\ne 0 1\n", 2, "vertex '0' is not a number from 1 to 3"),
        ("g.col", "p edge 3 1\ne 1\n", 2, "expected 'e u v', found 'e 1'"),
        ("g.col", "p edge 3\n", 1, "expected 'p edge N M', found 'p edge 3'"),
        ("g.col", "p edge 3 1\np edge 3 1\n", 2, "a second 'p' line"),
        ("g.col", "p edge 3 1\nn 1 2\n", 2, "unknown line type 'n' (expected 'c', 'p' or 'e')"),
        ("g.col", "c only comments\n", None, "no 'p edge N M' line"),
        ("g.csv", "0,1\n1,,0\n", 2, "field 2 is empty"),
        ("g.csv", "0,1\n1,a\n", 2, "field 2 is not a number: 'a'"),
        ("g.csv", "0,1\n\r\n", 2, "field 1 is not a number: '\\r'"),
        ("g.csv", "0,1\n1,99999999999\n", 2, "field 2 is too large: '99999999999'"),
        ("g.csv", "0,1,1\n1,0,0\n", 1, "column 3 holds a 1, but the matrix has only 2 rows (vertices)"),
        ("g.csv", "", None, "the file holds no vertices"),
        ("g.edges", "# nothing\n", None, "the file holds no vertices"),
    ],
)
def test_bad_files_name_the_file_and_line(tmp_path, name, text, line, reason):
    path = write(tmp_path, name, text)
    with pytest.raises(GraphFormatError) as caught:
        read_graph(path)
    error = caught.value
    assert (error.path, error.line, error.reason) == (path, line, reason)
    where = path if line is None else "{}, line {}".format(path, line)
    assert str(error) == "{}: {}".format(where, reason)
    assert isinstance(error, ValueError)


def test_missing_file_and_directory(tmp_path):
    with pytest.raises(FileNotFoundError, match=r"nope\.edges: no such file, nor a bundled example \(examples: grid-6x6"):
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


def test_myciel4_example_is_the_public_graph():
    assert read_graph("myciel4") == read_graph(MYCIEL4_COL)


def test_a_file_wins_over_an_example_of_the_same_name(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "grid-6x6").write_text("0 1\n")
    assert resolve_graph_path("grid-6x6") == "grid-6x6"
    assert read_graph("grid-6x6", format="edgelist") == [[1], [0]]


def test_write_matrix_round_trip(tmp_path):
    path = str(tmp_path / "out.csv")
    write_matrix([[1, 2, 1], [0], [0, 2]], path)  # repeat and self-loop dropped
    with open(path) as f:
        assert f.read() == "0,1,1\n1,0,0\n1,0,0\n"
    assert read_graph(path) == [[1, 2], [0], [0]]
    for name in examples.names():
        write_matrix(read_graph(name), path)
        assert read_graph(path) == read_graph(name)
    with pytest.raises(ValueError, match="vertex 0 lists 5, which is not a vertex of the graph"):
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
