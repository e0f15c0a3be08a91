"""Writing adjacency lists as a graph file in any format, atomically."""

import io
import os
import sys
from typing import Any, Callable, Dict, List, Mapping, Optional, Sequence

from quorvel_tools._atomic import write_text_atomically
from quorvel_tools.formats.base import FORMATS, Node, PathLike, format_for_path
from quorvel_tools.formats.names import check_neighbors, edge_pairs
from quorvel_tools.formats.readers import networkx_module
from quorvel_tools.formats.sources import STDIO

__all__ = ["write_graph", "write_matrix"]

Lists = Sequence[Sequence[int]]


def write_graph(
    neighbors: Lists,
    path: PathLike,
    format: Optional[str] = None,
    nodes: Optional[Sequence[Node]] = None,
    *,
    attributes: Optional[Mapping[Node, Mapping[str, Any]]] = None,
) -> str:
    """Write a graph to ``path`` (``-``: standard output) atomically.

    Parameters
    ----------
    neighbors : sequence of sequence of int
        Adjacency lists.
    path : str or os.PathLike
        The file, replaced if it exists; ``-`` for standard output.
    format : str, optional
        One of :data:`FORMATS`; when None it follows from the extension of
        ``path``.
    nodes : sequence, optional
        The vertex names, kept by the formats that keep names (edge list,
        GraphML, GML, adjacency list); the matrix and DIMACS number the
        vertices.  Every format but the matrix is undirected.
    attributes : mapping, optional
        Node attributes by vertex name (as :func:`read_node_attributes`
        gives them), kept by GraphML and GML; the other formats cannot hold
        them.

    Returns
    -------
    str
        The format written.

    Raises
    ------
    ValueError
        When the format is unknown or cannot be told, or a name cannot be
        written in it.
    IndexError
        For an adjacency list that names no vertex.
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
    if format not in _WRITERS and format not in _ATTRIBUTE_WRITERS:
        raise ValueError("unknown graph format {!r} (known: {})".format(format, ", ".join(FORMATS)))
    if format in _ATTRIBUTE_WRITERS:
        _write_text(path, _ATTRIBUTE_WRITERS[format](neighbors, nodes, attributes))
    else:
        _write_text(path, _WRITERS[format](neighbors, nodes))
    return format


def write_matrix(neighbors: Lists, path: PathLike) -> None:
    """Write adjacency lists as an adjacency matrix, atomically (``-``: standard output).

    Row ``r`` holds a 1 in every column listed in ``neighbors[r]`` and 0
    elsewhere, so reading the file back gives the same lists (sorted, without
    repeats and self-loops).

    Parameters
    ----------
    neighbors : sequence of sequence of int
        Adjacency lists.
    path : str or os.PathLike
        The file, replaced if it exists.

    Raises
    ------
    IndexError
        For an index outside the graph.
    """
    _write_text(path, _matrix_text(neighbors))


def _write_text(path: PathLike, text: str) -> None:
    if os.fspath(path) == STDIO:
        sys.stdout.write(text)
        sys.stdout.flush()
    else:
        write_text_atomically(path, text)


def _matrix_text(neighbors: Lists, nodes: Optional[Sequence[Node]] = None) -> str:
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


def _names(n: int, nodes: Optional[Sequence[Node]]) -> List[str]:
    return [str(node) for node in (nodes if nodes is not None else range(n))]


def _edge_list_text(neighbors: Lists, nodes: Optional[Sequence[Node]] = None) -> str:
    check_neighbors(neighbors)
    names = _names(len(neighbors), nodes)
    for name in names:
        if not name or any(c.isspace() for c in name) or "#" in name:
            raise ValueError("vertex name {!r} cannot be written in an edge list".format(name))
    edges = edge_pairs(neighbors)
    lines = ["{} {}\n".format(names[u], names[v]) for u, v in edges]
    appearance = list(dict.fromkeys(u for edge in edges for u in edge))
    seen = set(appearance)
    isolated = [u for u in range(len(neighbors)) if u not in seen]
    order = appearance + isolated
    if nodes is not None and not all(isinstance(node, int) for node in nodes) and order != sorted(order):
        # Named vertices are read back in order of first appearance: list them all first.
        return "".join("{}\n".format(name) for name in names) + "".join(lines)
    return "".join(lines) + "".join("{}\n".format(names[u]) for u in isolated)


def _dimacs_text(neighbors: Lists, nodes: Optional[Sequence[Node]] = None) -> str:
    check_neighbors(neighbors)
    edges = edge_pairs(neighbors)
    lines = ["p edge {} {}\n".format(len(neighbors), len(edges))]
    lines += ["e {} {}\n".format(u + 1, v + 1) for u, v in edges]
    return "".join(lines)


Attributes = Optional[Mapping[Node, Mapping[str, Any]]]


def _networkx_graph(neighbors: Lists, nodes: Optional[Sequence[Node]], attributes: Attributes = None) -> Any:
    networkx = networkx_module()
    check_neighbors(neighbors)
    names = list(nodes) if nodes is not None else list(range(len(neighbors)))
    graph = networkx.Graph()
    graph.add_nodes_from(names)
    if attributes:
        for name in names:
            graph.nodes[name].update(attributes.get(name, {}))
    graph.add_edges_from((names[u], names[v]) for u, v in edge_pairs(neighbors))
    return graph


def _graphml_values(attributes: Mapping[str, Any]) -> Dict[str, Any]:
    """Attributes as GraphML holds them: a GML ``graphics`` block's coordinates as ``x`` and ``y``,
    other nested blocks as ``block.key``, anything but numbers, strings and bools as text."""
    flat: Dict[str, Any] = {}
    for key, value in attributes.items():
        if isinstance(value, Mapping):
            for inner, item in value.items():
                name = (
                    inner
                    if key == "graphics" and inner in ("x", "y") and inner not in attributes
                    else "{}.{}".format(key, inner)
                )
                flat[name] = item
        else:
            flat[key] = value
    return {key: value if isinstance(value, (int, float, str, bool)) else str(value) for key, value in flat.items()}


def _graphml_text(neighbors: Lists, nodes: Optional[Sequence[Node]] = None, attributes: Attributes = None) -> str:
    buffer = io.BytesIO()
    if attributes:
        attributes = {name: _graphml_values(values) for name, values in attributes.items()}
    networkx_module().write_graphml(_networkx_graph(neighbors, nodes, attributes), buffer)
    return buffer.getvalue().decode("utf-8") + "\n"


def _gml_text(neighbors: Lists, nodes: Optional[Sequence[Node]] = None, attributes: Attributes = None) -> str:
    graph = _networkx_graph(neighbors, nodes, attributes)
    return "\n".join(networkx_module().generate_gml(graph, stringizer=str)) + "\n"


def _adjacency_list_text(neighbors: Lists, nodes: Optional[Sequence[Node]] = None) -> str:
    check_neighbors(neighbors)
    names = _names(len(neighbors), nodes)
    # Each edge once, on the line of its later vertex: every line then brings in exactly one
    # new name, and the names are read back in this order.
    earlier: List[List[int]] = [[] for _ in neighbors]
    for u, v in edge_pairs(neighbors):
        earlier[v].append(u)
    return "".join(" ".join([names[u]] + [names[v] for v in earlier[u]]) + "\n" for u in range(len(neighbors)))


_WRITERS: Dict[str, Callable[[Lists, Optional[Sequence[Node]]], str]] = {
    "matrix": _matrix_text,
    "edgelist": _edge_list_text,
    "dimacs": _dimacs_text,
    "adjlist": _adjacency_list_text,
}

#: The formats that hold node attributes.
_ATTRIBUTE_WRITERS: Dict[str, Callable[[Lists, Optional[Sequence[Node]], Attributes], str]] = {
    "graphml": _graphml_text,
    "gml": _gml_text,
}
