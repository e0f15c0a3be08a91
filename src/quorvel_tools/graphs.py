"""Every kind of graph the package accepts, turned into adjacency lists."""

import operator
import os
import sys
from typing import Any, List, Optional, Sequence, Set, Tuple, Union

from quorvel_tools.formats import read_graph

__all__ = ["GraphInput", "to_adjacency_lists"]

GraphInput = Union[str, "os.PathLike[str]", Sequence[Sequence[int]], Any]


def to_adjacency_lists(graph: GraphInput, format: Optional[str] = None) -> Tuple[List[List[int]], Optional[List[Any]]]:
    """Turn any graph :func:`solve` accepts into adjacency lists.

    Returns ``(neighbors, nodes)``; ``nodes`` is None except for a networkx
    graph, where it lists the node behind each vertex number.
    """
    if isinstance(graph, (str, bytes, os.PathLike)):
        if isinstance(graph, bytes):
            graph = os.fsdecode(graph)
        return read_graph(graph, format=format), None
    networkx = sys.modules.get("networkx")  # only a loaded networkx can have made the object
    if networkx is not None and isinstance(graph, networkx.Graph):
        nodes = list(graph.nodes)
        index = {node: i for i, node in enumerate(nodes)}
        adjacent: List[Set[int]] = [set() for _ in nodes]
        for u, v in graph.edges():
            if u != v:
                adjacent[index[u]].add(index[v])
                adjacent[index[v]].add(index[u])
        return [sorted(s) for s in adjacent], nodes
    try:
        neighbors = [[_vertex_number(i, v) for v in row] for i, row in enumerate(graph)]
    except TypeError:
        raise TypeError(
            "graph must be adjacency lists, a networkx graph, or a file path or example name, "
            "not {}".format(type(graph).__name__)
        ) from None
    n = len(neighbors)
    for i, row in enumerate(neighbors):
        for v in row:
            if not 0 <= v < n:
                raise ValueError("vertex {} lists {}, which is not a vertex of the graph".format(i, v))
    return neighbors, None


def _vertex_number(i: int, value: Any) -> int:
    if not isinstance(value, bool):
        try:
            return operator.index(value)  # int and integer types of numpy alike
        except TypeError:
            pass
    raise ValueError("vertex {} lists {!r}, which is not a vertex number".format(i, value))
