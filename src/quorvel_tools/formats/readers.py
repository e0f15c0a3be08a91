"""Reading a graph file in any format: choosing the format, then the reader for it."""

import importlib
import io
import os
import re
from typing import Any, Callable, Dict, List, Optional, Tuple

from quorvel_tools.formats.base import (
    DESCRIPTIONS,
    FORMATS,
    MAX_VERTICES,
    Graph,
    GraphFormatError,
    NamedGraph,
    Node,
    PathLike,
    format_for_path,
)
from quorvel_tools.formats.edgelist import edge_list_from_bytes
from quorvel_tools.formats.matrix import matrix_from_bytes
from quorvel_tools.formats.names import as_name, from_networkx, named
from quorvel_tools.formats.sniff import sniff_format
from quorvel_tools.formats.sources import STDIO, read_bytes, require_text, resolve_graph_path, where

__all__ = ["read_graph", "read_matrix", "read_named_graph"]

_NUMBER = re.compile(r"[0-9]+")


def read_graph(source: PathLike, format: Optional[str] = None, *, directed: bool = False) -> Graph:
    """Read a graph as adjacency lists from a file, ``-`` (standard input) or a bundled example.

    The same as :func:`read_named_graph` without the vertex names.

    Parameters
    ----------
    source : str or os.PathLike
        A file, the name of a bundled example, or ``-``.
    format : str, optional
        One of :data:`FORMATS`; by default from the extension or the content.
    directed : bool
        Keep an asymmetric matrix as it stands instead of refusing it.

    Returns
    -------
    list of list of int
        ``neighbors[v]`` lists the vertices that can send a unit to ``v``.

    Raises
    ------
    FileNotFoundError, GraphFormatError, ValueError
        As :func:`read_named_graph`.

    Examples
    --------
    >>> read_graph("grid-6x6")[0]
    [1, 6]
    """
    return read_named_graph(source, format=format, directed=directed).neighbors


def read_named_graph(source: PathLike, format: Optional[str] = None, *, directed: bool = False) -> NamedGraph:
    """Read a graph and the names of its vertices.

    Parameters
    ----------
    source : str or os.PathLike
        A file, the name of a bundled example, or ``-`` for standard input.
    format : str, optional
        One of :data:`FORMATS`; when None it follows from the file's
        extension or, failing that, from the content (:func:`sniff_format`).
    directed : bool
        Only for a matrix: keep the rows as they stand when the matrix is not
        symmetric (by default such a matrix is refused, naming the first pair
        of cells that differ).  Every other format is undirected, and asking
        for directed lists from one is refused.

    Returns
    -------
    NamedGraph
        ``(neighbors, nodes)``: ``nodes[i]`` is the name of vertex ``i`` in
        the file, and ``nodes`` is None when the names are just 0, 1, 2, ...

    Raises
    ------
    FileNotFoundError
        No such file or example.
    GraphFormatError
        Content that is not text, a cell or line the format does not allow, a
        format the content does not show, directed lists from an undirected
        format, or a graph without vertices.
    ValueError
        An unknown format name.

    Warns
    -----
    VertexGapWarning
        An edge list whose whole-number names skip some numbers.
    """
    if format is not None and format not in FORMATS:
        raise ValueError("unknown graph format {!r} (known: {})".format(format, ", ".join(FORMATS)))
    path = resolve_graph_path(source)
    name = where(path)
    data = read_bytes(path)
    if format is None:
        format = format_for_path(path) if path != STDIO else None
    if format is None:
        format = sniff_format(data, name)
    if directed and format != "matrix":
        raise GraphFormatError(
            name, None,
            "only a matrix can hold directed lists; the file is read as {}, which is undirected".format(
                DESCRIPTIONS[format]
            ),
        )
    if format != "graphml":  # the XML parser judges its own encodings
        require_text(data, name)
    if format == "matrix":
        graph = NamedGraph(matrix_from_bytes(data, name, directed), None)
    else:
        graph = _READERS[format](data, name)
    if not graph.neighbors:
        raise GraphFormatError(name, None, "the file holds no vertices")
    return graph


def read_matrix(path: PathLike, *, directed: bool = False) -> Graph:
    """Read an adjacency-matrix file, the format of :func:`quorvel.read_instance`, judged strictly.

    Parameters
    ----------
    path : str or os.PathLike
        The file (``-``: standard input).
    directed : bool
        Keep an asymmetric matrix as it stands instead of refusing it.

    Returns
    -------
    list of list of int
        One ascending adjacency list per line.

    Raises
    ------
    GraphFormatError
        Naming the line and field of a cell that is not 0 or 1, a row of the
        wrong length or the first asymmetric pair.
    """
    name = where(os.fspath(path))
    data = read_bytes(os.fspath(path))
    require_text(data, name)
    return matrix_from_bytes(data, name, directed)


def _dimacs(data: bytes, where: str) -> NamedGraph:
    n: Optional[int] = None
    edges: List[Tuple[Node, Node]] = []
    for number, line in enumerate(data.decode("utf-8").splitlines(), start=1):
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
    return named(dict.fromkeys(range(1, n + 1)), edges)


def _adjacency_list(data: bytes, where: str) -> NamedGraph:
    names: Dict[Node, None] = {}
    edges: List[Tuple[Node, Node]] = []
    for line in data.decode("utf-8").splitlines():
        tokens = [as_name(token) for token in line.split("#", 1)[0].split()]
        if not tokens:
            continue
        names.setdefault(tokens[0])
        for other in tokens[1:]:
            names.setdefault(other)
            edges.append((tokens[0], other))
    return named(names, edges)


def networkx_module() -> Any:
    """networkx, imported when a format needs it, so that reading the others stays light."""
    return importlib.import_module("networkx")


def _by_networkx(parse: Callable[[Any, bytes], Any]) -> Callable[[bytes, str], NamedGraph]:
    def read(data: bytes, where: str) -> NamedGraph:
        networkx = networkx_module()
        try:
            graph = parse(networkx, data)
        except Exception as error:  # networkx and the XML parser raise many kinds
            reason = str(error) or type(error).__name__
            raise GraphFormatError(where, getattr(error, "lineno", None), reason) from None
        return from_networkx(graph)

    return read


_READERS: Dict[str, Callable[[bytes, str], NamedGraph]] = {
    "edgelist": edge_list_from_bytes,
    "dimacs": _dimacs,
    "adjlist": _adjacency_list,
    "graphml": _by_networkx(lambda nx, data: nx.read_graphml(io.BytesIO(data))),
    "gml": _by_networkx(lambda nx, data: nx.parse_gml(data.decode("utf-8").splitlines())),
}

