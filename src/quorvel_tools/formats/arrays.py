"""Adjacency lists built from arrays of arcs, without Python work per edge."""

from typing import Any

from quorvel_tools._collector import collector_paused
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
        Each list ascending, built by the core in time linear in ``n`` and
        the number of arcs.
    """
    from quorvel_tools import _native

    # A million new lists would set off the cycle collector again and again, for nothing.
    with collector_paused():
        return _native.lists_from_arcs(n, heads, tails)
