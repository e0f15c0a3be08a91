"""Edge lists: ``u v`` per line, as networkx reads and writes them."""

import warnings
from typing import Any, Dict, List, Optional, Tuple

from quorvel_tools.formats.arrays import lists_from_arcs
from quorvel_tools.formats.base import GraphFormatError, NamedGraph, Node, VertexGapWarning
from quorvel_tools.formats.names import as_name, named

__all__ = ["COMMA_HINT", "edge_list_from_bytes"]

#: Why a name holding a comma is refused: the file is an edge list separated by commas.
COMMA_HINT = (
    "{!r} holds a comma, but an edge list separates the two names of an edge by blanks ('u v' per line); "
    "for a comma-separated edge list, replace the commas by blanks"
)


def edge_list_from_bytes(data: bytes, where: str) -> NamedGraph:
    """Read an edge list.

    ``u v`` per line, ``#`` starts a comment, anything after the two names is
    ignored, a line with one name is an isolated vertex.  The vertices are the
    names that appear: sorted when all are whole numbers, otherwise in order
    of first appearance.  A file of whole-number pairs alone is read by the core
    in one go.

    Parameters
    ----------
    data : bytes
        The file's content (already known to be text).
    where : str
        The file, as messages name it.

    Returns
    -------
    NamedGraph
        The undirected graph, self-loops and repeated edges dropped.

    Warns
    -----
    VertexGapWarning
        When the names are whole numbers that skip a few numbers between the
        smallest and the largest (at most one for every two names): those
        numbers are not vertices.  Sparser numbers are taken as plain names.

    Raises
    ------
    GraphFormatError
        For a name holding a comma (an edge list separated by commas).
    """
    graph = _plain_pairs(data)
    if graph is None:
        graph = _general(data, where)
    nodes = graph.nodes
    if nodes and set(map(type, nodes)) == {int}:  # names as_name made: int or str, never bool
        missing = nodes[-1] - nodes[0] + 1 - len(nodes)
        # Sparse ids (a map's node numbers) are names, not a mistake; a few holes in a
        # dense range are isolated vertices the file could not list.
        if 0 < missing <= len(nodes) // 2:
            warnings.warn(
                VertexGapWarning(
                    "{}: {:,} of the whole numbers from {} to {} name no vertex and are left out of the graph "
                    "(an edge list holds only the vertices it names)".format(where, missing, nodes[0], nodes[-1])
                ),
                stacklevel=2,
            )
    return graph


def _general(data: bytes, where: str) -> NamedGraph:
    names: Dict[Node, None] = {}
    edges: List[Tuple[Node, Node]] = []
    for number, line in enumerate(data.decode("utf-8").splitlines(), start=1):
        tokens = line.split("#", 1)[0].split()
        if not tokens:
            continue
        comma = next((token for token in tokens[:2] if "," in token), None)
        if comma is not None:
            raise GraphFormatError(where, number, COMMA_HINT.format(comma))
        u = as_name(tokens[0])
        names.setdefault(u)
        if len(tokens) > 1:
            v = as_name(tokens[1])
            names.setdefault(v)
            edges.append((u, v))
    return named(names, edges)


def _plain_pairs(data: bytes) -> Optional[NamedGraph]:
    """The graph of a file holding exactly two whole numbers on each non-blank line; else None."""
    from quorvel_tools import _native

    values = _native.read_number_pairs(data)  # one pass in C, or None
    if values is None:
        return None
    import numpy

    nodes, index = _numbered(values)
    n = int(nodes.size)
    u, v = index[0::2], index[1::2]
    neighbors = lists_from_arcs(n, numpy.concatenate((u, v)), numpy.concatenate((v, u)))
    plain = int(nodes[0]) == 0 and int(nodes[-1]) == n - 1
    return NamedGraph(neighbors, None if plain else nodes.tolist())


def _numbered(values: Any) -> Tuple[Any, Any]:
    """The distinct names, ascending, and each value's place among them."""
    import numpy

    low, high = int(values.min()), int(values.max())
    if high - low > 4 * values.size:
        nodes, index = numpy.unique(values, return_inverse=True)
        return nodes, index.astype(numpy.int64)
    # Names within a few times their count of each other: counted, not sorted.
    present = numpy.zeros(high - low + 1, dtype=bool)
    present[values - low] = True
    place = numpy.cumsum(present, dtype=numpy.int64) - 1
    return numpy.flatnonzero(present) + low, place[values - low]
