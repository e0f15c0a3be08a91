"""Every kind of graph the package accepts, turned into adjacency lists."""

import operator
import os
import sys
from typing import Any, List, Optional, Sequence, Tuple, Union

from quorvel_tools.formats import NamedGraph, check_neighbors, from_networkx, read_named_graph

__all__ = ["GraphInput", "check_attack_size", "to_adjacency_lists"]

#: Adjacency lists, a networkx graph, a graph file (path, example name or ``-``),
#: or a :class:`~quorvel_tools.formats.NamedGraph` as read from one.
GraphInput = Union[str, "os.PathLike[str]", Sequence[Sequence[int]], Any]


def to_adjacency_lists(graph: GraphInput, format: Optional[str] = None) -> Tuple[List[List[int]], Optional[List[Any]]]:
    """Turn any graph :func:`~quorvel_tools.solve` accepts into adjacency lists.

    ``graph`` is adjacency lists (``graph[v]`` lists the vertices that can
    send a unit to ``v``; checked, used as given), a networkx graph (taken as
    undirected), or a file path, example name or ``-`` (read with
    :func:`~quorvel_tools.formats.read_named_graph`, ``format`` as there)
    or what that function returned.

    Returns ``(neighbors, nodes)``: ``nodes[i]`` is the name of vertex ``i``
    (a networkx node, or a name from the file), None when vertex ``i`` is
    simply ``i``.  Raises ``TypeError`` for anything else, ``IndexError``
    for lists that name no vertex and ``ValueError`` for entries that are not
    whole numbers.
    """
    if isinstance(graph, NamedGraph):
        return graph.neighbors, graph.nodes
    if isinstance(graph, (str, bytes, os.PathLike)):
        path = os.fsdecode(graph) if isinstance(graph, bytes) else graph
        named = read_named_graph(path, format=format)
        return named.neighbors, named.nodes
    networkx = sys.modules.get("networkx")  # only a loaded networkx can have made the object
    if networkx is not None and isinstance(graph, networkx.Graph):
        named = from_networkx(graph)
        return named.neighbors, named.nodes
    try:
        neighbors = [[_vertex_number(i, v) for v in row] for i, row in enumerate(graph)]
    except TypeError:
        raise TypeError(
            "graph must be adjacency lists, a networkx graph, or a file path or example name, "
            "not {}".format(type(graph).__name__)
        ) from None
    check_neighbors(neighbors)
    return neighbors, None


def _vertex_number(v: int, value: Any) -> int:
    if not isinstance(value, bool):
        try:
            return operator.index(value)  # int and integer types of numpy alike
        except TypeError:
            pass
    raise ValueError("adjacency list of vertex {} holds {!r}, which is not a vertex number".format(v, value))


def check_attack_size(k: int, n: int) -> None:
    """Refuse an attack size that names no attack.

    Parameters
    ----------
    k : int
        The number of vertices attacked at once.
    n : int
        The number of vertices of the graph.

    Raises
    ------
    ValueError
        Unless ``1 <= k <= n``: no attack of ``k`` distinct vertices exists, so
        nothing could be searched, certified or bounded.
    """
    if isinstance(k, bool) or not isinstance(k, int):
        raise ValueError("k must be a whole number of vertices, not {!r}".format(k))
    if n == 0:
        raise ValueError("the graph has no vertices, so there is no attack of k = {} vertices".format(k))
    if not 1 <= k <= n:
        raise ValueError("k = {} is out of range: an attack hits 1 to {} vertices on this graph".format(k, n))
