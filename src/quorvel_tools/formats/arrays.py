"""Adjacency lists built from arrays of arcs, without Python work per edge."""

import gc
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
        Each list ascending.  The only Python work is one slice per vertex,
        made in C.
    """
    import numpy

    keep = heads != tails
    keys = numpy.unique(heads[keep] * n + tails[keep])  # sorted: by head, then by tail
    starts = numpy.searchsorted(keys, numpy.arange(n + 1, dtype=numpy.int64) * n).tolist()
    flat = (keys % n).tolist() if n else []
    # A million new lists would set off the cycle collector again and again, for nothing:
    # lists of ints hold no cycles.
    collecting = gc.isenabled()
    gc.disable()
    try:
        return list(map(flat.__getitem__, map(slice, starts[:-1], starts[1:])))
    finally:
        if collecting:
            gc.enable()
