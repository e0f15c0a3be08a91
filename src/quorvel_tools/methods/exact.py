"""The exact method as a method of :func:`~quorvel_tools.solve.solve`."""

import time
from typing import Any, List, Optional

from quorvel_tools._constants import EXACT_SEARCH_SHARE
from quorvel_tools._native import StopReason
from quorvel_tools.certified import certified_search
from quorvel_tools.exact import exact
from quorvel_tools.methods.base import Watch
from quorvel_tools.options import SearchOptions
from quorvel_tools.progress import Progress
from quorvel_tools.result import SearchResult, Trajectory
from quorvel_tools.stop import BoundReached, TimeLimit

__all__ = ["run_exact"]

# The certified search's seed when the caller gives none: the start stays the
# same from run to run.
_SEED = 0


def run_exact(neighbors: List[List[int]], k: int, options: SearchOptions, watch: Watch) -> SearchResult:
    """Run :func:`quorvel_tools.exact.exact` as a :class:`~quorvel_tools.methods.base.Runner`.

    HiGHS starts from ``watch.start`` when given.  Otherwise the certified
    search first runs for the share of the time limit that ``exact`` gives
    its own (:data:`quorvel_tools._constants.EXACT_SEARCH_SHARE`; with the
    ``seed``, ``stall`` and ``iter_limit`` options, seed 0 when none is given)
    and HiGHS starts from its labelling in the time left.  Progress goes to
    ``watch.progress`` in this thread throughout; the trajectory holds the
    search's improvements, then those of HiGHS.  The result carries the
    bound the model proved and whether it proved optimality.
    """
    began = time.perf_counter()
    progress = watch.progress
    known = watch.lower_bound
    start: Optional[List[int]] = watch.start
    trajectory: Trajectory = []
    iterations = 0
    best: Optional[int] = None  # the lightest certified weight so far
    if start is None:
        run = _search(neighbors, k, options, watch)
        start, iterations = list(run.labels), int(run.iterations)
        trajectory = [(float(seconds), int(weight)) for seconds, weight in run.trajectory]
        best = sum(start)
        if run.interrupted or run.stop_reason == StopReason.lower_bound:
            seconds = time.perf_counter() - began
            proven = True if run.stop_reason == StopReason.lower_bound else None
            return SearchResult(
                start,
                best,
                iterations,
                iterations,
                seconds,
                _last_change(trajectory),
                trajectory,
                run.stop_reason,
                run.interrupted,
                proven=proven,
            )
    offset = time.perf_counter() - began
    callback = None
    if progress is not None:

        def callback(p: Any) -> None:
            weight = p.weight if best is None or (p.weight is not None and p.weight < best) else best
            if weight is None:
                return  # nothing certified yet
            bound = p.lower_bound if known is None else max(p.lower_bound, known)
            progress(Progress(offset + p.seconds, iterations, weight, p.improved, min(bound, weight)))

    time_limit = options.time_limit
    found = exact(neighbors, k, time_limit=max(time_limit - offset, 0.0), start=start, progress=callback)
    for seconds, weight in found.trajectory:
        if not trajectory or weight < trajectory[-1][1]:
            trajectory.append((offset + float(seconds), int(weight)))
    labels = list(found.labels)
    if found.interrupted and start is not None and best is not None and found.weight > best:
        # Ctrl-C came while exact was still certifying the search's labelling,
        # which the search had certified already.
        labels = list(start)
    weight = sum(labels)
    if not trajectory or trajectory[-1][1] != weight:
        trajectory.append((offset + float(found.time), weight))
    total = offset + float(found.time)
    return SearchResult(
        labels,
        weight,
        iterations,
        iterations,
        total,
        _last_change(trajectory),
        trajectory,
        found.stop_reason,
        found.interrupted,
        lower_bound=found.lower_bound,
        proven=found.proven,
    )


def _search(neighbors: List[List[int]], k: int, options: SearchOptions, watch: Watch) -> Any:
    """The certified search for HiGHS's starting labelling."""
    stop = options.stop | TimeLimit(EXACT_SEARCH_SHARE * options.time_limit)
    if watch.lower_bound is not None:
        stop = stop | BoundReached(watch.lower_bound)
    seed = _SEED if options.seed is None else options.seed
    return certified_search(
        neighbors, k, seed=seed, stop=stop, callback=watch.search_callback(), threads=options.threads
    )


def _last_change(trajectory: Trajectory) -> float:
    return trajectory[-1][0] if trajectory else 0.0
