"""A search that only ever holds labellings defending every attack of ``k`` vertices.

:func:`certified_search` starts from a certified labelling (a greedy cover,
or the caller's labelling repaired) and improves it for as long as it is
allowed to, checking each change with the exact certificate restricted to
the part of the graph the change touches.  Whenever it stops (time,
iterations, stall, Ctrl-C) the best labelling it has is certified.
"""

import math
from typing import Callable, List, NamedTuple, Optional, Sequence, Tuple

from quorvel_tools import _native

__all__ = ["CertifiedRun", "ProgressCallback", "certified_search"]

#: ``callback(seconds, iterations, weight, improved)``.
ProgressCallback = Callable[[float, int, int, bool], None]


class CertifiedRun(NamedTuple):
    """The outcome of :func:`certified_search`.

    ``labels`` is the lightest labelling found (certified: it defends every
    attack of ``k`` vertices) and ``weight`` its sum.  ``iterations`` counts
    the improvement attempts made.  ``time_to_best`` is the number of seconds
    from the start until ``labels`` was found and ``total_time`` the length of
    the whole run.  ``trajectory`` lists ``(seconds, weight)`` for the first
    certified labelling and every later improvement, weights strictly
    decreasing.  ``interrupted`` is True when Ctrl-C ended the run.
    """

    labels: List[int]
    weight: int
    iterations: int
    time_to_best: float
    total_time: float
    trajectory: List[Tuple[float, int]]
    interrupted: bool


def certified_search(
    neighbors: Sequence[Sequence[int]],
    k: int,
    *,
    seed: int = 0,
    time_limit: Optional[float] = 10.0,
    iteration_limit: Optional[int] = None,
    stall_limit: Optional[float] = None,
    start: Optional[Sequence[int]] = None,
    callback: Optional[ProgressCallback] = None,
) -> CertifiedRun:
    """Search for a light labelling that defends every attack on ``k`` vertices.

    ``neighbors[v]`` lists the vertices that can send a unit to ``v``.  The
    search builds a certified labelling (a greedy cover, then units removed
    while it stays certified), then repeatedly clears the labels of a small
    random region, moves units from a vertex to one near it, or shifts all
    units of a vertex to a neighbour, repairs the attacks this opened with as
    few units as it can find, and removes whatever units nearby became
    superfluous.  It keeps the change when the weight does not grow (early on
    also when it grows a little), and after many steps without a new best it
    keeps a few changes whatever they weigh, which lets it leave local
    optima.  Every change
    is checked exactly, but only on the sets of vertices the change can
    affect, so each step costs about as much as the neighbourhood it touches.

    The exact check grows with ``k``.  Measured on sparse graphs (a 20x20
    grid; a 1,000-vertex random geometric graph of average degree 11), the
    search makes 150,000 to 1,300,000 steps per second for ``k <= 3``, about
    100,000 at ``k = 4``, about 20,000 at ``k = 6``, about 5,000 at ``k = 8``,
    and only a few hundred at ``k = 12`` and 40 to 130 at ``k = 16`` (one core;
    its first certified labelling comes within a millisecond for every ``k``):
    it stays fast up to about ``k = 8``; beyond that it still returns a
    certified labelling, but improves it slowly.

    Parameters:
        neighbors: adjacency lists, one per vertex, naming vertices 0 .. n-1.
        k: the attack size, from 1 to the number of vertices.
        seed: seeds the search's own random generator (0 .. 2**64 - 1).  The
            module's global generator is never used, so a search does not
            change the draws of :mod:`quorvel`'s functions.
        time_limit: seconds the search may run (None: no limit).
        iteration_limit: number of improvement attempts (None: no limit).
            The same seed and iteration limit give the same labelling on any
            machine, as long as no time or stall limit ends the run first.
        stall_limit: stop after this many seconds without improvement (None:
            never).
        start: a labelling to start from, one label per vertex; repaired first
            when it does not defend every attack (negative labels count as 0).
        callback: called as ``callback(seconds, iterations, weight, improved)``
            with ``improved=True`` for the first labelling and every
            improvement, and about every 0.2 s otherwise with
            ``improved=False``.  It runs in the calling thread while the search
            waits; an exception it raises ends the search and propagates.

    Other Python threads run during the search (the native part does not hold
    the interpreter lock).  Ctrl-C ends the search within a fraction of a
    second and returns the best labelling so far with ``interrupted=True``.

    Raises ``ValueError`` for ``k`` outside 1 .. n, a negative or NaN limit, a
    seed out of range, or a start labelling of the wrong length, and
    ``IndexError`` when an adjacency list names a vertex that does not exist.

    >>> cycle = [[1, 5], [0, 2], [1, 3], [2, 4], [3, 5], [4, 0]]
    >>> run = certified_search(cycle, 1, seed=1, iteration_limit=200)
    >>> run.weight
    4
    """
    if not 0 <= seed < 2**64:
        raise ValueError("seed must be between 0 and 2**64 - 1, got {}".format(seed))
    time_value = _limit("time_limit", time_limit)
    stall_value = _limit("stall_limit", stall_limit)
    if iteration_limit is not None and iteration_limit < 0:
        raise ValueError("iteration_limit must not be negative, got {}".format(iteration_limit))
    if start is not None and len(start) != len(neighbors):
        raise ValueError("start has {} labels for a graph of {} vertices".format(len(start), len(neighbors)))
    labels, weight, iterations, time_to_best, total_time, trajectory, interrupted = _native.certified_search(
        neighbors,
        k,
        seed,
        time_value,
        -1 if iteration_limit is None else int(iteration_limit),
        stall_value,
        [] if start is None else list(start),
        callback,
    )
    return CertifiedRun(labels, weight, iterations, time_to_best, total_time, trajectory, interrupted)


def _limit(name: str, value: Optional[float]) -> float:
    """A limit in seconds as the native call takes it: -1 for none."""
    if value is None:
        return -1.0
    seconds = float(value)
    if math.isnan(seconds) or seconds < 0:
        raise ValueError("{} must be a non-negative number of seconds, got {!r}".format(name, value))
    return seconds
