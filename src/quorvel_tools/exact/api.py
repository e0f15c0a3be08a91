"""Lightest labellings proven optimal, and lower bounds: the solver's entry points and results.

Every call first takes the packing bound of :mod:`quorvel_tools.packing_bound`
(near-linear, a dual solution of the relaxation), so that a call stopped at
any point reports at least that; then a certified starting labelling
(:mod:`quorvel_tools.exact.start`); then the HiGHS phase
(:mod:`quorvel_tools.exact.highs_run`) over the model of
:mod:`quorvel_tools.exact.model`, when the time left can pay for building it
(else the packing bound and the starting labelling are the answer).

The phase runs in a child process (:mod:`quorvel_tools.exact.child`) that
Ctrl-C and the deadline end at once, whatever stage HiGHS is in, its
labellings and bounds kept as they came; only on graphs of at most
:data:`IN_PROCESS_ITEMS` vertices and list entries, where every stage is
short, does it run in the calling thread.
"""

import math
import time
from typing import Any, Callable, Dict, List, NamedTuple, Optional, Tuple

from quorvel_tools._native import StopReason
from quorvel_tools._numbers import whole_number
from quorvel_tools.exact import budget as _budget
from quorvel_tools.exact import child as _child
from quorvel_tools.exact.budget import BUILD_SECONDS_PER_ITEM, Budget, OutOfTime
from quorvel_tools.exact.highs_run import Bound, Finished, Incumbent, PhaseEvent, PhaseOptions, Task, run_phase
from quorvel_tools.exact.highs_run import Progress as LiveBound
from quorvel_tools.exact.model import Model
from quorvel_tools.exact.start import starting_labelling
from quorvel_tools.formats import NamedGraph
from quorvel_tools.graphs import GraphInput, LabelsInput, check_attack_size, start_labels, to_adjacency_lists
from quorvel_tools.packing_bound import packing_bound
from quorvel_tools.progress import Progress

__all__ = ["ExactProgress", "ExactResult", "bound_run", "exact", "lower_bound"]

# The phase reports its reason in words (they cross a process boundary as text).
_REASONS = {reason.text: reason for reason in StopReason.__members__.values()}

# Seconds between progress reports while nothing improves.
_PROGRESS_EVERY = 0.2
# The share of the packing bound's time that each smaller k may take.
_SMALLER_PACKING_SHARE = 0.25
# The HiGHS phase runs in this process, where a stop waits for HiGHS to poll,
# only on graphs of at most this many vertices and list entries together:
# there every stage of it is short (bench/bench_exact.py --mode stop).
# Larger ones run it in a child process that a stop can end at once.
IN_PROCESS_ITEMS = 120
# What the child imports while the packing bound and the starting search run here.
_CHILD_PRELOAD = ("numpy", "highspy", "quorvel_tools.exact.highs_run")


class ExactResult(NamedTuple):
    """What :func:`exact` found.

    Attributes
    ----------
    labels : list of int
        The lightest labelling found that defends every attack of ``k``
        vertices (always certified).
    weight : int
        Its weight.
    lower_bound : int
        A proven lower bound on the optimum.
    proven : bool
        True when ``weight`` meets ``lower_bound``.
    gap : float
        ``(weight - lower_bound) / weight`` (0.0 for weight 0).
    time : float
        Wall time in seconds.
    rows_added : int
        Rows added to the model after its initial ones.
    interrupted : bool
        True when Ctrl-C ended the run early; a run ended by the time limit
        has ``proven`` False (unless the proof came in time) but
        ``interrupted`` False.
    trajectory : list of (float, int)
        ``(seconds, weight)`` of the starting labelling and of each lighter
        certified labelling found after it, seconds counted from the call.
    stop_reason : StopReason
        Why the call returned: ``proven_optimal``, ``interrupted`` (Ctrl-C),
        ``time_limit``, or ``bound_settled`` when it returned before the limit
        because the bound could rise no further within it (the relaxation
        settled and no branching round, or no model, fits the time left).
    k : int
        The attack size.
    nodes : list or None
        The name of each vertex; None when vertex ``i`` is simply ``i``.
    """

    labels: List[int]
    weight: int
    lower_bound: int
    proven: bool
    gap: float
    time: float
    rows_added: int
    interrupted: bool
    trajectory: List[Tuple[float, int]] = []
    stop_reason: StopReason = StopReason.time_limit
    k: int = 0
    nodes: Optional[List[Any]] = None

    @property
    def labels_by_node(self) -> Dict[Any, int]:
        """The labelling as a dict from vertex name (or number) to label."""
        names = self.nodes if self.nodes is not None else range(len(self.labels))
        return dict(zip(names, self.labels))


#: The one progress report of every search (:class:`quorvel_tools.progress.Progress`, with no
#: iterations of its own); the name stays for callers of :func:`exact`.
ExactProgress = Progress


def exact(
    graph: GraphInput,
    k: int,
    *,
    time_limit: Optional[float] = None,
    start: Optional[LabelsInput] = None,
    progress: Optional[Callable[[ExactProgress], None]] = None,
) -> ExactResult:
    """Find a lightest labelling that defends every attack on ``k`` vertices.

    The bound starts from :func:`~quorvel_tools.packing_bound.packing_bound`;
    the labelling from ``start`` (by position, or a mapping from vertex
    name to label; made to defend every attack with
    :func:`~quorvel_tools.repair` if it does not, then tightened) or from the
    all-zero labelling repaired and tightened, then improved by
    :func:`~quorvel_tools.certified.certified_search` (seed 0, 1,000 steps per
    vertex, at most a tenth of ``time_limit``).  HiGHS then closes the gap.

    Parameters
    ----------
    graph : GraphInput
        Anything :func:`quorvel_tools.graphs.to_adjacency_lists` accepts;
        ``neighbors[v]`` lists the vertices that may send a unit to ``v`` (no
        symmetry assumed).
    k : int
        The number of vertices attacked at once, ``1 <= k <= n``.
    time_limit : float, optional
        Seconds for the whole call (None: until the optimum is proven).  The
        call returns within about a second of it, as it does on Ctrl-C.
    start : sequence of int or mapping, optional
        A labelling to start from: one label per vertex, or a mapping from
        vertex name to label.
    progress : callable, optional
        Called with an :class:`ExactProgress` in the calling thread whenever
        the weight or the bound improves and about every 0.2 s while HiGHS
        runs; an exception from it stops HiGHS and propagates.

    Returns
    -------
    ExactResult
        The best certified labelling and the best proven bound found.  On
        Ctrl-C ``interrupted`` is True; at the time limit ``proven`` is False
        unless the two already meet.

    Raises
    ------
    TypeError
        If ``k`` is not an int, or ``graph`` is not a graph.
    ValueError
        If ``k`` is outside ``1 .. n``, ``time_limit`` is negative or not a
        number, or ``start`` has the wrong length.

    Examples
    --------
    >>> r = exact([[1], [0, 2], [1]], 1)
    >>> r.weight, r.proven
    (2, True)
    """
    return _Driver(graph, k, time_limit, start, progress=progress).run()


def lower_bound(graph: GraphInput, k: int, time_limit: float = 10.0) -> int:
    """A proven lower bound on the weight of any labelling defending every attack on ``k`` vertices.

    First :func:`~quorvel_tools.packing_bound.packing_bound`, computed in
    time near-linear in the graph's size whatever the time limit; then the
    model of :func:`exact` improves it while time is left (its relaxation,
    then branch and bound), starting from the certified search's labelling
    alone (no repair or tighten pass, so that large graphs keep their time
    for the bound).  The bound returned is never below the packing bound;
    it is the optimum itself when the search finishes.

    Parameters
    ----------
    graph : GraphInput
        Anything :func:`quorvel_tools.graphs.to_adjacency_lists` accepts.
    k : int
        The number of vertices attacked at once, ``1 <= k <= n``.
    time_limit : float
        Seconds for the call; it returns within about a second of them, and
        of Ctrl-C, with the bound proven so far.  The packing bound gets the
        time left and keeps its best pass when it runs out (on graphs of
        millions of vertices a very short limit leaves only its first pass);
        when building the model could not fit the time left, the packing
        bound is the answer and neither the search nor HiGHS runs.

    Returns
    -------
    int
        A lower bound on the weight of every defending labelling.

    Raises
    ------
    TypeError
        If ``k`` is not an int, or ``graph`` is not a graph.
    ValueError
        If ``k`` is outside ``1 .. n`` or ``time_limit`` is negative or not a
        number.
    """
    return bound_run(graph, k, time_limit).lower_bound


def bound_run(graph: GraphInput, k: int, time_limit: float = 10.0) -> ExactResult:
    """:func:`lower_bound` with its whole result, for callers that must know whether Ctrl-C ended it.

    ``lower_bound`` is the bound; ``labels`` the certified search's labelling
    the model started from (every vertex guarded when Ctrl-C or the time
    came before it); ``interrupted`` True when Ctrl-C ended the call.
    """
    return _Driver(graph, k, time_limit, None, PhaseOptions(bound_only=True)).run()


class _Driver:
    def __init__(
        self,
        graph: GraphInput,
        k: int,
        time_limit: Optional[float],
        start: Optional[LabelsInput],
        options: Optional[PhaseOptions] = None,
        progress: Optional[Callable[[ExactProgress], None]] = None,
    ) -> None:
        self.options = PhaseOptions() if options is None else options
        self.progress = progress
        self.reported: Tuple[Optional[int], int] = (None, 0)  # (weight, bound) last reported
        self.reported_at = -math.inf
        self.live_bound = 0  # the bound of the HiGHS run in progress
        self.trajectory: List[Tuple[float, int]] = []
        k = whole_number(k, "k")  # numpy integers and whole floats too
        if time_limit is not None and not time_limit >= 0:
            raise ValueError("time_limit must be a non-negative number of seconds, not {!r}".format(time_limit))
        self.budget = Budget(time_limit)
        self.clock = self.budget.clock
        neighbors, nodes = to_adjacency_lists(graph)
        self.nodes = nodes
        self.neighbors = neighbors
        self.n = len(neighbors)
        check_attack_size(k, self.n)
        self.k = k
        self.start = None if start is None else start_labels(NamedGraph(neighbors, nodes), start)
        self.entries = sum(map(len, neighbors))
        self.stop = False  # set on Ctrl-C
        self.best: List[int] = []
        # The starting search's certified steps on its way, for a Ctrl-C before it ends.
        self.held: List[int] = []
        self.bound = 0
        self.rows_added = 0
        self.reason = "time limit"

    def run(self) -> ExactResult:
        n = self.n
        self.bound = 1  # some vertex of an attack must be guarded or defended
        budget = self.budget
        child: Optional[_child.Child] = None
        try:
            # Every labelling defending all attacks of k vertices defends all
            # attacks of fewer: the packing bounds of smaller k hold too (their
            # families differ, so either may be higher).
            for smaller in range(1, self.k):
                seconds = max(_SMALLER_PACKING_SHARE * budget.packing_seconds(self.entries), _budget.PACKING_GRACE)
                self.bound = max(self.bound, packing_bound(self.neighbors, smaller, seconds))
            self.bound = max(self.bound, packing_bound(self.neighbors, self.k, budget.packing_seconds(self.entries)))
            self._report()
            if self.options.bound_only:
                self._model_fits()  # the search's labelling only serves the model
            budget.check_time()
            if not self._tiny() and _child.available() and budget.left() > BUILD_SECONDS_PER_ITEM * (n + self.entries):
                child = _child.Child(_CHILD_PRELOAD)  # starts now: its imports overlap the search
            model = Model(self.neighbors, self.k)
            start = starting_labelling(
                self.neighbors, self.k, model.capped, budget.left(), self.start, self.options.bound_only, self._hold
            )
            self._offer(start.labels)
            if start.interrupted:  # Ctrl-C inside the search, which returns its best so far
                raise KeyboardInterrupt
            self._report()
            self._model_fits()
            self._phase(child)
        except KeyboardInterrupt:
            self.stop = True
        except OutOfTime:
            if not budget.expired():
                self.reason = "bound settled"
        finally:
            if child is not None:
                child.close()
        interrupted = self.stop
        if not self.best and self.held:  # Ctrl-C inside the starting search
            self._offer(self.held)
        if not self.best:  # Ctrl-C before any labelling: every vertex guarded is always certified
            self.best = [1] * n
        bound = min(self.bound, sum(self.best))
        if interrupted:
            self.reason = "Ctrl-C"
        elif bound >= sum(self.best):
            self.reason = "proven optimal"
        return self._result(self.best, bound, interrupted)

    def _model_fits(self) -> None:
        """Give up on HiGHS (OutOfTime) when building its model cannot fit the time left."""
        self.budget.model_fits(self.n, self.entries)

    def _tiny(self) -> bool:
        return self.n + self.entries <= IN_PROCESS_ITEMS

    def _phase(self, child: Optional["_child.Child"]) -> None:
        """The HiGHS phase: in ``child`` when given (ended at once on Ctrl-C or at the deadline), else here."""
        seconds = self.budget.left()
        # Stages that do not poll hold up a stop only in this process, and
        # only on graphs that are not tiny.
        options = self.options._replace(stoppable=child is not None or self._tiny())
        task = Task(self.neighbors, self.k, self.best, self.bound, seconds, options)
        run = child.run if child is not None else _child.run_here
        outcome = run(run_phase, (task,), on_event=self._event, seconds=seconds)
        # The phase takes any stop request as Ctrl-C; its host knows whether the deadline asked.
        if outcome.stopped == "time limit" and self.reason == "Ctrl-C":
            self.reason = "time limit"
        self.stop = self.stop or outcome.stopped == "Ctrl-C" or self.reason == "Ctrl-C"
        # The bound of the HiGHS run it was in holds as well as a finished one's.
        self.bound = max(self.bound, self.live_bound)

    def _event(self, event: PhaseEvent) -> None:
        if isinstance(event, Incumbent):
            self._offer(event.labels)
        elif isinstance(event, Bound):
            self.bound = max(self.bound, event.value)
        elif isinstance(event, LiveBound):
            self.live_bound = max(self.live_bound, event.live_bound)
        elif isinstance(event, Finished):
            self.rows_added = event.rows_added
            self.reason = event.stop_reason
        self._report()

    def _result(self, labels: List[int], bound: int, interrupted: bool) -> ExactResult:
        weight = sum(labels)
        return ExactResult(
            labels=list(labels),
            weight=weight,
            lower_bound=bound,
            proven=bound >= weight,
            gap=(weight - bound) / weight if weight else 0.0,
            time=time.monotonic() - self.clock,
            rows_added=self.rows_added,
            interrupted=interrupted,
            trajectory=list(self.trajectory),
            stop_reason=_REASONS[self.reason],
            k=self.k,
            nodes=None if self.nodes is None else list(self.nodes),
        )

    def _report(self) -> None:
        """Tell ``progress`` the best weight and bound, at once when either changed."""
        if self.progress is None:
            return
        now = time.monotonic()
        weight = sum(self.best) if self.best else None
        bound = max(self.bound, self.live_bound)
        if weight is not None:
            bound = min(bound, weight)
        changed = (weight, bound) != self.reported
        if changed or now - self.reported_at >= _PROGRESS_EVERY:
            self.reported = (weight, bound)
            self.reported_at = now
            self.progress(Progress(now - self.clock, 0, weight, changed, bound))

    def _hold(self, labels: List[int]) -> None:
        if not self.held or sum(labels) < sum(self.held):
            self.held = list(labels)

    def _offer(self, labels: List[int]) -> None:
        if not self.best or sum(labels) < sum(self.best):
            self.best = list(labels)
            self.trajectory.append((time.monotonic() - self.clock, sum(labels)))
