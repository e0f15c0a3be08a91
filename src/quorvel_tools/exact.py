"""Lightest labellings proven optimal, and lower bounds, from a mixed-integer model.

The model (solved by HiGHS) has one binary x(u, j) = [f(u) >= j] per vertex u
and level j = 1 .. cap(u), with x(u, j+1) <= x(u, j), so f(u) = sum_j x(u, j)
and the weight is the sum of all of them (for k = 1 the x(u, 1) may stay
continuous, see _Solver._kinds).  A label above 1 + min(k, d(u)),
d(u) being the number of other vertices whose lists name u, never helps: u
cannot send more units than that in one attack.  So cap(u) = 1 + min(k, d(u))
loses no optimum.

For a set S of at most k vertices, u can send at most
min(f(u) - 1, d_S(u)) units into S, d_S(u) counting the vertices of S other
than u whose lists name u; that is sum_{j=2}^{d_S(u)+1} x(u, j).  The row of S,

    sum_{v in S} x(v, 1) + sum_u sum_{j=2}^{min(d_S(u), cap(u)-1)+1} x(u, j) >= |S|,

holds for every labelling that defends every attack of k vertices: the
unguarded part Z of S lies in some attack, where Hall's condition gives
sum_u min(f(u) - 1, d_Z(u)) >= |Z|, and each guarded vertex of S adds 1 on
the left.  Conversely, when some attack is lost, Hall's condition fails for a
set S of its unguarded vertices and the row of S fails.  So the rows of all
sets of at most k vertices describe defence exactly.  A set whose vertices
split into parts sharing no defender has the sum of the parts' rows, so only
sets joined through common defenders matter.

For k >= 2 each vertex v also has a continuous column supply(v) equal to the
sum of x(u, 2) over v's defenders, and a row of S is written as
sum_{v in S} (x(v, 1) + supply(v)) plus, for each u defending d_S(u) >= 2
vertices of S, the levels 3 .. min(d_S(u), cap(u) - 1) + 1 minus
(d_S(u) - 1) x(u, 2).  The same rows, but a few nonzeros each instead of about
the size of S's neighbourhood, so the LP solves faster and HiGHS explores more
nodes on dense graphs.

For k <= 3 on sparse graphs of up to about fifty vertices the joined sets
number at most about a hundred per vertex, and all of them go into the model
(see _Solver._initial_sets): one HiGHS run then settles the optimum.  More
rows than that slow every node more than the saved rounds are worth
(bench/bench_exact.py measures it).  Otherwise
the rows are added lazily: the model starts with every single vertex, the
pairs with a common defender and, where they are few, the triples joined
through common defenders, and each labelling HiGHS finds is checked with the
exact certificate.  A lost attack yields a violating set, whose row cuts the
labelling off; guarding that set's vertices (label 1, which changes no
capacity) and asking again yields further, disjoint ones.  Every bound HiGHS
proves for a model with a subset of the rows is a lower bound for the full
problem, and the loop ends when the model's optimum is certified, or when
the best certified labelling meets the bound.

HiGHS offers no way to add rows during one run (its lazy-constraint callback
never fires), so each round is a run of its own, warm-started from the best
certified labelling.  Stopping a run at its first uncertified labelling
instead of letting it finish was measured too (bench/bench_exact.py --mode
abort): it gave weaker bounds and more rounds.  Rounds cost most where many
uncertified labellings share the optimum's weight (random graphs, k = 3: up
to fifteen rounds each re-proving the same bound), which is why the whole
family goes in whenever it is small enough.

Every run first takes the packing bound of quorvel_tools.packing_bound
(near-linear, a dual solution of the relaxation), so that a run stopped at
any point reports at least that.  Building the model is Python over every
vertex, list entry and set of its first rows: when the estimated cost of
building it, or of one of its stages, exceeds the time left (a million
vertices), the model is given up and the packing bound is the answer.
Before the first round the relaxation is solved on its own, so that a run
stopped early still reports its bound, and the certified search runs for a
fixed number of steps to give HiGHS a light labelling to prune with.  The
bound proven so far is a row of the model (the weight is at least it), so
that a later round does not prove it again.

HiGHS runs in a thread of its own; its simplex, interior-point and
branch-and-bound interrupt callbacks ask every few iterations whether Ctrl-C
came or the time is up, so a long LP stops where it is.
"""

import math
import threading
import time
from itertools import chain, combinations
from typing import Any, Callable, Dict, FrozenSet, Iterable, List, NamedTuple, Optional, Sequence, Set, Tuple

from quorvel_tools.certificate import certify, repair, tighten
from quorvel_tools.certified import certified_search
from quorvel_tools.formats import NamedGraph
from quorvel_tools.graphs import GraphInput, LabelsInput, check_attack_size, graph_and_labels, to_adjacency_lists
from quorvel_tools.packing_bound import packing_bound
from quorvel_tools.stop import IterationLimit, StopRule, TimeLimit

__all__ = ["ExactProgress", "ExactResult", "exact", "lower_bound"]

# Objective values are whole numbers, so a dual bound within this of an
# integer counts as that integer (HiGHS works to a feasibility tolerance).
_EPS = 1e-6
# Violating sets taken from one labelling before it is given up on.
_SETS_PER_LABELLING = 64
# Starting rows: pairs while at most this many, triples while at most this
# many per vertex.
_PAIR_BUDGET = 50_000
_TRIPLES_PER_VERTEX = 8
# Triples around one common defender: while at most this many per vertex
# (their rows are short with the supply columns; more, as around the hubs
# of les-miserables, keep HiGHS at the root for long).
_HUB_TRIPLES_PER_VERTEX = 64
# The certified search's steps per vertex for the starting labelling, and the
# share of a time limit it may take.
_SEARCH_STEPS_PER_VERTEX = 1000
_SEARCH_SHARE = 0.1
# Joined sets written into the model up front while at most this many per
# vertex, and this many in all (listing them stops there, so the check stays
# cheap on large graphs).
_FAMILY_BUDGET = 150
_FAMILY_CAP = 10_000
# Rough costs on one core, to decide whether a stage fits the time left:
# turning a Python list entry into a native one, and building the model per
# vertex and list entry (about the same for k = 1, 2 and 3).
_CONVERT_SECONDS_PER_ENTRY = 6e-8
_BUILD_SECONDS_PER_ITEM = 5e-6
# ... and per set of the initial family: listing and ordering a triple, and
# writing a set's row (the 1,000 x 1,000 grid at k = 3: 4 million triples
# listed and ordered in 11 s, 5 million rows written in 54 s).
_TRIPLE_SECONDS = 3e-6
_ROW_SECONDS = 1.1e-5
# The packing bound's least time: on small graphs it always finishes.
_PACKING_GRACE = 0.5
# What a branching round may cost before it answers an interrupt, as a
# multiple of the relaxation's time by interior point (1,000-vertex geometric
# graph, k = 2: 1.9 s by interior point; inside the round 19 s of dual
# simplex and 20 s of cuts before it stopped; k = 3 on a faster machine: 1.6
# s, then 17 s of dual simplex and 43 s of cuts, 61 s in all, 7 s past a 60 s
# limit with 25 here).
_ROUND_COST = 40.0
# Seconds between progress reports while nothing improves.
_PROGRESS_EVERY = 0.2
# HiGHS settings measured with bench/bench_exact.py.  With few columns strong
# branching costs more than the nodes it saves.
_OPTIONS: Dict[str, Any] = {"mip_pscost_minreliable": 0}
# For k >= 2 HiGHS's own heuristics (sub-searches that took most of the root's
# time on dense graphs) are off; for k = 1 they find far better labellings
# than repairing the model's (177 against 185 on the 20x20 grid).
# A smaller cut pool: er-50-p0.2, k = 2 proven in 319 nodes and 38,183 LP
# iterations against 471 and 57,395 with the default 10,000.
_OPTIONS_K2: Dict[str, Any] = {
    "mip_pool_soft_limit": 500,
    "mip_heuristic_effort": 0.0,
    "mip_heuristic_run_rens": False,
    "mip_heuristic_run_rins": False,
    "mip_heuristic_run_feasibility_jump": False,
    "mip_heuristic_run_root_reduced_cost": False,
}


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


class ExactProgress(NamedTuple):
    """What the ``progress`` callback of :func:`exact` learns while it runs.

    Attributes
    ----------
    seconds : float
        Since the call began.
    weight : int or None
        Of the best certified labelling so far (None before the first).
    lower_bound : int
        The best bound proven so far.
    improved : bool
        True when the weight or the bound changed since the last report.
    """

    seconds: float
    weight: Optional[int]
    lower_bound: int
    improved: bool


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
    return _Solver(graph, k, time_limit, start, progress=progress).run()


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
    return _Solver(graph, k, time_limit, None, bound_only=True).run().lower_bound


def _highspy() -> Tuple[Any, Any]:
    # Imported on first use, so that a plain `import quorvel_tools` need not load numpy.
    import highspy
    import numpy

    return highspy, numpy


class _OutOfTime(Exception):
    """The time limit passed while the model was being built."""


class _Solver:
    def __init__(
        self,
        graph: GraphInput,
        k: int,
        time_limit: Optional[float],
        start: Optional[LabelsInput],
        abort_uncertified: bool = False,
        bound_only: bool = False,
        progress: Optional[Callable[[ExactProgress], None]] = None,
    ) -> None:
        self.abort_uncertified = abort_uncertified
        self.bound_only = bound_only
        self.progress = progress
        self.reported: Tuple[Optional[int], int] = (None, 0)  # (weight, bound) last reported
        self.reported_at = -math.inf
        self.live_bound = 0  # the dual bound of the HiGHS run in progress (written in its thread)
        self.trajectory: List[Tuple[float, int]] = []
        # Loaded in run(), where Ctrl-C during the (slow) first import is answered like any other.
        self.hs: Any = None
        self.np: Any = None
        self.abort = False
        self.rounds = 0
        if isinstance(k, bool) or not isinstance(k, int):
            raise TypeError("k must be an int, not {}".format(type(k).__name__))
        if time_limit is not None and not time_limit >= 0:
            raise ValueError("time_limit must be a non-negative number of seconds, not {!r}".format(time_limit))
        self.clock = time.monotonic()
        self.deadline = math.inf if time_limit is None else self.clock + time_limit
        neighbors, nodes = to_adjacency_lists(graph)
        if start is not None:
            start = graph_and_labels(NamedGraph(neighbors, nodes), start).labels
        self.neighbors = neighbors
        self.n = n = len(neighbors)
        check_attack_size(k, n)
        self.k = k
        self.start = None if start is None else [int(x) for x in start]
        if self.start is not None and len(self.start) != n:
            raise ValueError("start has {} labels for a graph of {} vertices".format(len(self.start), n))
        self.entries = sum(map(len, neighbors))
        # Filled on first use (see _structure): a bound-only call on a graph
        # too large for the model never needs them.
        self._defenders: Optional[List[List[int]]] = None
        self._cap: Optional[List[int]] = None
        self._first_column: Optional[List[int]] = None
        self._dependant_arrays: Any = None
        self.rows: Set[FrozenSet[int]] = set()
        self.initial_rows = 0
        self.stop = False  # set on Ctrl-C; HiGHS polls it
        self.best: List[int] = []
        self.bound = 0
        self.found: List[List[int]] = []  # labellings HiGHS reported during one run
        self.objective_row = -1

    # -- the graph as the model sees it ----------------------------------------

    @property
    def defenders(self) -> List[List[int]]:
        """defenders[v]: the vertices other than v on v's list, ascending, a repeat once."""
        if self._defenders is None:
            import numpy

            owners, items = self._structure()
            cuts = numpy.searchsorted(owners, numpy.arange(1, self.n))
            self._defenders = [part.tolist() for part in numpy.split(items, cuts)]
        return self._defenders

    @property
    def cap(self) -> List[int]:
        """cap[u] = 1 + min(k, d(u)): the highest label of u worth having."""
        if self._cap is None:
            self._structure()
        assert self._cap is not None
        return self._cap

    @property
    def first_column(self) -> List[int]:
        """first_column[u]: the column of x(u, 1); first_column[n] is the number of level columns."""
        if self._first_column is None:
            self._structure()
        assert self._first_column is not None
        return self._first_column

    def _structure(self) -> Tuple[Any, Any]:
        """(v, u) for every defender u of v, sorted, as two arrays; sets cap and first_column.

        Whole-array steps (no Python call per list entry), so that a graph of
        millions of entries takes a second or two.
        """
        if self._dependant_arrays is None:
            import numpy

            n = self.n
            lengths = numpy.fromiter(map(len, self.neighbors), dtype=numpy.int64, count=n)
            flat = numpy.fromiter(chain.from_iterable(self.neighbors), dtype=numpy.int64, count=self.entries)
            owners = numpy.repeat(numpy.arange(n, dtype=numpy.int64), lengths)
            keep = flat != owners
            key = owners[keep] * n + flat[keep]
            if len(key) > 1 and not bool((key[1:] > key[:-1]).all()):  # lists unsorted or with repeats
                key = numpy.unique(key)
            owners, items = key // n, key % n
            cap = 1 + numpy.minimum(self.k, numpy.bincount(items, minlength=n))
            self._cap = cap.tolist()
            self._first_column = [0] + numpy.cumsum(cap).tolist()
            self._dependant_arrays = (owners, items)
        result: Tuple[Any, Any] = self._dependant_arrays
        return result

    # -- driver ---------------------------------------------------------------

    def run(self) -> ExactResult:
        n = self.n
        self.bound = 1  # some vertex of an attack must be guarded or defended
        try:
            self.bound = packing_bound(self.neighbors, self.k, self._packing_seconds())
            self._report()
            if self.bound_only:
                self._check_model_fits()  # the search's labelling only serves the model
            self._check_time()
            self._offer(self._starting_labelling())
            if self.stop:  # Ctrl-C inside the search, which returns its best so far
                raise KeyboardInterrupt
            self._report()
            self._check_model_fits()
            self.hs, self.np = _highspy()
            building = time.monotonic()
            self._build()
            began = time.monotonic()
            # Interior point factorizes the model at every step, so the
            # relaxation takes longer than building it: with less time left
            # it cannot finish, and HiGHS would answer its limit only after a
            # step of seconds (a 1,000 x 1,000 grid: built in 18 s, 2 s late).
            if began + (began - building) > self.deadline:
                raise _OutOfTime
            self._root_bound()
            self._report()
            # A round re-solves the relaxation by the dual simplex and cuts
            # before it branches, and HiGHS does not answer the interrupt
            # inside every stage of that: a round starts only with that much
            # time left.
            relaxation = _ROUND_COST * (time.monotonic() - began)
            while (self.bound < sum(self.best) and not self.stop
                   and time.monotonic() + relaxation < self.deadline):
                more = self._round()
                self._report()
                if not more:
                    break
        except KeyboardInterrupt:
            self.stop = True
        except _OutOfTime:
            pass
        interrupted = self.stop
        if not self.best:  # Ctrl-C before any labelling: every vertex guarded is always certified
            self.best = [1] * n
        return self._result(self.best, min(self.bound, sum(self.best)), interrupted)

    def _result(self, labels: List[int], bound: int, interrupted: bool) -> ExactResult:
        weight = sum(labels)
        return ExactResult(
            labels=list(labels),
            weight=weight,
            lower_bound=bound,
            proven=bound >= weight,
            gap=(weight - bound) / weight if weight else 0.0,
            time=time.monotonic() - self.clock,
            rows_added=len(self.rows) - self.initial_rows,
            interrupted=interrupted,
            trajectory=list(self.trajectory),
        )

    def _report(self, force: bool = False) -> None:
        """Tell ``progress`` the best weight and bound, at once when either changed."""
        if self.progress is None:
            return
        now = time.monotonic()
        weight = sum(self.best) if self.best else None
        bound = max(self.bound, self.live_bound)
        if weight is not None:
            bound = min(bound, weight)
        changed = (weight, bound) != self.reported
        if changed or force or now - self.reported_at >= _PROGRESS_EVERY:
            self.reported = (weight, bound)
            self.reported_at = now
            self.progress(ExactProgress(now - self.clock, weight, bound, changed))

    def _search_stop(self, seconds: float) -> StopRule:
        steps = IterationLimit(_SEARCH_STEPS_PER_VERTEX * self.n)
        return steps | TimeLimit(max(_SEARCH_SHARE * seconds, 0.0)) if math.isfinite(seconds) else steps

    def _starting_labelling(self) -> List[int]:
        seconds = self.deadline - time.monotonic()
        if self.bound_only:
            # The search's own first labelling is certified and near-linear;
            # repair and tighten would spend the bound's time on large graphs.
            run = certified_search(self.neighbors, self.k, seed=0, stop=self._search_stop(seconds))
            self.stop = self.stop or run.interrupted
            return self._capped(run.labels)
        labels = [0] * self.n if self.start is None else [max(x, 0) for x in self.start]
        labels = self._capped(labels)
        if not certify(self.neighbors, labels, self.k).defended:
            labels = repair(self.neighbors, labels, self.k)
        labels = self._capped(tighten(self.neighbors, self._capped(labels), self.k))
        # A light labelling first lets HiGHS prune from the start.  A fixed
        # number of steps keeps the result the same on any machine, unless a
        # short time limit cuts the search.
        run = certified_search(self.neighbors, self.k, seed=0, start=labels, stop=self._search_stop(seconds))
        if run.interrupted:
            self.stop = True
        searched = self._capped(run.labels)
        return searched if sum(searched) < sum(labels) else labels

    def _capped(self, labels: Sequence[int]) -> List[int]:
        return [min(x, c) for x, c in zip(labels, self.cap)]

    def _round(self) -> bool:
        """Solve the current model once and learn from it; False when nothing is left to learn."""
        self.found = []
        self.abort = False
        self.rounds += 1
        self._solve(self.deadline - time.monotonic())
        status = self.highs.getModelStatus()
        info = self.highs.getInfo()
        dual = float(info.mip_dual_bound)
        if math.isfinite(dual):
            self.bound = max(self.bound, math.ceil(dual - _EPS))
        if status == self.hs.HighsModelStatus.kOptimal:
            self.found.append(self._labels(self.highs.getSolution().col_value))
        elif status in self._failures():  # the all-ones labelling is always feasible
            raise RuntimeError("HiGHS stopped with status {}".format(self.highs.modelStatusToString(status)))
        if status != self.hs.HighsModelStatus.kOptimal and (self.stop or time.monotonic() >= self.deadline):
            # Ending: keep the lightest certified labelling HiGHS found, and
            # spend no time on rows, repairs or tightening.
            for labels in sorted(self.found, key=sum):
                if sum(labels) >= sum(self.best):
                    break
                if certify(self.neighbors, labels, self.k).defended:
                    self._offer(labels)
                    break
            return False
        final = self.found[-1] if status == self.hs.HighsModelStatus.kOptimal else None
        new_rows: List[FrozenSet[int]] = []
        seen: Set[Tuple[int, ...]] = set()
        for labels in self.found:
            if tuple(labels) in seen:
                continue
            seen.add(tuple(labels))
            sets = self._violating_sets(labels)
            if not sets:
                self._offer(labels)
                if labels == final:
                    self.bound = max(self.bound, sum(labels))  # the relaxation's optimum is certified
                continue
            new_rows.extend(s for s in sets if s not in self.rows)
            self._offer(self._capped(tighten(self.neighbors, repair(self.neighbors, labels, self.k), self.k)))
        self._add_rows(new_rows)
        if status == self.hs.HighsModelStatus.kOptimal and not new_rows and self.bound < sum(self.best):
            raise RuntimeError("the model's optimum is neither certified nor cut off")
        return status == self.hs.HighsModelStatus.kOptimal or bool(new_rows)

    def _packing_seconds(self) -> float:
        """The packing bound's share: what is left, less turning the lists into native ones.

        A small graph always gets its whole packing bound (the bound of a
        time-limited call is never below it); a large one stops at its best
        pass when the time is up.
        """
        left = self.deadline - time.monotonic() - _CONVERT_SECONDS_PER_ENTRY * self.entries
        return max(left, _PACKING_GRACE) if math.isfinite(left) else math.inf

    def _check_model_fits(self) -> None:
        """Give up on HiGHS when the time left cannot pay for building its model.

        Building it is Python over every vertex and list entry; when that
        alone would outlast the time limit the bound so far is the answer.
        """
        self._check_fits(_BUILD_SECONDS_PER_ITEM * (self.n + self.entries))

    def _check_fits(self, seconds: float) -> None:
        """Give up on the model when a stage of ``seconds`` cannot end within the time limit."""
        self._check_time()
        if time.monotonic() + seconds >= self.deadline:
            raise _OutOfTime

    def _check_time(self) -> None:
        # Between the stages of building the model: on large graphs it may
        # not fit the time left, and the bound so far is then the answer.
        if time.monotonic() >= self.deadline:
            raise _OutOfTime

    def _failures(self) -> Tuple[Any, ...]:
        m = self.hs.HighsModelStatus
        return (m.kLoadError, m.kModelError, m.kPresolveError, m.kSolveError, m.kPostsolveError, m.kInfeasible,
                m.kUnboundedOrInfeasible, m.kUnbounded, m.kMemoryLimit)

    def _offer(self, labels: List[int]) -> None:
        if not self.best or sum(labels) < sum(self.best):
            self.best = labels
            self.trajectory.append((time.monotonic() - self.clock, sum(labels)))

    def _violating_sets(self, labels: List[int]) -> List[FrozenSet[int]]:
        # Raising an unguarded vertex to 1 changes no vertex's capacity, so the
        # sets found after guarding earlier ones still violate Hall's condition
        # for ``labels`` itself.
        guarded = list(labels)
        sets: List[FrozenSet[int]] = []
        while len(sets) < _SETS_PER_LABELLING:
            certificate = certify(self.neighbors, guarded, self.k)
            if certificate.defended:
                break
            violating = certificate.violating_set
            if not violating:
                raise RuntimeError("the certificate lost an attack without naming a violating set")
            sets.append(frozenset(violating))
            for v in violating:
                guarded[v] = 1
        return sets

    # -- model ----------------------------------------------------------------

    def _column(self, u: int, level: int) -> int:
        return self.first_column[u] + level - 1

    def _levels(self, labels: Sequence[int]) -> List[float]:
        return [1.0 if level <= label else 0.0 for u, label in enumerate(labels) for level in range(1, self.cap[u] + 1)]

    def _labels(self, values: Iterable[float]) -> List[int]:
        # Up, not to the nearest: a continuous x(v, 1) a solver leaves above
        # its cheapest value must not drop a unit.
        x = [math.ceil(v - _EPS) for v in list(values)[: self.first_column[-1]]]
        return [sum(x[self.first_column[u] : self.first_column[u + 1]]) for u in range(self.n)]

    def _build(self) -> None:
        self._check_time()
        h = self.hs.Highs()
        h.setOptionValue("output_flag", False)
        h.setOptionValue("mip_rel_gap", 0.0)
        h.setOptionValue("mip_abs_gap", 1.0 - 1e-4)  # whole-number objective
        for option, setting in {**_OPTIONS, **(_OPTIONS_K2 if self.k >= 2 else {})}.items():
            h.setOptionValue(option, setting)
        n = self.n
        columns = self.first_column[-1]
        ones = self.np.ones(columns)
        h.addCols(
            columns, ones, self.np.zeros(columns), ones, 0,
            self.np.zeros(columns, dtype=self.np.int32), self.np.zeros(0, dtype=self.np.int32), self.np.zeros(0),
        )
        h.changeColsIntegrality(columns, self.np.arange(columns, dtype=self.np.int32), self._kinds())
        # x(u, j+1) <= x(u, j)
        chains = [(self._column(u, j + 1), self._column(u, j)) for u in range(n) for j in range(1, self.cap[u])]
        if chains:
            m = len(chains)
            h.addRows(
                m, self.np.full(m, -self.hs.kHighsInf), self.np.zeros(m), 2 * m,
                self.np.arange(0, 2 * m, 2, dtype=self.np.int32),
                self.np.array([c for pair in chains for c in pair], dtype=self.np.int32),
                self.np.tile(self.np.array([1.0, -1.0]), m),
            )
        self._check_time()
        if self.k >= 2:
            # supply(v) = sum of x(u, 2) over v's defenders, continuous: every
            # row of a set S holds sum_{v in S} supply(v), which keeps rows
            # short on dense graphs (the LP is much faster, the bound the same).
            h.addCols(
                n, self.np.zeros(n), self.np.zeros(n), self.np.full(n, self.hs.kHighsInf), 0,
                self.np.zeros(n, dtype=self.np.int32), self.np.zeros(0, dtype=self.np.int32), self.np.zeros(0),
            )
            starts: List[int] = []
            index: List[int] = []
            value: List[float] = []
            for v in range(n):
                if not v & 4095:
                    self._check_time()
                starts.append(len(index))
                index.append(columns + v)
                value.append(1.0)
                for u in self.defenders[v]:
                    index.append(self._column(u, 2))
                    value.append(-1.0)
            h.addRows(
                n, self.np.zeros(n), self.np.zeros(n), len(index), self.np.array(starts, dtype=self.np.int32),
                self.np.array(index, dtype=self.np.int32), self.np.array(value),
            )
        self.highs = h
        # Every long stretch inside HiGHS (simplex, interior point, branch and
        # bound) asks _poll whether to stop: Ctrl-C and the time limit are
        # answered within one iteration, not at the end of a solve.
        h.cbSimplexInterrupt += self._poll
        h.cbIpmInterrupt += self._poll
        h.cbMipInterrupt += self._poll_mip
        h.cbMipSolution += self._collect
        sets = self._initial_sets()
        self._check_fits(_ROW_SECONDS * len(sets))
        self._add_rows(sets)
        self.initial_rows = len(self.rows)

    def _initial_sets(self) -> List[FrozenSet[int]]:
        """Every joined set when they are few, else the ones most likely to be needed.

        The joined sets of at most k vertices describe defence exactly, so
        with all of them in the model one HiGHS run settles the optimum; the
        rounds of re-solves, each finding another uncertified labelling of
        the same weight, were what held k = 3 back on random graphs.
        """
        family = self._joined_sets(min(_FAMILY_BUDGET * self.n, _FAMILY_CAP))
        return family if family is not None else self._some_sets()

    def _near(self) -> List[Set[int]]:
        """near[v]: the other vertices sharing a defender with v."""
        near: List[Set[int]] = [set() for _ in range(self.n)]
        for count, group in enumerate(self._dependants()):
            if not count & 4095:
                self._check_time()
            for v in group:
                near[v].update(group)
        for v in range(self.n):
            near[v].discard(v)
        return near

    def _dependants(self) -> List[List[int]]:
        self._check_time()
        dependants: List[List[int]] = [[] for _ in range(self.n)]
        for v, row in enumerate(self.defenders):
            for u in row:
                dependants[u].append(v)
        return dependants

    def _joined_sets(self, budget: int) -> Optional[List[FrozenSet[int]]]:
        """All sets of at most k vertices joined through common defenders, or None past ``budget``.

        Each set is grown from its least vertex, only through vertices above
        it that are not next to the set grown so far (so each set comes out
        once).
        """
        near = [sorted(s) for s in self._near()]
        size = min(self.k, self.n)
        found: List[FrozenSet[int]] = []
        # stack of (members, the vertices next to them, the candidates to add)
        for root in range(self.n):
            if not root & 4095:
                self._check_time()
            stack: List[Tuple[Tuple[int, ...], FrozenSet[int], List[int]]] = [
                ((root,), frozenset(near[root]) | {root}, [w for w in near[root] if w > root])
            ]
            while stack:
                members, seen, extension = stack.pop()
                found.append(frozenset(members))
                if len(found) > budget:
                    return None
                if len(members) == size:
                    continue
                extension = list(extension)
                while extension:
                    w = extension.pop()
                    fresh = [u for u in near[w] if u > root and u not in seen]
                    stack.append((members + (w,), seen.union(fresh), extension + fresh))
        return found

    def _some_sets(self) -> List[FrozenSet[int]]:
        """Single vertices, and the pairs and triples most likely to be needed.

        For k = 2 the pairs with a common defender complete the family; for
        k = 3 so do the triples joined through common defenders.  Pairs go in
        unless a hub makes them too many.  Triples cost more than they save
        when they are many (dense graphs, hubs): the joined ones go in while
        they number at most a few per vertex (paths, cycles, small grids), else
        those around one common defender while at most a few dozen per
        vertex (measured on random graphs of 35 and 50 vertices), else none.
        """
        n = self.n
        sets: List[FrozenSet[int]] = [frozenset((v,)) for v in range(n)]
        dependants = self._dependants()
        if self.k >= 2 and sum(math.comb(len(group), 2) for group in dependants) <= _PAIR_BUDGET:
            pairs = {frozenset(c) for group in dependants for c in combinations(group, 2)}
            sets.extend(sorted(pairs, key=sorted))
        if self.k >= 3:
            limit = _TRIPLES_PER_VERTEX * n
            near = self._near()
            # Triples as ascending tuples: they sort as the sets' sorted
            # members do, at half the cost of sorting the sets themselves.
            triples: Set[Tuple[int, ...]] = set()
            # A joined triple has at most three vertices joining the other two.
            listed = sum(math.comb(len(s), 2) for s in near)
            if listed <= 3 * limit:
                self._check_fits(_TRIPLE_SECONDS * listed)
                for v in range(n):
                    if not v & 4095:
                        self._check_time()
                    for a, b in combinations(sorted(near[v]), 2):  # v joins a and b
                        triples.add(tuple(sorted((v, a, b))))
            if not triples or len(triples) > limit:
                triples = set()
                listed = sum(math.comb(len(group), 3) for group in dependants)
                if listed <= _HUB_TRIPLES_PER_VERTEX * n:
                    self._check_fits(_TRIPLE_SECONDS * listed)
                    for count, group in enumerate(dependants):  # ascending: so are its combinations
                        if not count & 4095:
                            self._check_time()
                        triples.update(combinations(group, 3))
            sets.extend(frozenset(t) for t in sorted(triples))
        return sets

    def _row(self, members: FrozenSet[int]) -> Dict[int, float]:
        coefficients: Dict[int, float] = {}
        into: Dict[int, int] = {}
        for v in members:
            coefficients[self._column(v, 1)] = 1.0
            for u in self.defenders[v]:
                into[u] = into.get(u, 0) + 1
        if self.k < 2:
            for u in into:
                coefficients[self._column(u, 2)] = coefficients.get(self._column(u, 2), 0.0) + 1.0
            return coefficients
        # sum_{v in S} supply(v) counts x(u, 2) d_S(u) times: take back the
        # surplus and add the levels 3 .. min(d_S(u), cap(u) - 1) + 1.
        for v in members:
            coefficients[self.first_column[-1] + v] = 1.0
        for u, d in into.items():
            if d >= 2:
                c = self._column(u, 2)
                coefficients[c] = coefficients.get(c, 0.0) - (d - 1)
                for level in range(3, min(d, self.cap[u] - 1) + 2):
                    c = self._column(u, level)
                    coefficients[c] = coefficients.get(c, 0.0) + 1.0
        return {c: a for c, a in coefficients.items() if a != 0.0}

    def _add_rows(self, sets: Iterable[FrozenSet[int]]) -> None:
        lower: List[float] = []
        starts: List[int] = []
        index: List[int] = []
        value: List[float] = []
        for count, members in enumerate(sets):
            if not count & 4095:
                self._check_time()
            if members in self.rows:
                continue
            self.rows.add(members)
            row = self._row(members)
            starts.append(len(index))
            lower.append(float(len(members)))
            for c in sorted(row):
                index.append(c)
                value.append(row[c])
        if lower:
            m = len(lower)
            self.highs.addRows(
                m, self.np.array(lower), self.np.full(m, self.hs.kHighsInf), len(index),
                self.np.array(starts, dtype=self.np.int32), self.np.array(index, dtype=self.np.int32),
                self.np.array(value),
            )

    # -- one HiGHS run ---------------------------------------------------------

    def _kinds(self) -> Any:
        """Every column integer, except x(u, 1) for k = 1.

        With k = 1 each row holds a single x(v, 1), so once the higher levels
        are whole numbers the cheapest x(v, 1) is 0 or 1 anyway; leaving those
        columns continuous halves what HiGHS branches on (the 20x20 grid
        proven in 213 s against 260 s, the 16x16 grid in 45 s against 58 s).
        """
        kind = self.hs.HighsVarType
        kinds = self.np.full(self.first_column[-1], int(kind.kInteger), dtype=self.np.uint8)
        if self.k == 1:
            kinds[self.np.array(self.first_column[:-1], dtype=self.np.int64)] = int(kind.kContinuous)
        return kinds

    def _root_bound(self) -> None:
        """Take the bound of the relaxation first: a run stopped before its first round ends still has it."""
        h = self.highs
        columns = self.first_column[-1]
        every = self.np.arange(columns, dtype=self.np.int32)
        kind = self.hs.HighsVarType
        h.changeColsIntegrality(columns, every, self.np.full(columns, int(kind.kContinuous), dtype=self.np.uint8))
        # Interior point, then crossover to an optimal basis: on these models
        # the dual simplex takes many thousands of degenerate pivots (a
        # 1,000-vertex geometric graph, k = 2: 19 s against 2.3 s).
        h.setOptionValue("solver", "ipm")
        try:
            self._run(self.deadline - time.monotonic())
            if h.getModelStatus() == self.hs.HighsModelStatus.kOptimal:
                value = float(h.getInfo().objective_function_value)
                self.bound = max(self.bound, math.ceil(value - _EPS))
        finally:
            h.setOptionValue("solver", "choose")
            h.changeColsIntegrality(columns, every, self._kinds())

    def _solve(self, seconds: float) -> None:
        h = self.highs
        # The bound proven so far as a row: a later round need not prove it
        # again (er-35-p0.2, k = 3: the second round took 125 nodes instead of 429).
        if self.objective_row < 0:
            columns = self.first_column[-1]
            h.addRow(float(self.bound), self.hs.kHighsInf, columns, self.np.arange(columns, dtype=self.np.int32),
                     self.np.ones(columns))
            self.objective_row = h.getNumRow() - 1
        else:
            h.changeRowBounds(self.objective_row, float(self.bound), self.hs.kHighsInf)
        solution = self.hs.HighsSolution()
        solution.col_value = self._levels(self.best)
        if self.k >= 2:
            solution.col_value += [float(sum(self.best[u] >= 2 for u in row)) for row in self.defenders]
        solution.value_valid = True
        h.setSolution(solution)
        self._run(seconds)

    def _run(self, seconds: float) -> None:
        h = self.highs
        h.setOptionValue("time_limit", max(seconds, 0.0) if math.isfinite(seconds) else self.hs.kHighsInf)
        # HiGHS runs in a thread so that Ctrl-C reaches this one, which asks it
        # to stop (see _poll) and waits: the model must not be left in use.
        worker = threading.Thread(target=h.run, daemon=True)
        failure: Optional[BaseException] = None
        try:
            worker.start()
        finally:
            while worker.is_alive():
                try:
                    worker.join(0.05)
                    if failure is None:
                        self._report()
                except KeyboardInterrupt:
                    self.stop = True
                except Exception as error:  # from progress: stop HiGHS first, then raise it
                    failure = error
                    self.stop = True
        if failure is not None:
            raise failure

    def _poll(self, event: Any) -> None:
        # The flag outlives the call inside HiGHS, so clear it as well as set it.
        event.interrupt(self.stop or self.abort or time.monotonic() >= self.deadline)

    def _poll_mip(self, event: Any) -> None:
        # Any bound of a model holding a subset of the rows bounds the full problem.
        dual = float(event.data_out.mip_dual_bound)
        if math.isfinite(dual) and dual - _EPS > self.live_bound:
            self.live_bound = math.ceil(dual - _EPS)
        self._poll(event)

    def _collect(self, event: Any) -> None:
        # In HiGHS's thread: a lighter labelling that is already certified
        # becomes the best at once, so the trajectory and progress see it
        # when it is found rather than at the end of the round.
        labels = self._labels(event.data_out.mip_solution)
        self.found.append(labels)
        lighter = not self.bound_only and bool(self.best) and sum(labels) < sum(self.best)
        if lighter or self.abort_uncertified:
            defended = certify(self.neighbors, labels, self.k).defended
            if lighter and defended:
                self._offer(labels)
            if self.abort_uncertified and not defended:
                self.abort = True
