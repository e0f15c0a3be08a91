"""Reading a graph file in any format: choosing the format, then the reader for it."""

import importlib
import io
import os
import re
from typing import Any, Callable, Dict, List, Optional, Tuple, cast

from quorvel_tools.formats.arrays import lists_from_arcs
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
from quorvel_tools.formats.limits import MAX_LINE, brief, check_declared
from quorvel_tools.formats.matrix import matrix_from_bytes
from quorvel_tools.formats.names import as_name, direction_mismatch, from_networkx, named
from quorvel_tools.formats.sniff import plain_format, sniff_format
from quorvel_tools.formats.sources import STDIO, open_source, read_bytes, resolve_graph_path, where

__all__ = ["read_graph", "read_matrix", "read_named_graph", "read_node_attributes"]

_NUMBER = re.compile(r"[0-9]+")
_SNIFF_BYTES = 1 << 16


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
        A format named or implied by the extension is refused when the
        content is plainly another one (GraphML, GML or DIMACS).
    directed : bool
        For a matrix: keep the rows as they stand when the matrix is not
        symmetric (by default such a matrix is refused, naming the first pair
        of cells that differ).  For GraphML and GML: take a file that
        declares itself directed with its arcs (``u -> v`` puts ``u`` on the
        list of ``v``); such a file is refused without it, an undirected one
        with it.  The other formats are undirected, and asking for directed
        lists from one is refused.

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
    with open_source(path) as reader:
        head = _without_bom(reader.head(_SNIFF_BYTES + 1))  # one byte more: whether it goes on
        chosen = "format {!r}".format(format) if format is not None else None
        if format is None and path != STDIO:
            format = format_for_path(path)
            chosen = "the extension {!r}".format(os.path.splitext(path)[1]) if format is not None else None
        if format is None:
            format = sniff_format(head, name)
        else:
            _check_chosen_format(head, name, format, cast(str, chosen))
        if directed and format not in _DIRECTED_FORMATS:
            raise GraphFormatError(
                name,
                None,
                "only a matrix, or a GraphML or GML file that declares itself directed, holds directed lists; "
                "the file is read as {}, which is undirected".format(DESCRIPTIONS[format]),
            )
        # The XML parser judges its own encodings, and an XML document may be one line.
        xml = format == "graphml"
        data = _without_bom(reader.read(text=not xml, max_line=None if xml else MAX_LINE))
    if format == "matrix":
        graph = NamedGraph(matrix_from_bytes(data, name, directed), None)
    elif format in _DIRECTED_FORMATS:
        graph = _NETWORKX_READERS[format](data, name, directed)
    else:
        graph = _READERS[format](data, name)
    if not graph.neighbors:
        raise GraphFormatError(name, None, "the file holds no vertices")
    return graph


def read_node_attributes(source: PathLike, format: Optional[str] = None) -> Optional[Dict[Node, Dict[str, Any]]]:
    """The attributes a GraphML or GML file gives its nodes (coordinates, colours, ...).

    Parameters
    ----------
    source : str or os.PathLike
        A graph file or a bundled example (not ``-``: standard input is read once, by the graph reader).
    format : str, optional
        As :func:`read_named_graph` takes it.

    Returns
    -------
    dict or None
        Node name (as :func:`read_named_graph` names it) to its attributes;
        None for the other formats, standard input, a file that cannot be
        read as its format, or nodes without attributes.
    """
    path = resolve_graph_path(source)
    if path == STDIO:
        return None
    data = _without_bom(read_bytes(path))
    format = format or format_for_path(path) or plain_format(data)
    if format not in _PARSERS:
        return None
    networkx = networkx_module()
    try:
        graph = _PARSERS[format](networkx, data)
    except Exception:  # not readable as such: the graph reader reports it
        return None
    found = {node: dict(attributes) for node, attributes in graph.nodes(data=True)}
    return found if any(found.values()) else None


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
    data = _without_bom(read_bytes(os.fspath(path), text=True, max_line=MAX_LINE))
    return matrix_from_bytes(data, name, directed)


_BOM = b"\xef\xbb\xbf"
_DIRECTED_FORMATS = ("matrix", "graphml", "gml")


def _without_bom(data: bytes) -> bytes:
    """The content without the UTF-8 byte-order mark some editors write before it."""
    return data[len(_BOM) :] if data.startswith(_BOM) else data


def _check_chosen_format(data: bytes, name: str, format: str, chosen: str) -> None:
    """Refuse a named format (or the extension's) when the content is plainly another one."""
    plain = plain_format(data)
    if plain is not None and plain != format:
        raise GraphFormatError(
            name,
            None,
            "read as {} ({}), but the content is {}: name the format {!r}".format(
                DESCRIPTIONS[format], chosen, DESCRIPTIONS[plain], plain
            ),
        )


def _dimacs(data: bytes, where: str) -> NamedGraph:
    n: Optional[int] = None
    declared = header = 0
    edges: List[Tuple[int, int]] = []
    for number, line in enumerate(data.decode("utf-8").splitlines(), start=1):
        tokens = line.split()
        if not tokens or tokens[0] == "c":
            continue
        kind = tokens[0]
        if kind == "p":
            if n is not None:
                raise GraphFormatError(where, number, "a second 'p' line")
            if len(tokens) != 4 or tokens[1] not in ("edge", "col"):
                raise GraphFormatError(where, number, "expected 'p edge N M', found {}".format(brief(line.strip())))
            if not _NUMBER.fullmatch(tokens[2]):
                raise GraphFormatError(where, number, "vertex count {} is not a number".format(brief(tokens[2])))
            n = int(tokens[2])
            if n >= MAX_VERTICES:
                raise GraphFormatError(
                    where, number, "vertex count {} is too large (at most {})".format(n, MAX_VERTICES - 1)
                )
            check_declared(n, "vertex count", where, number)
            if not _NUMBER.fullmatch(tokens[3]):
                raise GraphFormatError(where, number, "edge count {} is not a number".format(brief(tokens[3])))
            declared, header = int(tokens[3]), number
        elif kind == "e":
            if n is None:
                raise GraphFormatError(where, number, "an 'e' line before the 'p edge N M' line")
            if len(tokens) != 3:
                raise GraphFormatError(where, number, "expected 'e u v', found {}".format(brief(line.strip())))
            ends = []
            for token in tokens[1:]:
                if not _NUMBER.fullmatch(token) or not 1 <= int(token) <= n:
                    raise GraphFormatError(
                        where, number, "vertex {} is not a number from 1 to {}".format(brief(token), n)
                    )
                ends.append(int(token))
            edges.append((ends[0], ends[1]))
        else:
            raise GraphFormatError(where, number, "unknown line type {} (expected 'c', 'p' or 'e')".format(brief(kind)))
    if n is None:
        raise GraphFormatError(where, None, "no 'p edge N M' line")
    # Built by the core from arrays: a declared count of isolated vertices costs a list each, no more.
    import numpy

    pairs = numpy.array(edges, dtype=numpy.int64).reshape(-1, 2) - 1
    heads, tails = numpy.concatenate((pairs[:, 0], pairs[:, 1])), numpy.concatenate((pairs[:, 1], pairs[:, 0]))
    graph = NamedGraph(lists_from_arcs(n, heads, tails), list(range(1, n + 1)))
    # Files differ on whether M counts an edge given twice (both ways, or repeated): either count is right.
    distinct = sum(map(len, graph.neighbors)) // 2
    if declared not in (len(edges), distinct):
        raise GraphFormatError(
            where,
            header,
            "the 'p' line declares {:,} edge{}, but the file has {:,} 'e' line{} ({:,} distinct edge{}): is the "
            "file cut short?".format(
                declared,
                "" if declared == 1 else "s",
                len(edges),
                "" if len(edges) == 1 else "s",
                distinct,
                "" if distinct == 1 else "s",
            ),
        )
    return graph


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


def _by_networkx(parse: Callable[[Any, bytes], Any]) -> Callable[[bytes, str, bool], NamedGraph]:
    def read(data: bytes, where: str, directed: bool) -> NamedGraph:
        networkx = networkx_module()
        try:
            graph = parse(networkx, data)
        except Exception as error:  # networkx and the XML parser raise many kinds
            reason = str(error) or type(error).__name__
            raise GraphFormatError(where, getattr(error, "lineno", None), reason) from None
        if graph.is_directed() != directed:
            raise GraphFormatError(where, None, direction_mismatch("the graph in the file", graph.is_directed()))
        return from_networkx(graph, directed=directed)

    return read


def parse_gml(networkx: Any, text: str) -> Any:
    """A GML file as networkx reads it, its nodes named by their labels, or by their ids when they have none."""
    lines = text.splitlines()
    try:
        return networkx.parse_gml(lines)
    except networkx.NetworkXError as error:
        if "has no 'label' attribute" not in str(error):
            raise
    return networkx.parse_gml(lines, label="id")


_READERS: Dict[str, Callable[[bytes, str], NamedGraph]] = {
    "edgelist": edge_list_from_bytes,
    "dimacs": _dimacs,
    "adjlist": _adjacency_list,
}

_PARSERS: Dict[str, Callable[[Any, bytes], Any]] = {
    "graphml": lambda nx, data: nx.read_graphml(io.BytesIO(data)),
    "gml": lambda nx, data: parse_gml(nx, data.decode("utf-8")),
}

_NETWORKX_READERS: Dict[str, Callable[[bytes, str, bool], NamedGraph]] = {
    format: _by_networkx(parse) for format, parse in _PARSERS.items()
}
