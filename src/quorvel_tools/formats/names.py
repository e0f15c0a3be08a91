"""Vertex names: numbering the names a file gives, and the edges between numbered vertices."""

import re
from typing import Any, Dict, Iterable, List, Sequence, Set, Tuple

from quorvel_tools.formats.base import NamedGraph, Node

__all__ = ["as_name", "check_neighbors", "count_edges", "edge_pairs", "from_networkx", "graph_on", "named"]

_INTEGER = re.compile(r"[+-]?[0-9]+")


def as_name(token: str) -> Node:
    """A name as a file writes it: an ``int`` when it is a whole number, else the text itself."""
    return int(token) if _INTEGER.fullmatch(token) else token


def named(names: Dict[Node, None], edges: Iterable[Tuple[Node, Node]]) -> NamedGraph:
    """The undirected graph on ``names``.

    Parameters
    ----------
    names : dict
        The vertex names in order of first appearance (values unused).
    edges : iterable of (name, name)
        The edges; self-loops and repeats are dropped.

    Returns
    -------
    NamedGraph
        Vertices numbered in sorted order when every name is an ``int``,
        else in order of first appearance.
    """
    nodes = list(names)
    if all(isinstance(name, int) for name in nodes):
        nodes.sort()
    return graph_on(nodes, edges)


def graph_on(nodes: List[Node], edges: Iterable[Tuple[Node, Node]]) -> NamedGraph:
    """The undirected graph on ``nodes`` (vertex ``i`` is ``nodes[i]``) with ``edges`` between names."""
    index = {name: i for i, name in enumerate(nodes)}
    adjacent: List[Set[int]] = [set() for _ in nodes]
    for u, v in edges:
        if u != v:
            adjacent[index[u]].add(index[v])
            adjacent[index[v]].add(index[u])
    plain = nodes == list(range(len(nodes)))
    return NamedGraph([sorted(s) for s in adjacent], None if plain else nodes)


def from_networkx(graph: Any) -> NamedGraph:
    """A networkx graph as adjacency lists, taken as undirected, with its node names.

    Parameters
    ----------
    graph : networkx.Graph
        Any networkx graph; directions, repeated edges and self-loops are dropped.

    Returns
    -------
    NamedGraph
        Vertex ``i`` is the ``i``-th node of ``graph``.
    """
    return graph_on(list(graph.nodes), graph.edges())


def check_neighbors(neighbors: Sequence[Sequence[int]]) -> None:
    """Check that every adjacency list names vertices of the graph.

    Parameters
    ----------
    neighbors : sequence of sequence of int
        Adjacency lists.

    Raises
    ------
    IndexError
        Naming the first list that holds a number that is not a vertex.
    """
    from quorvel_tools import _native

    _native.validate_graph([list(row) for row in neighbors])


def edge_pairs(neighbors: Sequence[Sequence[int]]) -> List[Tuple[int, int]]:
    """The pairs ``(u, v)``, ``u < v``, joined in at least one direction, sorted."""
    pairs = set()
    for u, row in enumerate(neighbors):
        for v in row:
            if u != v:
                pairs.add((u, v) if u < v else (v, u))
    return sorted(pairs)


def count_edges(neighbors: Sequence[Sequence[int]]) -> int:
    """Number of vertex pairs joined in at least one direction (self-loops aside).

    Parameters
    ----------
    neighbors : sequence of sequence of int
        Adjacency lists.

    Returns
    -------
    int
        The number of undirected edges.
    """
    from quorvel_tools import _native

    return int(_native.count_edges(neighbors))
