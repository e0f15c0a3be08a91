"""The model's starting labelling: certified, and light enough for HiGHS to prune with from the start."""

import math
from typing import Callable, List, NamedTuple, Optional, Sequence

from quorvel_tools.certificate import certify, repair, tighten
from quorvel_tools.certified import certified_search
from quorvel_tools.exact import budget
from quorvel_tools.stop import IterationLimit, StopRule, TimeLimit

__all__ = ["Start", "starting_labelling"]


class Start(NamedTuple):
    """The starting labelling, and whether Ctrl-C cut its search short."""

    labels: List[int]
    interrupted: bool


def starting_labelling(
    neighbors: List[List[int]],
    k: int,
    cap: Callable[[Sequence[int]], List[int]],
    seconds: float,
    start: Optional[Sequence[int]] = None,
    bound_only: bool = False,
    offer: Optional[Callable[[List[int]], None]] = None,
) -> Start:
    """A certified labelling: ``start`` (or all zeros) repaired and tightened, then improved by the certified search.

    The search (seed 0) takes :data:`~quorvel_tools.exact.budget.SEARCH_SHARE`
    of ``seconds`` at most, and a fixed number of steps per vertex, so the
    result is the same on any machine (one thread) unless a short limit cuts it.  With
    ``bound_only`` the search's own first labelling is the start: repair and
    tighten would spend a bound's time on large graphs.  ``cap`` caps each
    label at the highest worth having.  ``offer`` is given each certified
    labelling on the way (the repaired one, the tightened one), so that a
    Ctrl-C in a later step (KeyboardInterrupt from repair, tighten or the
    certificate) leaves the caller the best one so far.
    """
    n = len(neighbors)
    stop: StopRule = IterationLimit(budget.SEARCH_STEPS_PER_VERTEX * n)
    if math.isfinite(seconds):
        stop = stop | TimeLimit(max(budget.SEARCH_SHARE * seconds, 0.0))
    if bound_only:
        run = certified_search(neighbors, k, seed=0, stop=stop, threads=1)
        return Start(cap(run.labels), bool(run.interrupted))
    keep = offer if offer is not None else (lambda labels: None)
    labels = cap([0] * n if start is None else [max(x, 0) for x in start])
    if not certify(neighbors, labels, k).defended:
        labels = repair(neighbors, labels, k)
    keep(cap(labels))
    labels = cap(tighten(neighbors, cap(labels), k))
    keep(labels)
    run = certified_search(neighbors, k, seed=0, start=labels, stop=stop, threads=1)
    searched = cap(run.labels)
    return Start(searched if sum(searched) < sum(labels) else labels, bool(run.interrupted))
