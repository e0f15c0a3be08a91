"""A search that only ever holds labellings defending every attack of ``k`` vertices.

:func:`certified_search` starts from a certified labelling (greedy ->
repair -> tighten, or the caller's labelling repaired) and improves it for as long as it is
allowed to, checking each change with the exact certificate restricted to
the part of the graph the change touches.  Whenever it stops (time,
iterations, stall, a lower bound reached, Ctrl-C) the best labelling it has
is certified, and the result says which rule stopped it.
"""

import os
from typing import Optional, Sequence, Union

from quorvel_tools import _native
from quorvel_tools._native import CertifiedSearchOptions, CertifiedSearchResult, StopReason
from quorvel_tools.progress import Progress, ProgressCallback
from quorvel_tools.stop import StopRule, TimeLimit

__all__ = [
    "CertifiedRun",
    "CertifiedSearchOptions",
    "CertifiedSearchResult",
    "Progress",
    "ProgressCallback",
    "StopReason",
    "certified_search",
    "usable_cores",
]

#: The outcome of :func:`certified_search` (the native result class itself).
CertifiedRun = CertifiedSearchResult


def usable_cores() -> int:
    """The number of cores this process may run on (its CPU affinity where the system tells it)."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):  # no affinity on this system
        return max(1, os.cpu_count() or 1)


def certified_search(
    neighbors: Union[Sequence[Sequence[int]], _native.Graph],
    k: int,
    *,
    seed: int = 0,
    stop: StopRule = TimeLimit(10.0),
    start: Optional[Sequence[int]] = None,
    callback: Optional[ProgressCallback] = None,
    finish_reserve: float = 0.0,
    threads: Optional[int] = None,
) -> CertifiedSearchResult:
    """Search for a light labelling that defends every attack on ``k`` vertices.

    The search starts from the labelling greedy -> repair -> tighten gives
    (:func:`quorvel.greedy_uncovered`, then units added until it is
    certified and removed while it stays so; from 65,536 vertices the same
    greedy rule in linear time over the search's own numbering), then repeatedly clears the labels of a
    small random region, moves a unit from a vertex to one near it (on graphs
    of fewer than 65,536 vertices), or shifts all units of a vertex to a
    neighbour, repairs the attacks this opened with as few units as it can
    find, and removes whatever units nearby became superfluous.  It keeps the
    change when the weight does not grow (on graphs of fewer than 65,536
    vertices early on also when it grows a little), and after many steps
    without a new best it keeps a few changes whatever they weigh, which lets
    it leave local optima.  Every change is checked exactly, but only on the
    sets of vertices the change can affect, so each step costs about as much
    as the neighbourhood it touches.  The exact check grows with ``k``: the
    search stays fast for small ``k`` and still returns a certified labelling
    for large ``k``, but improves it slowly (``bench/bench_certified.py``
    prints the steps per second).

    Parameters
    ----------
    neighbors : sequence of sequences of int
        Adjacency lists, one per vertex: ``neighbors[v]`` lists the vertices
        that can send a unit to ``v`` (or the same lists already converted
        for several native calls, as :func:`~quorvel_tools.solve.solve` does).
    k : int
        The attack size, from 1 to the number of vertices.
    seed : int, optional
        Seeds the search's own random generator (0 .. 2**64 - 1).  The
        module's global generator is never used, so a search does not change
        the draws of :mod:`quorvel`'s functions.
    stop : StopRule, optional
        When the search ends (:mod:`quorvel_tools.stop`; default
        ``TimeLimit(10.0)``): rules joined by ``|``, the first that holds
        ends it.  ``TimeLimit(seconds)``; ``IterationLimit(n)``, improvement
        attempts of all threads together (the same seed, iteration limit and
        ``threads`` give the same labelling on any machine, as long as no
        other rule ends the run first);
        ``Stall(seconds)`` without improvement; ``BoundReached(weight)``, a
        weight no labelling can go below.  ``AnyOf()``: until Ctrl-C.
    start : sequence of int, optional
        A labelling to start from, one label per vertex; repaired first when
        it does not defend every attack (negative labels count as 0).
    callback : callable, optional
        Called with a :class:`~quorvel_tools.progress.Progress` for the first labelling and
        every improvement (``improved`` True), and about every 0.2 s
        otherwise.  It runs in the calling thread while the search waits; an
        exception it raises ends the search at once and propagates.  A
        ``KeyboardInterrupt`` inside it counts as Ctrl-C.
    finish_reserve : float, optional
        With a time limit, the search stops ``finish_reserve`` times the
        duration of its start (the seconds to its first tightened certified
        labelling) before the limit, so that a caller can fit its own
        finishing steps, each about as long as that start, inside the
        limit.  0 (the default) uses the whole limit.
    threads : int, optional
        Threads the search runs on (None: :func:`usable_cores`, every core
        the process may use).  A result depends on it: give the same number
        to repeat a seeded run.

    Returns
    -------
    CertifiedSearchResult
        ``labels`` (certified), ``weight``, ``iterations``, ``time_to_best``,
        ``total_time``, ``trajectory`` (``(seconds, weight)`` of the first
        labelling and every improvement), ``stop_reason`` (a
        :class:`StopReason`; its ``text`` is ``"time limit"``, ``"stall"``,
        ``"iteration limit"``, ``"lower bound reached"`` or ``"Ctrl-C"``)
        and ``interrupted``.

    Raises
    ------
    ValueError
        For ``k`` outside 1 .. n, a negative or NaN limit (of time, stall or
        iterations), a negative or
        non-finite ``finish_reserve``, a seed out of range, fewer than one
        thread, or a start labelling of the wrong length.
    IndexError
        When an adjacency list names a vertex that does not exist.

    Notes
    -----
    Other Python threads run during the search (the native part does not
    hold the interpreter lock).  Ctrl-C ends the search within a fraction of
    a second and returns the best labelling so far with ``interrupted=True``.

    With several threads, a graph of fewer than 65,536 vertices is searched
    by one search per thread, each drawing the vertices of its steps from
    its own range of a breadth-first order (the ranges move on every time
    they meet).  Every 8,192 iterations or more (twice the vertices) they
    meet: the others' changes since the last meeting go onto the lightest
    search's best labelling, which is repaired and tightened around them,
    and the lighter of the two is agreed on; a search whose best is heavier
    goes on from it.  The iteration limit is shared out between
    them and the meetings come after fixed numbers of iterations, so a seed
    still gives one labelling whatever the threads' timing.

    On graphs of 65,536 vertices or more the search works on its own
    breadth-first numbering of the vertices (labels come back in the
    caller's numbering) and draws the vertex of each step a few numbers
    after the last one, sweeping the graph region by region: memory, not
    arithmetic, bounds a step on such graphs.  With several threads it
    searches one range of that numbering per thread at once (each of at
    least 32,768 vertices), each as the subgraph it induces and from its
    part of the start: the parts' labellings side by side defend every
    attack on the whole graph (an attack's share in each part is defended by
    that part's own units), and only the vertices along the seams give up
    defenders from across.  When the parts end, the vertices within two
    steps of a seam get four iterations each of a search of the whole
    graph, from the parts' labellings side by side, in the calling thread
    (under a time limit the parts stop early enough for it, at their own
    pace; when their start used up the time, the seams still get theirs).
    An iteration limit gives the seams their share first and is shared
    between the parts by their size, so a seed still gives one labelling;
    each part stalls on its own, and the callback, still in the calling
    thread, sees the sum of the parts' best weights at most about every
    10 ms.

    Examples
    --------
    >>> cycle = [[1, 5], [0, 2], [1, 3], [2, 4], [3, 5], [4, 0]]
    >>> from quorvel_tools.stop import IterationLimit
    >>> run = certified_search(cycle, 1, seed=1, stop=IterationLimit(200))
    >>> run.weight, run.stop_reason.text
    (4, 'iteration limit')
    """
    if not 0 <= seed < 2**64:
        raise ValueError("seed must be between 0 and 2**64 - 1, got {}".format(seed))
    if threads is None:
        threads = usable_cores()
    elif isinstance(threads, bool) or not isinstance(threads, int) or threads < 1:
        raise ValueError("threads must be a whole number of at least 1, got {!r}".format(threads))
    if start is not None and len(start) != len(neighbors):
        raise ValueError("start has {} labels for a graph of {} vertices".format(len(start), len(neighbors)))
    options = CertifiedSearchOptions(
        seed=seed,
        start=[] if start is None else list(start),
        finish_reserve=finish_reserve,
        threads=threads,
        **stop.limits(),
    )
    if callback is None:
        return _native.certified_search(neighbors, k, options)

    def report(seconds: float, iterations: int, weight: int, improved: bool) -> None:
        callback(Progress(seconds, iterations, weight, improved))

    return _native.certified_search(neighbors, k, options, report)
