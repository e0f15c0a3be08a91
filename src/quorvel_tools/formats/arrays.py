"""Adjacency lists built from arrays of arcs, without Python work per edge."""

from typing import Any

from quorvel_tools.formats.base import Graph

__all__ = ["lists_from_arcs"]


def lists_from_arcs(n: int, heads: Any, tails: Any) -> Graph:
    """Adjacency lists on ``n`` vertices holding ``tails[i]`` in the list of ``heads[i]``.

    Parameters
    ----------
    n : int
        The number of vertices.
    heads, tails : numpy.ndarray of int64
        The arcs, as vertex numbers below ``n``; self-loops and repeats are
        dropped.

    Returns
    -------
    list of list of int
        Each list ascending.  The only Python work is one slice per vertex.
    """
    import numpy

    keep = heads != tails
    keys = numpy.unique(heads[keep] * n + tails[keep])  # sorted: by head, then by tail
    starts = numpy.searchsorted(keys, numpy.arange(n + 1, dtype=numpy.int64) * n).tolist()
    flat = (keys % n).tolist() if n else []
    return [flat[starts[v]:starts[v + 1]] for v in range(n)]
