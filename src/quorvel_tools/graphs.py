"""Every kind of graph the package accepts, and labellings of it, turned into lists."""

import numbers
import operator
import os
import sys
from typing import TYPE_CHECKING, Any, List, Mapping, NamedTuple, Optional, Protocol, Sequence, Tuple, Union, cast

if TYPE_CHECKING:
    import numpy

    from quorvel_tools._native import Graph as NativeGraph

from quorvel_tools._collector import collector_paused
from quorvel_tools._constants import INT32
from quorvel_tools._numbers import LABEL_RANGE, whole_number
from quorvel_tools.formats import NamedGraph, check_neighbors, from_networkx, read_named_graph
from quorvel_tools.formats.arrays import is_matrix, matrix_lists

__all__ = [
    "GraphInput",
    "GraphLists",
    "LabelsInput",
    "NetworkxGraph",
    "SparseMatrix",
    "graph_and_labels",
    "check_attack_size",
    "start_labels",
    "to_adjacency_lists",
]


class NetworkxGraph(Protocol):
    """What the package reads of a networkx graph (any of its graph classes)."""

    @property
    def nodes(self) -> Any: ...

    def edges(self) -> Any: ...

    def is_directed(self) -> bool: ...


class SparseMatrix(Protocol):
    """What the package reads of a scipy sparse matrix or array."""

    @property
    def shape(self) -> Tuple[int, ...]: ...

    def tocoo(self, copy: bool = ...) -> Any: ...


#: Adjacency lists, an adjacency matrix (a numpy array or a scipy sparse matrix), a
#: networkx graph, a graph file (path, example name or ``-``), or a
#: :class:`~quorvel_tools.formats.NamedGraph` as read from one.
GraphInput = Union[
    str,
    "os.PathLike[str]",
    Sequence[Sequence[int]],
    NamedGraph,
    "numpy.ndarray[Any, Any]",
    SparseMatrix,
    NetworkxGraph,
    "NativeGraph",
]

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
        to ``v``; checked, used as given), an adjacency matrix as a 2-D numpy
        array or a scipy sparse matrix (row ``r`` lists the neighbours of
        vertex ``r``: square, 0s and 1s, symmetric unless ``directed``), a
        networkx graph, or a file path, example name or ``-`` (read with
        :func:`~quorvel_tools.formats.read_named_graph`) or what that function
        returned.
    format : str, optional
        The format of a graph file, as :func:`~quorvel_tools.formats.read_named_graph` takes it.
    directed : bool
        Keep an asymmetric matrix (array or file) as directed lists instead
        of refusing it, and take a directed networkx graph or a GraphML or GML
        file that declares itself directed with its arcs (``u -> v`` puts
        ``u`` on the list of ``v``).  Without it such a graph is refused;
        with it an undirected networkx graph is.  Adjacency lists are always
        used as given.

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
        For list entries that are not whole numbers, a matrix that is not
        square, holds other values than 0 and 1 or is not symmetric, a
        graph whose direction is not the one ``directed`` asks for, and the
        errors of reading a file.
    """
    if isinstance(graph, NamedGraph):
        return graph.neighbors, graph.nodes
    if isinstance(graph, (str, bytes, os.PathLike)):
        path = os.fsdecode(graph) if isinstance(graph, bytes) else graph
        named = read_named_graph(path, format=format, directed=directed)
        return named.neighbors, named.nodes
    if _is_networkx(graph):
        named = from_networkx(graph, directed=directed)
        return named.neighbors, named.nodes
    if is_matrix(graph):
        return matrix_lists(graph, directed=directed), None
    if isinstance(graph, Mapping):
        raise TypeError(
            "graph must be adjacency lists (graph[v] lists the vertices that can send a unit to v), not a {}; "
            "for a dict of neighbour lists, give networkx.Graph(graph)".format(type(graph).__name__)
        )
    fast = _plain_lists(graph)
    if fast is not None:
        return fast, None
    try:
        neighbors = [[_vertex_number(i, v) for v in row] for i, row in enumerate(cast(Any, graph))]
    except TypeError:
        raise TypeError(
            "graph must be adjacency lists, an adjacency matrix, a networkx graph, or a file path or example name, "
            "not {}".format(type(graph).__name__)
        ) from None
    check_neighbors(neighbors)
    return neighbors, None


def graph_and_labels(graph: GraphInput, labels: LabelsInput, *, directed: bool = False) -> GraphLists:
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
    directed : bool
        As :func:`to_adjacency_lists` takes it.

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
        neighbors, nodes = to_adjacency_lists(graph, directed=directed)
    if isinstance(labels, Mapping):
        return GraphLists(neighbors, nodes, _labels_by_name(labels, len(neighbors), nodes))
    if nodes is not None and nodes and all(isinstance(name, numbers.Integral) for name in nodes):
        shown = ", ".join(str(name) for name in nodes[:6]) + (", ..." if len(nodes) > 6 else "")
        raise ValueError(
            "labels is a list, but the vertices are named by the numbers {}, not 0 .. {} in order: give a mapping "
            "from vertex name to label".format(shown, len(nodes) - 1)
        )
    try:
        return GraphLists(neighbors, nodes, list(labels))
    except TypeError:
        raise TypeError(
            "labels must be a sequence of whole numbers or a mapping from vertex name to label, not {}".format(
                type(labels).__name__
            )
        ) from None


def _is_networkx(graph: Any) -> bool:
    networkx = sys.modules.get("networkx")  # only a loaded networkx can have made the object
    return networkx is not None and isinstance(graph, networkx.Graph)


def _is_lists(graph: Any) -> bool:
    return (
        not isinstance(graph, (str, bytes, os.PathLike, NamedGraph, Mapping))
        and not _is_networkx(graph)
        and not is_matrix(graph)
    )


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
    low, high = LABEL_RANGE
    for name in names:
        label = labels[name]
        try:
            result.append(whole_number(label, "the label of vertex {!r}".format(name), low, high))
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


def check_attack_size(k: Any, n: int) -> int:
    """Refuse an attack size that names no attack.

    Parameters
    ----------
    k : int
        The number of vertices attacked at once (a numpy integer or a float
        with a whole value is taken too).
    n : int
        The number of vertices of the graph.

    Returns
    -------
    int
        ``k`` as an ``int``.

    Raises
    ------
    ValueError
        Unless ``1 <= k <= n``: no attack of ``k`` distinct vertices exists, so
        nothing could be searched, certified or bounded.
    """
    try:
        size = whole_number(k, "k")
    except TypeError:
        raise ValueError("k must be a whole number of vertices, not {!r}".format(k)) from None
    if n == 0:
        raise ValueError("the graph has no vertices, so there is no attack of k = {} vertices".format(size))
    if not 1 <= size <= n:
        raise ValueError("k = {} is out of range: an attack hits 1 to {} vertices on this graph".format(size, n))
    return size


def start_labels(graph: NamedGraph, start: LabelsInput) -> List[int]:
    """A labelling to start a search from, by position, judged against ``graph``.

    Parameters
    ----------
    graph : NamedGraph
        The graph the labelling is for.
    start : sequence of int or mapping
        One label per vertex, or a mapping from vertex name to label.

    Returns
    -------
    list of int

    Raises
    ------
    TypeError
        For a label that is not a whole number (numpy integers and whole floats are).
    ValueError
        For the wrong number of labels, or a label below 0 or above 2**31 - 1.
    """
    labels = graph_and_labels(graph, start).labels
    if len(labels) != len(graph.neighbors):
        raise ValueError("start has {} labels for a graph of {} vertices".format(len(labels), len(graph.neighbors)))
    return [whole_number(label, "start[{}]".format(v), 0, INT32) for v, label in enumerate(labels)]
