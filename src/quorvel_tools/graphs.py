"""Every kind of graph the package accepts, and labellings of it, turned into lists."""

import operator
import os
import sys
from typing import Any, List, Mapping, NamedTuple, Optional, Sequence, Tuple, Union, cast

from quorvel_tools._collector import collector_paused
from quorvel_tools.formats import NamedGraph, check_neighbors, from_networkx, read_named_graph

__all__ = ["GraphInput", "GraphLists", "LabelsInput", "graph_and_labels", "check_attack_size", "to_adjacency_lists"]

#: Adjacency lists, a networkx graph, a graph file (path, example name or ``-``),
#: or a :class:`~quorvel_tools.formats.NamedGraph` as read from one.
GraphInput = Union[str, "os.PathLike[str]", Sequence[Sequence[int]], Any]

#: A labelling: one label per vertex in vertex order, or a mapping from vertex name to label.
LabelsInput = Union[Sequence[int], Mapping[Any, int]]


class GraphLists(NamedTuple):
    """A graph input and its labelling, as the native functions take them.

    Attributes
    ----------
    neighbors : sequence of sequence of int
        ``neighbors[v]`` lists the vertices that can send a unit to ``v``.
    nodes : list or None
        ``nodes[i]`` is the name of vertex ``i``; None when vertex ``i`` is just ``i``.
    labels : list of int
        One label per vertex, in vertex order.
    """

    neighbors: Sequence[Sequence[int]]
    nodes: Optional[List[Any]]
    labels: List[int]


def to_adjacency_lists(
    graph: GraphInput, format: Optional[str] = None, *, directed: bool = False
) -> Tuple[List[List[int]], Optional[List[Any]]]:
    """Turn any graph :func:`~quorvel_tools.solve` accepts into adjacency lists.

    Parameters
    ----------
    graph : GraphInput
        Adjacency lists (``graph[v]`` lists the vertices that can send a unit
        to ``v``; checked, used as given), a networkx graph (taken as
        undirected), or a file path, example name or ``-`` (read with
        :func:`~quorvel_tools.formats.read_named_graph`) or what that function
        returned.
    format : str, optional
        The format of a graph file, as :func:`~quorvel_tools.formats.read_named_graph` takes it.
    directed : bool
        For a matrix file: keep an asymmetric matrix as directed lists instead
        of refusing it.  Asking it of a networkx graph is refused; adjacency
        lists are always used as given.

    Returns
    -------
    tuple
        ``(neighbors, nodes)``: ``nodes[i]`` is the name of vertex ``i`` (a
        networkx node, or a name from the file), None when vertex ``i`` is
        simply ``i``.

    Raises
    ------
    TypeError
        For anything that is not a graph.
    IndexError
        For lists that name no vertex.
    ValueError
        For list entries that are not whole numbers, ``directed`` with a
        networkx graph, and the errors of reading a file.
    """
    if isinstance(graph, NamedGraph):
        return graph.neighbors, graph.nodes
    if isinstance(graph, (str, bytes, os.PathLike)):
        path = os.fsdecode(graph) if isinstance(graph, bytes) else graph
        named = read_named_graph(path, format=format, directed=directed)
        return named.neighbors, named.nodes
    if _is_networkx(graph):
        if directed:
            raise ValueError("directed=True applies to matrix files; a networkx graph is taken as undirected")
        named = from_networkx(graph)
        return named.neighbors, named.nodes
    fast = _plain_lists(graph)
    if fast is not None:
        return fast, None
    try:
        neighbors = [[_vertex_number(i, v) for v in row] for i, row in enumerate(graph)]
    except TypeError:
        raise TypeError(
            "graph must be adjacency lists, a networkx graph, or a file path or example name, "
            "not {}".format(type(graph).__name__)
        ) from None
    check_neighbors(neighbors)
    return neighbors, None


def graph_and_labels(graph: GraphInput, labels: LabelsInput) -> GraphLists:
    """Turn any graph input and a labelling of it into the lists the native functions take.

    Adjacency lists pass through untouched (the native functions check
    them); any other graph input is read as :func:`to_adjacency_lists` reads
    it.

    Parameters
    ----------
    graph : GraphInput
        Adjacency lists, a networkx graph, a graph file, example name or
        ``-``, or a :class:`~quorvel_tools.formats.NamedGraph`.
    labels : sequence of int or mapping
        One label per vertex in vertex order (passed on as given: the native
        functions check its length and values), or a mapping from vertex name
        (a networkx node, a name from the file, or the vertex number when the
        vertices have no names) to label, holding every vertex.

    Returns
    -------
    GraphLists
        The adjacency lists, the vertex names and the labels by position.

    Raises
    ------
    ValueError
        For a mapping that misses a vertex or names one the graph lacks, and
        the errors of :func:`to_adjacency_lists`.
    TypeError
        For a label that is not a whole number.

    Examples
    --------
    >>> import networkx as nx
    >>> graph_and_labels(nx.path_graph(["a", "b", "c"]), {"a": 0, "b": 3, "c": 0})
    GraphLists(neighbors=[[1], [0, 2], [1]], nodes=['a', 'b', 'c'], labels=[0, 3, 0])
    """
    neighbors: Sequence[Sequence[int]]
    nodes: Optional[List[Any]]
    if _is_lists(graph):
        neighbors, nodes = cast(Sequence[Sequence[int]], graph), None
    else:
        neighbors, nodes = to_adjacency_lists(graph)
    if isinstance(labels, Mapping):
        return GraphLists(neighbors, nodes, _labels_by_name(labels, len(neighbors), nodes))
    return GraphLists(neighbors, nodes, list(labels))


def _is_networkx(graph: Any) -> bool:
    networkx = sys.modules.get("networkx")  # only a loaded networkx can have made the object
    return networkx is not None and isinstance(graph, networkx.Graph)


def _is_lists(graph: Any) -> bool:
    return not isinstance(graph, (str, bytes, os.PathLike, NamedGraph)) and not _is_networkx(graph)


def _labels_by_name(labels: Mapping[Any, int], n: int, nodes: Optional[List[Any]]) -> List[int]:
    names: Sequence[Any] = nodes if nodes is not None else range(n)
    missing = [name for name in names if name not in labels]
    if missing:
        raise ValueError("the labelling has no label for vertex {!r}".format(missing[0]))
    if len(labels) != n:
        known = set(names)
        unknown = [name for name in labels if name not in known]
        raise ValueError("the labelling names {!r}, which is not a vertex of the graph".format(unknown[0]))
    result = []
    for name in names:
        label = labels[name]
        if isinstance(label, bool):
            raise TypeError("the label of vertex {!r} is {!r}, not a whole number".format(name, label))
        try:
            result.append(operator.index(label))
        except TypeError:
            raise TypeError("the label of vertex {!r} is {!r}, not a whole number".format(name, label)) from None
    return result


def _plain_lists(graph: Any) -> Optional[List[List[int]]]:
    """A copy of a list of lists of plain ints, checked natively; None for anything else.

    The copy comes first, so that the lists checked are the lists returned,
    and is made with the cyclic garbage collector paused: a million new
    lists would otherwise set off collections that walk all of them, several
    times over.  Anything else (numpy integers, bools, tuples) takes the
    general path, which names the entry that is wrong.
    """
    if type(graph) is not list or not all(type(row) is list for row in graph):
        return None
    from quorvel_tools import _native

    with collector_paused():
        lists = list(map(list, graph))
    if not _native.plain_int_lists(lists):  # raises the core's IndexError for an entry naming no vertex
        return None
    return lists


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
