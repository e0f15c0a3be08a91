"""Graph files and labelling files: reading, recognising and writing them.

Graph formats (:data:`FORMATS`):

``matrix``
    The adjacency-matrix format of :func:`quorvel.read_instance`: one matrix
    row per line, fields separated by commas, ``1`` meaning an edge, no
    header.  Row ``r`` lists the neighbours of vertex ``r``; the matrix is
    taken as it stands (an asymmetric matrix gives asymmetric lists).
    Vertices are numbered from 0 and have no other names.
``edgelist``
    As networkx reads and writes edge lists: ``u v`` per line, ``#`` starts
    a comment, anything after the two names is ignored (``{}``,
    ``{'weight': 3}``, ``3``), a line with one name is an isolated vertex.
    The vertices are the names that appear, integers or strings: sorted when
    all are integers, otherwise in order of first appearance.  A vertex
    exists only when it is named (``0 5000`` is two vertices).
``dimacs``
    ``p edge N M`` once, then ``e u v`` lines; ``c`` lines are comments.
    The vertices are named 1 to N, as in the file.  ``M`` is not checked:
    files disagree on whether it counts repeated edges.
``graphml``, ``gml``, ``adjlist``
    Read and written by networkx; node names are kept (GraphML names are
    strings).  Adjacency lists follow the edge lists' rule for names.

Everything but the matrix is read as an undirected graph: every edge in both
directions, self-loops and repeated edges dropped.  A file that cannot be read
raises :class:`GraphFormatError` naming the file and, where it can, the line.

The format is the one named, else the one the file's extension stands for
(:data:`EXTENSIONS`), else the one the content shows (:func:`sniff_format`:
GraphML, GML, DIMACS, a matrix of comma-separated numbers, or an edge list).
Wherever a graph file is expected, the name of a bundled example (see
:mod:`quorvel_tools.examples`) can be given instead, and ``-`` stands for
standard input (or standard output when writing).

Labelling files (:func:`read_labels`): one whole number per line, a JSON
list, a JSON object from vertex name to label, or a ``quorvel solve --json``
file.
"""

import importlib
import io
import json
import os
import re
import sys
import tempfile
from typing import Any, Callable, Dict, Iterable, List, NamedTuple, Optional, Sequence, Set, Tuple, Union

from quorvel_tools import examples
from quorvel_tools._atomic import write_text_atomically

__all__ = [
    "EXTENSIONS",
    "FORMATS",
    "MAX_VERTICES",
    "STDIO",
    "GraphFormatError",
    "NamedGraph",
    "check_neighbors",
    "count_edges",
    "format_for_path",
    "from_networkx",
    "read_graph",
    "read_labels",
    "read_matrix",
    "read_named_graph",
    "resolve_graph_path",
    "sniff_format",
    "write_graph",
    "write_matrix",
]

Graph = List[List[int]]
Node = Any
PathLike = Union[str, "os.PathLike[str]"]

FORMATS = ("matrix", "edgelist", "dimacs", "graphml", "gml", "adjlist")

#: File extensions (lower case) that select a format when none is named;
#: any other extension (``.txt``, none) leaves it to the content.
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
    ".graphml": "graphml",
    ".gml": "gml",
    ".adjlist": "adjlist",
}

#: The name that stands for standard input or output.
STDIO = "-"
_STDIN_NAME = "<stdin>"

#: A DIMACS vertex count at or above this is refused: a typo such as
#: ``p edge 2000000000 1`` would otherwise ask for billions of adjacency lists.
MAX_VERTICES = 10_000_000

_INT32 = 2 ** 31 - 1
_NUMBER = re.compile(r"[0-9]+")
_INTEGER = re.compile(r"[+-]?[0-9]+")


class GraphFormatError(ValueError):
    """A graph or labelling file that cannot be read as the format it is taken for.

    ``path`` is the file (``<stdin>`` for standard input) and ``line`` the
    1-based line number (None when the fault is not on one line, e.g. a
    missing ``p`` line).
    """

    def __init__(self, path: PathLike, line: Optional[int], reason: str):
        self.path = os.fspath(path)
        self.line = line
        self.reason = reason
        where = self.path if line is None else "{}, line {}".format(self.path, line)
        super().__init__("{}: {}".format(where, reason))


class NamedGraph(NamedTuple):
    """Adjacency lists and the name of each vertex (None: vertex ``i`` is just ``i``)."""

    neighbors: Graph
    nodes: Optional[List[Node]]


def resolve_graph_path(source: PathLike) -> str:
    """Return the file that ``source`` names: ``-``, an existing path or an example name.

    A path that exists wins over an example of the same name.  Raises
    ``FileNotFoundError`` when ``source`` is neither.
    """
    path = os.fspath(source)
    if path == STDIO:
        return path
    if os.path.exists(path):
        if os.path.isdir(path):
            raise IsADirectoryError("{}: is a directory, not a graph file".format(path))
        return path
    if path in examples.names():
        return examples.path(path)
    raise FileNotFoundError(
        "{}: no such file, nor a bundled example (examples: {})".format(path, ", ".join(examples.names()))
    )


def format_for_path(path: PathLike) -> Optional[str]:
    """The format a file's extension stands for; None when the content must tell."""
    extension = os.path.splitext(os.fspath(path))[1].lower()
    return EXTENSIONS.get(extension)


# ---------------------------------------------------------------- sniffing

_GML_START = re.compile(r"(?:#[^\n]*\n|\s)*(?:graph\s*\[|creator\b)", re.IGNORECASE)
_DIMACS_P = re.compile(r"p\s+(?:edge|col)\b")
_MATRIX_FIELD = re.compile(r"\s*[+-]?[0-9]+\s*")
_SNIFF_LINES = 1000


def sniff_format(data: bytes, where: str = _STDIN_NAME) -> str:
    """Tell a graph file's format from its first lines.

    GraphML (an XML document with a ``graphml`` element), GML (``graph [``),
    DIMACS (a ``p edge`` line after ``c`` comments), a matrix (a first line of
    comma-separated whole numbers) or an edge list (lines of one or two
    names, each perhaps followed by a ``{...}`` or a number).  Raises
    :class:`GraphFormatError` when it is none of them.
    """
    head = data[: 1 << 16]
    if b"\0" in head:
        raise GraphFormatError(where, None, "cannot tell the graph format: the file is not text")
    text = head.decode("utf-8", "replace")
    start = text.lstrip()
    if start.startswith("<"):
        if "<graphml" in start[:4096]:
            return "graphml"
        raise GraphFormatError(where, None, "cannot tell the graph format: XML, but not GraphML")
    if _GML_START.match(text):
        return "gml"
    lines = text.splitlines()[:_SNIFF_LINES]
    if len(head) < len(data) and lines:
        lines.pop()  # probably cut in the middle
    content = [(number, line.strip()) for number, line in enumerate(lines, start=1)]
    content = [(number, line) for number, line in content if line and not line.startswith("#")]
    for _, line in content:
        if line == "c" or line.startswith(("c ", "c\t")):
            continue
        if _DIMACS_P.match(line):
            return "dimacs"
        break
    if content and "," in content[0][1]:
        number, line = content[0]
        fields = line.split(",")
        if len(fields) > 1 and fields[-1] == "":
            fields.pop()
        if all(_MATRIX_FIELD.fullmatch(field) for field in fields):
            return "matrix"
        raise GraphFormatError(
            where, number, "cannot tell the graph format: commas, but not a matrix of whole numbers"
        )
    for number, line in content:
        tokens = line.split("#", 1)[0].split()
        if len(tokens) > 2 and not (tokens[2].startswith("{") or _is_number(tokens[2])):
            raise GraphFormatError(
                where, number,
                "cannot tell the graph format: {} names on a line (an edge list has two; for an adjacency "
                "list, name the format 'adjlist')".format(len(tokens)),
            )
    return "edgelist"


def _is_number(token: str) -> bool:
    try:
        float(token)
    except ValueError:
        return False
    return True


# ----------------------------------------------------------------- reading


def read_graph(source: PathLike, format: Optional[str] = None) -> Graph:
    """Read a graph as adjacency lists from a file, ``-`` (standard input) or a bundled example.

    The same as :func:`read_named_graph` without the vertex names.

    >>> read_graph("grid-6x6")[0]
    [1, 6]
    """
    return read_named_graph(source, format=format).neighbors


def read_named_graph(source: PathLike, format: Optional[str] = None) -> NamedGraph:
    """Read a graph and the names of its vertices.

    ``source`` is a file, the name of a bundled example, or ``-`` for
    standard input.  ``format`` is one of :data:`FORMATS`; when None it
    follows from the file's extension or, failing that, from the content
    (:func:`sniff_format`).  Returns ``(neighbors, nodes)``: ``nodes[i]`` is
    the name of vertex ``i`` in the file, and ``nodes`` is None when the
    names are just 0, 1, 2, ...

    Raises ``FileNotFoundError`` (no such file or example),
    :class:`GraphFormatError` (unreadable content, a format the content does
    not show, or a graph without vertices) and ``ValueError`` for an unknown
    format name.
    """
    if format is not None and format not in FORMATS:
        raise ValueError("unknown graph format {!r} (known: {})".format(format, ", ".join(FORMATS)))
    path = resolve_graph_path(source)
    where = _STDIN_NAME if path == STDIO else path
    data = _read_bytes(path)
    if format is None:
        format = format_for_path(path) if path != STDIO else None
    if format is None:
        format = sniff_format(data, where)
    if format == "matrix":
        graph = NamedGraph(_matrix_from(path, data), None)
    else:
        graph = _READERS[format](data, where)
    if not graph.neighbors:
        raise GraphFormatError(where, None, "the file holds no vertices")
    return graph


def _read_bytes(path: str) -> bytes:
    if path == STDIO:
        return sys.stdin.buffer.read()
    with open(path, "rb") as f:
        return f.read()


def _text_lines(data: bytes) -> Iterable[Tuple[int, str]]:
    return enumerate(data.decode("utf-8", "replace").splitlines(), start=1)


# ---------------------------------------------------------------- matrix


def read_matrix(path: PathLike) -> Graph:
    """Read an adjacency-matrix file (the format of :func:`quorvel.read_instance`).

    A 1 in a column that has no row (no such vertex) is refused, since every
    other function needs the indices in range.  Raises
    :class:`GraphFormatError` naming the line and field of a bad entry.
    """
    path = os.fspath(path)
    return _matrix_file(path, path)


def _matrix_from(path: str, data: bytes) -> Graph:
    if path != STDIO:
        return _matrix_file(path, path)
    # The reader takes a file: standard input goes through a temporary one.
    fd, tmp = tempfile.mkstemp(prefix="quorvel-stdin-", suffix=".csv")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        return _matrix_file(tmp, _STDIN_NAME)
    finally:
        os.unlink(tmp)


def _matrix_file(path: str, where: str) -> Graph:
    from quorvel_tools import _native

    try:
        graph: Graph = _native.read_matrix(path)
    except ValueError as error:
        # The reader's error carries ("PATH: line L, REASON", L, REASON).
        if len(error.args) == 3 and isinstance(error.args[1], int):
            raise GraphFormatError(where, error.args[1], str(error.args[2])) from None
        raise GraphFormatError(where, None, str(error)) from None
    return graph


def write_matrix(neighbors: Sequence[Sequence[int]], path: PathLike) -> None:
    """Write adjacency lists as an adjacency matrix, atomically (``-``: standard output).

    Row ``r`` holds a 1 in every column listed in ``neighbors[r]`` and 0
    elsewhere, so reading the file back gives the same lists (sorted, without
    repeats and self-loops).  Raises ``IndexError`` for an index outside the
    graph.
    """
    _write_text(path, _matrix_text(neighbors))


def check_neighbors(neighbors: Sequence[Sequence[int]]) -> None:
    """``IndexError`` when an adjacency list names no vertex (the core's one check)."""
    from quorvel_tools import _native

    _native.validate_graph([list(row) for row in neighbors])



def _matrix_text(neighbors: Sequence[Sequence[int]], nodes: Optional[Sequence[Node]] = None) -> str:
    check_neighbors(neighbors)
    n = len(neighbors)
    rows = []
    for r, row in enumerate(neighbors):
        fields = ["0"] * n
        for c in row:
            if c != r:
                fields[c] = "1"
        rows.append(",".join(fields) + "\n")
    return "".join(rows)


# ------------------------------------------------------------ named graphs


def _as_name(token: str) -> Node:
    return int(token) if _INTEGER.fullmatch(token) else token


def _named(names: Dict[Node, None], edges: Iterable[Tuple[Node, Node]]) -> NamedGraph:
    """The undirected graph on ``names`` (insertion order): sorted when all are integers."""
    nodes = list(names)
    if all(isinstance(name, int) for name in nodes):
        nodes.sort()
    return _graph_on(nodes, edges)


def _graph_on(nodes: List[Node], edges: Iterable[Tuple[Node, Node]]) -> NamedGraph:
    index = {name: i for i, name in enumerate(nodes)}
    adjacent: List[Set[int]] = [set() for _ in nodes]
    for u, v in edges:
        if u != v:
            adjacent[index[u]].add(index[v])
            adjacent[index[v]].add(index[u])
    plain = nodes == list(range(len(nodes)))
    return NamedGraph([sorted(s) for s in adjacent], None if plain else nodes)


def _edge_list(data: bytes, where: str) -> NamedGraph:
    names: Dict[Node, None] = {}
    edges = []
    for _, line in _text_lines(data):
        tokens = line.split("#", 1)[0].split()
        if not tokens:
            continue
        u = _as_name(tokens[0])
        names.setdefault(u)
        if len(tokens) > 1:
            v = _as_name(tokens[1])
            names.setdefault(v)
            edges.append((u, v))
    return _named(names, edges)


def _dimacs(data: bytes, where: str) -> NamedGraph:
    n: Optional[int] = None
    edges = []
    for number, line in _text_lines(data):
        tokens = line.split()
        if not tokens or tokens[0] == "c":
            continue
        kind = tokens[0]
        if kind == "p":
            if n is not None:
                raise GraphFormatError(where, number, "a second 'p' line")
            if len(tokens) != 4 or tokens[1] not in ("edge", "col"):
                raise GraphFormatError(where, number, "expected 'p edge N M', found {!r}".format(line.strip()))
            if not _NUMBER.fullmatch(tokens[2]):
                raise GraphFormatError(where, number, "vertex count {!r} is not a number".format(tokens[2]))
            n = int(tokens[2])
            if n >= MAX_VERTICES:
                raise GraphFormatError(
                    where, number, "vertex count {} is too large (at most {})".format(n, MAX_VERTICES - 1)
                )
            if not _NUMBER.fullmatch(tokens[3]):
                raise GraphFormatError(where, number, "edge count {!r} is not a number".format(tokens[3]))
        elif kind == "e":
            if n is None:
                raise GraphFormatError(where, number, "an 'e' line before the 'p edge N M' line")
            if len(tokens) != 3:
                raise GraphFormatError(where, number, "expected 'e u v', found {!r}".format(line.strip()))
            ends = []
            for token in tokens[1:]:
                if not _NUMBER.fullmatch(token) or not 1 <= int(token) <= n:
                    raise GraphFormatError(where, number, "vertex {!r} is not a number from 1 to {}".format(token, n))
                ends.append(int(token))
            edges.append((ends[0], ends[1]))
        else:
            raise GraphFormatError(where, number, "unknown line type {!r} (expected 'c', 'p' or 'e')".format(kind))
    if n is None:
        raise GraphFormatError(where, None, "no 'p edge N M' line")
    return _named(dict.fromkeys(range(1, n + 1)), edges)


def from_networkx(graph: Any) -> NamedGraph:
    """A networkx graph as adjacency lists, taken as undirected, with its node names."""
    return _graph_on(list(graph.nodes), graph.edges())


def _networkx() -> Any:
    # Imported when a format needs it: reading the other formats stays light.
    return importlib.import_module("networkx")


def _by_networkx(parse: Callable[[Any, bytes], Any]) -> Callable[[bytes, str], NamedGraph]:
    def read(data: bytes, where: str) -> NamedGraph:
        networkx = _networkx()

        try:
            graph = parse(networkx, data)
        except Exception as error:  # networkx and the XML parser raise many kinds
            reason = str(error) or type(error).__name__
            raise GraphFormatError(where, getattr(error, "lineno", None), reason) from None
        return from_networkx(graph)

    return read


def _adjacency_list(data: bytes, where: str) -> NamedGraph:
    names: Dict[Node, None] = {}
    edges = []
    for _, line in _text_lines(data):
        tokens = [_as_name(token) for token in line.split("#", 1)[0].split()]
        if not tokens:
            continue
        names.setdefault(tokens[0])
        for other in tokens[1:]:
            names.setdefault(other)
            edges.append((tokens[0], other))
    return _named(names, edges)


_READERS: Dict[str, Callable[[bytes, str], NamedGraph]] = {
    "edgelist": _edge_list,
    "dimacs": _dimacs,
    "adjlist": _adjacency_list,
    "graphml": _by_networkx(lambda nx, data: nx.read_graphml(io.BytesIO(data))),
    "gml": _by_networkx(lambda nx, data: nx.parse_gml(data.decode("utf-8", "replace").splitlines())),
}


# ----------------------------------------------------------------- writing


def _names(n: int, nodes: Optional[Sequence[Node]]) -> List[str]:
    return [str(node) for node in (nodes if nodes is not None else range(n))]


def _edges(neighbors: Sequence[Sequence[int]]) -> List[Tuple[int, int]]:
    pairs = set()
    for u, row in enumerate(neighbors):
        for v in row:
            if u != v:
                pairs.add((u, v) if u < v else (v, u))
    return sorted(pairs)


def _edge_list_text(neighbors: Sequence[Sequence[int]], nodes: Optional[Sequence[Node]] = None) -> str:
    check_neighbors(neighbors)
    names = _names(len(neighbors), nodes)
    for name in names:
        if not name or any(c.isspace() for c in name) or "#" in name:
            raise ValueError("vertex name {!r} cannot be written in an edge list".format(name))
    edges = _edges(neighbors)
    lines = ["{} {}\n".format(names[u], names[v]) for u, v in edges]
    appearance = list(dict.fromkeys(u for edge in edges for u in edge))
    isolated = [u for u in range(len(neighbors)) if u not in set(appearance)]
    order = appearance + isolated
    if nodes is not None and not all(isinstance(node, int) for node in nodes) and order != sorted(order):
        # Named vertices are read back in order of first appearance: list them all first.
        return "".join("{}\n".format(name) for name in names) + "".join(lines)
    return "".join(lines) + "".join("{}\n".format(names[u]) for u in isolated)


def _dimacs_text(neighbors: Sequence[Sequence[int]], nodes: Optional[Sequence[Node]] = None) -> str:
    check_neighbors(neighbors)
    edges = _edges(neighbors)
    lines = ["p edge {} {}\n".format(len(neighbors), len(edges))]
    lines += ["e {} {}\n".format(u + 1, v + 1) for u, v in edges]
    return "".join(lines)


def _networkx_graph(neighbors: Sequence[Sequence[int]], nodes: Optional[Sequence[Node]]) -> Any:
    networkx = _networkx()

    check_neighbors(neighbors)
    names = list(nodes) if nodes is not None else list(range(len(neighbors)))
    graph = networkx.Graph()
    graph.add_nodes_from(names)
    graph.add_edges_from((names[u], names[v]) for u, v in _edges(neighbors))
    return graph


def _graphml_text(neighbors: Sequence[Sequence[int]], nodes: Optional[Sequence[Node]] = None) -> str:
    networkx = _networkx()

    buffer = io.BytesIO()
    networkx.write_graphml(_networkx_graph(neighbors, nodes), buffer)
    return buffer.getvalue().decode("utf-8") + "\n"


def _gml_text(neighbors: Sequence[Sequence[int]], nodes: Optional[Sequence[Node]] = None) -> str:
    networkx = _networkx()

    graph = _networkx_graph(neighbors, nodes)
    return "\n".join(networkx.generate_gml(graph, stringizer=str)) + "\n"


def _adjacency_list_text(neighbors: Sequence[Sequence[int]], nodes: Optional[Sequence[Node]] = None) -> str:
    check_neighbors(neighbors)
    names = _names(len(neighbors), nodes)
    # Each edge once, on the line of its later vertex: every line then brings in exactly one
    # new name, and the names are read back in this order.
    earlier: List[List[int]] = [[] for _ in neighbors]
    for u, v in _edges(neighbors):
        earlier[v].append(u)
    return "".join(" ".join([names[u]] + [names[v] for v in earlier[u]]) + "\n" for u in range(len(neighbors)))


_WRITERS: Dict[str, Callable[[Sequence[Sequence[int]], Optional[Sequence[Node]]], str]] = {
    "matrix": _matrix_text,
    "edgelist": _edge_list_text,
    "dimacs": _dimacs_text,
    "graphml": _graphml_text,
    "gml": _gml_text,
    "adjlist": _adjacency_list_text,
}


def write_graph(
    neighbors: Sequence[Sequence[int]],
    path: PathLike,
    format: Optional[str] = None,
    nodes: Optional[Sequence[Node]] = None,
) -> str:
    """Write a graph to ``path`` (``-``: standard output) atomically; return the format used.

    ``format`` is one of :data:`FORMATS`; when None it follows from the
    extension of ``path``.  ``nodes`` names the vertices in the formats that
    keep names (edge list, GraphML, GML, adjacency list); the matrix and
    DIMACS number them.  Every format but the matrix is undirected.  Raises
    ``ValueError`` when the format is unknown or cannot be told, or a name
    cannot be written in it.
    """
    path = os.fspath(path)
    if format is None:
        format = format_for_path(path) if path != STDIO else None
        if format is None:
            raise ValueError(
                "{}: cannot tell which format to write from the name; name it (one of {})".format(
                    path, ", ".join(FORMATS)
                )
            )
    if format not in _WRITERS:
        raise ValueError("unknown graph format {!r} (known: {})".format(format, ", ".join(FORMATS)))
    _write_text(path, _WRITERS[format](neighbors, nodes))
    return format


def _write_text(path: PathLike, text: str) -> None:
    if os.fspath(path) == STDIO:
        sys.stdout.write(text)
        sys.stdout.flush()
    else:
        write_text_atomically(path, text)


def count_edges(neighbors: Sequence[Sequence[int]]) -> int:
    """Number of vertex pairs joined in at least one direction (self-loops aside)."""
    return len(_edges(neighbors))


# ---------------------------------------------------------------- labellings


def read_labels(source: PathLike, vertices: int, nodes: Optional[Sequence[Node]] = None) -> List[int]:
    """Read a labelling of a graph of ``vertices`` vertices; ``-`` reads standard input.

    The file holds one whole number per line (vertex 0 first; ``#`` starts a
    comment), a JSON list of them, a JSON object from vertex name to label
    (names as in ``nodes``, or vertex numbers when ``nodes`` is None; every
    vertex must have one), or a ``quorvel solve --json`` file
    (:meth:`~quorvel_tools.solve.SolveResult.from_dict`; its names are used
    when both it and ``nodes`` have them).  Labels must be whole numbers
    from 0 to 2,147,483,647.  Raises :class:`GraphFormatError` for any fault
    and ``OSError`` when the file cannot be read.
    """
    path = os.fspath(source)
    where = _STDIN_NAME if path == STDIO else path
    text = _read_bytes(path).decode("utf-8", "replace")
    names = list(nodes) if nodes is not None else list(range(vertices))
    if text.lstrip().startswith(("[", "{")):
        try:
            data = json.loads(text)
        except ValueError as error:
            line = getattr(error, "lineno", None)
            raise GraphFormatError(where, line, "not valid JSON: {}".format(getattr(error, "msg", error))) from None
        labels = _labels_from_json(data, where, names)
    else:
        labels = []
        for number, line in enumerate(text.splitlines(), start=1):
            field = line.split("#", 1)[0].strip()
            if not field:
                continue
            if not _INTEGER.fullmatch(field):
                raise GraphFormatError(where, number, "expected one whole number per line, found {!r}".format(field))
            labels.append(int(field))
    for vertex, label in enumerate(labels):
        if not 0 <= label <= _INT32:
            name = names[vertex] if vertex < len(names) else vertex
            raise GraphFormatError(
                where, None, "the label of vertex {} is {}; labels must be from 0 to {:,}".format(name, label, _INT32)
            )
    if len(labels) != vertices:
        raise GraphFormatError(
            where, None, "the labelling has {} labels, but the graph has {} vertices".format(len(labels), vertices)
        )
    return labels


def _labels_from_json(data: Any, where: str, names: List[Node]) -> List[int]:
    if isinstance(data, dict) and "kind" in data:
        from quorvel_tools.solve import SolveResult

        try:
            result = SolveResult.from_dict(data)
        except ValueError as error:
            raise GraphFormatError(where, None, str(error)) from None
        if result.nodes is None:
            return list(result.labels)
        data = {str(name): label for name, label in zip(result.nodes, result.labels)}
    if isinstance(data, list):
        if not all(_is_whole(x) for x in data):
            raise GraphFormatError(where, None, "expected a JSON list of whole numbers")
        return list(data)
    if isinstance(data, dict):
        by_name = {str(name): name for name in names}
        unknown = [key for key in data if key not in by_name]
        if unknown:
            raise GraphFormatError(where, None, "{!r} names no vertex of the graph".format(unknown[0]))
        missing = [name for name in names if str(name) not in data]
        if missing:
            raise GraphFormatError(where, None, "no label for vertex {!r}".format(missing[0]))
        if not all(_is_whole(x) for x in data.values()):
            raise GraphFormatError(where, None, "expected whole numbers as labels")
        return [int(data[str(name)]) for name in names]
    raise GraphFormatError(where, None, "expected a JSON list of labels or an object from vertex name to label")


def _is_whole(value: Any) -> bool:
    return isinstance(value, int) and not isinstance(value, bool)
