"""Reading graphs from files, and writing them as adjacency matrices.

Three formats are understood:

``matrix``
    The adjacency-matrix format of :func:`quorvel.read_instance`: one matrix
    row per line, fields separated by commas, ``1`` meaning an edge, no
    header.  Row ``r`` lists the neighbours of vertex ``r``; the matrix is
    taken as it stands (an asymmetric matrix gives asymmetric lists).
``edgelist``
    One edge ``u v`` per line, vertices numbered from 0; ``#`` starts a
    comment; blank lines are skipped.  The graph has ``max(u, v) + 1``
    vertices.
``dimacs``
    ``p edge N M`` once, then ``e u v`` lines with vertices numbered from 1;
    ``c`` lines are comments.  ``M`` is not checked: files disagree on
    whether it counts repeated edges.

Edge lists and DIMACS files describe undirected graphs: every edge is
entered in both directions, self-loops and repeated edges are dropped.  A
line that cannot be read raises :class:`GraphFormatError` naming the file and
the line.

The format is chosen by name or, failing that, by the file's extension
(:data:`EXTENSIONS`).  Wherever a file is expected, the name of a bundled
example (see :mod:`quorvel_tools.examples`) can be given instead.
"""

import os
import re
from typing import Dict, Iterable, Iterator, List, Optional, Sequence, Set, Tuple, Union

from quorvel_tools import examples
from quorvel_tools._atomic import write_text_atomically

__all__ = [
    "EXTENSIONS",
    "FORMATS",
    "MAX_VERTICES",
    "GraphFormatError",
    "count_edges",
    "format_for_path",
    "read_dimacs",
    "read_edge_list",
    "read_graph",
    "read_matrix",
    "resolve_graph_path",
    "write_matrix",
]

Graph = List[List[int]]
PathLike = Union[str, "os.PathLike[str]"]

FORMATS = ("matrix", "edgelist", "dimacs")

#: File extensions (lower case) that select a format when none is named.
EXTENSIONS: Dict[str, str] = {
    ".csv": "matrix",
    ".adj": "matrix",
    ".matrix": "matrix",
    ".edges": "edgelist",
    ".el": "edgelist",
    ".edgelist": "edgelist",
    ".col": "dimacs",
    ".dimacs": "dimacs",
    ".clq": "dimacs",
}

#: Vertex numbers at or above this are refused: a typo such as ``0 2000000000``
#: would otherwise ask for billions of adjacency lists.
MAX_VERTICES = 10_000_000

_NUMBER = re.compile(r"[0-9]+")


class GraphFormatError(ValueError):
    """A graph file that cannot be read as the format it is taken for.

    ``path`` is the file and ``line`` the 1-based line number (None when the
    fault is not on one line, e.g. a missing ``p`` line).
    """

    def __init__(self, path: PathLike, line: Optional[int], reason: str):
        self.path = os.fspath(path)
        self.line = line
        self.reason = reason
        where = self.path if line is None else "{}, line {}".format(self.path, line)
        super().__init__("{}: {}".format(where, reason))


def resolve_graph_path(source: PathLike) -> str:
    """Return the file that ``source`` names: an existing path or an example name.

    A path that exists wins over an example of the same name.  Raises
    ``FileNotFoundError`` when ``source`` is neither.
    """
    path = os.fspath(source)
    if os.path.exists(path):
        if os.path.isdir(path):
            raise IsADirectoryError("{}: is a directory, not a graph file".format(path))
        return path
    if path in examples.names():
        return examples.path(path)
    raise FileNotFoundError(
        "{}: no such file, nor a bundled example (examples: {})".format(path, ", ".join(examples.names()))
    )


def format_for_path(path: PathLike) -> str:
    """The format a file's extension stands for; ``GraphFormatError`` if unknown."""
    extension = os.path.splitext(os.fspath(path))[1].lower()
    try:
        return EXTENSIONS[extension]
    except KeyError:
        known = ", ".join(sorted(EXTENSIONS))
        raise GraphFormatError(
            path,
            None,
            "cannot tell the format from the extension {!r}; name it (matrix, edgelist or dimacs) "
            "or use one of {}".format(extension or "(none)", known),
        ) from None


def read_graph(source: PathLike, format: Optional[str] = None) -> Graph:
    """Read a graph as adjacency lists from a file or a bundled example.

    ``format`` is one of :data:`FORMATS`; when None it follows from the file's
    extension.  Raises ``FileNotFoundError`` (no such file or example),
    :class:`GraphFormatError` (unreadable content, unknown extension or a graph
    without vertices) and ``ValueError`` for an unknown format name.

    >>> read_graph("grid-6x6")[0]
    [1, 6]
    """
    path = resolve_graph_path(source)
    if format is None:
        format = format_for_path(path)
    readers = {"matrix": read_matrix, "edgelist": read_edge_list, "dimacs": read_dimacs}
    try:
        reader = readers[format]
    except KeyError:
        raise ValueError("unknown graph format {!r} (known: {})".format(format, ", ".join(FORMATS))) from None
    graph = reader(path)
    if not graph:
        raise GraphFormatError(path, None, "the file holds no vertices")
    return graph


# ---------------------------------------------------------------- matrix


def read_matrix(path: PathLike) -> Graph:
    """Read the adjacency-matrix format with :func:`quorvel.read_instance`.

    Besides the module's own rules, a 1 in a column that has no row (no such
    vertex) is refused, since every other function needs the indices in range.
    """
    import quorvel

    path = os.fspath(path)
    try:
        graph = quorvel.read_instance(path)
    except (ValueError, IndexError) as error:
        # Find the field the module refused, to say it in this file's terms.
        line, reason = _locate_matrix_fault(path)
        raise GraphFormatError(path, line, reason or str(error)) from None
    n = len(graph)
    for row, neighbours in enumerate(graph):  # in case the module let such columns through
        if neighbours and neighbours[-1] >= n:
            raise GraphFormatError(path, row + 1, _beyond_last_row(neighbours[-1] + 1, n))
    return graph


def _beyond_last_row(column: int, rows: int) -> str:
    return "column {} holds a 1, but the matrix has only {} rows (vertices)".format(column, rows)


_STOI_SPACE = b" \t\r\n\v\f"
_FIELD = re.compile(rb"[+-]?([0-9]+)")


def _locate_matrix_fault(path: str) -> Tuple[Optional[int], Optional[str]]:
    """The line and reason of the first field the matrix reader refuses."""
    with open(path, "rb") as f:
        data = f.read()
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    for number, line in enumerate(lines, start=1):
        row = number - 1
        fields = line.split(b",")
        if len(fields) > 1 and fields[-1] == b"":
            fields.pop()  # a comma that ends the line opens no field
        for column, field in enumerate(fields, start=1):
            match = _FIELD.match(field.lstrip(_STOI_SPACE))
            text = field.decode("utf-8", "replace")
            if match is None:
                if not field:
                    return number, "field {} is empty".format(column)
                return number, "field {} is not a number: {!r}".format(column, text)
            value = int(match.group(0))
            if not -(2 ** 31) <= value < 2 ** 31:
                return number, "field {} is too large: {!r}".format(column, text)
            if value == 1 and column > len(lines) and column - 1 != row:
                return number, _beyond_last_row(column, len(lines))
    return None, None


def write_matrix(neighbors: Sequence[Sequence[int]], path: PathLike) -> None:
    """Write adjacency lists as an adjacency matrix, atomically.

    Row ``r`` holds a 1 in every column listed in ``neighbors[r]`` and 0
    elsewhere, so reading the file back gives the same lists (sorted, without
    repeats and self-loops).  Raises ``ValueError`` for an index outside the
    graph.
    """
    n = len(neighbors)
    rows = []
    for r, neighbours in enumerate(neighbors):
        fields = ["0"] * n
        for c in neighbours:
            if not 0 <= c < n:
                raise ValueError("vertex {} lists {}, which is not a vertex of the graph".format(r, c))
            if c != r:
                fields[c] = "1"
        rows.append(",".join(fields) + "\n")
    write_text_atomically(path, "".join(rows))


# ---------------------------------------------------------- edge lists


def _vertex_number(path: str, line: int, token: str, what: str) -> int:
    if not _NUMBER.fullmatch(token):
        raise GraphFormatError(path, line, "{} {!r} is not a vertex number".format(what, token))
    value = int(token)
    if value >= MAX_VERTICES:
        raise GraphFormatError(path, line, "vertex number {} is too large (at most {})".format(value, MAX_VERTICES - 1))
    return value


def _undirected(n: int, edges: Iterable[Sequence[int]]) -> Graph:
    adjacent: List[Set[int]] = [set() for _ in range(n)]
    for u, v in edges:
        if u != v:
            adjacent[u].add(v)
            adjacent[v].add(u)
    return [sorted(s) for s in adjacent]


def _text_lines(path: str) -> Iterator[Tuple[int, str]]:
    with open(path, "r", encoding="utf-8", errors="replace", newline=None) as f:
        for number, line in enumerate(f, start=1):
            yield number, line


def read_edge_list(path: PathLike) -> Graph:
    """Read ``u v`` lines (0-based vertex numbers) as an undirected graph."""
    path = os.fspath(path)
    edges = []
    n = 0
    for number, line in _text_lines(path):
        tokens = line.split("#", 1)[0].split()
        if not tokens:
            continue
        if len(tokens) != 2:
            raise GraphFormatError(
                path, number, "expected two vertex numbers 'u v', found {!r}".format(line.strip())
            )
        u = _vertex_number(path, number, tokens[0], "first field")
        v = _vertex_number(path, number, tokens[1], "second field")
        edges.append((u, v))
        n = max(n, u + 1, v + 1)
    return _undirected(n, edges)


def read_dimacs(path: PathLike) -> Graph:
    """Read a DIMACS ``p edge`` file (1-based vertex numbers) as an undirected graph."""
    path = os.fspath(path)
    n: Optional[int] = None
    edges = []
    for number, line in _text_lines(path):
        tokens = line.split()
        if not tokens or tokens[0] == "c":
            continue
        kind = tokens[0]
        if kind == "p":
            if n is not None:
                raise GraphFormatError(path, number, "a second 'p' line")
            if len(tokens) != 4 or tokens[1] not in ("edge", "col"):
                raise GraphFormatError(path, number, "expected 'p edge N M', found {!r}".format(line.strip()))
            n = _vertex_number(path, number, tokens[2], "vertex count")
            if not _NUMBER.fullmatch(tokens[3]):
                raise GraphFormatError(path, number, "edge count {!r} is not a number".format(tokens[3]))
        elif kind == "e":
            if n is None:
                raise GraphFormatError(path, number, "an 'e' line before the 'p edge N M' line")
            if len(tokens) != 3:
                raise GraphFormatError(path, number, "expected 'e u v', found {!r}".format(line.strip()))
            ends = []
            for token in tokens[1:]:
                if not _NUMBER.fullmatch(token) or not 1 <= int(token) <= n:
                    raise GraphFormatError(
                        path, number, "vertex {!r} is not a number from 1 to {}".format(token, n)
                    )
                ends.append(int(token) - 1)
            edges.append(tuple(ends))
        else:
            raise GraphFormatError(
                path, number, "unknown line type {!r} (expected 'c', 'p' or 'e')".format(kind)
            )
    if n is None:
        raise GraphFormatError(path, None, "no 'p edge N M' line")
    return _undirected(n, edges)


def count_edges(neighbors: Sequence[Sequence[int]]) -> int:
    """Number of vertex pairs joined in at least one direction (self-loops aside)."""
    pairs = set()
    for u, neighbours in enumerate(neighbors):
        for v in neighbours:
            if u != v:
                pairs.add((u, v) if u < v else (v, u))
    return len(pairs)
