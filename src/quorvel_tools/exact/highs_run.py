"""The HiGHS phase of the exact solver: the model built, its relaxation, then rounds of branch and bound.

:func:`run_phase` takes plain values (a :class:`Task`: adjacency lists, k,
a certified starting labelling, the bound so far, the seconds left) and tells its caller
what it learns only through ``report(event)``, with the small events below;
it asks ``should_stop()`` whenever it looks at the clock.  It needs neither
signals nor the main thread, so a caller may run it in a process of its own.

HiGHS offers no way to add rows during one run (its lazy-constraint callback
never fires), so each round is a run of its own, warm-started from the best
certified labelling, with the weight held by a row between the bound proven
so far and the weight of that labelling.  The loop ends when the model's
optimum is certified, or when the best certified labelling meets the bound.  Before the first round the
relaxation is solved on its own, so that a run stopped early still has its
bound.

HiGHS runs in a thread of its own; its simplex, interior-point and
branch-and-bound interrupt callbacks ask every few iterations whether to
stop, so a long LP stops where it is, while the calling thread waits for it,
reports, and asks ``should_stop``.
"""

import math
import threading
import time
from typing import Any, Callable, FrozenSet, List, NamedTuple, Optional, Sequence, Set, Tuple, Union

from quorvel_tools.certificate import certify, repair, tighten
from quorvel_tools.exact import budget as _budget
from quorvel_tools.exact.budget import Budget, OutOfTime, Stopped
from quorvel_tools.exact.model import EPS, Model, highspy
from quorvel_tools.exact.pieces import PIECES_FROM, piece_lp, pieces, shares
from quorvel_tools.exact.separation import separate, violating_sets

__all__ = ["Bound", "Finished", "Incumbent", "PhaseEvent", "PhaseOptions", "Progress", "Task", "run_phase"]

# Seconds between progress events while nothing improves.
PROGRESS_EVERY = 0.2
# The relaxation is solved again after separation while its value rises by
# more than this share.
_RISE = 1e-7
# Rows added per separation: the most violated, this many or two per vertex.
_SEPARATED_LEAST = 200
_SEPARATED_PER_VERTEX = 2
# The relaxation's value less this share counts as its bound.
_LP_MARGIN = 1e-6


class Incumbent(NamedTuple):
    """A lighter labelling, certified to defend every attack."""

    labels: List[int]
    weight: int


class Bound(NamedTuple):
    """A higher proven lower bound."""

    value: int


class Progress(NamedTuple):
    """The bound of the HiGHS run in progress (at most the optimum), sent while nothing else changes."""

    live_bound: int


class Finished(NamedTuple):
    """The phase's end: why it stopped (as ``SolveResult.stop_reason`` says it) and what it did."""

    stop_reason: str
    rows_added: int
    rounds: int


PhaseEvent = Union[Incumbent, Bound, Progress, Finished]


class PhaseOptions(NamedTuple):
    """How the phase runs.

    Attributes
    ----------
    bound_only : bool
        Only the bound matters: HiGHS's labellings are not certified as they come.
    stoppable : bool
        The caller can end the phase at any moment (it runs in a child
        process): the relaxation and the rounds start whatever the time left,
        since a stage that does not poll no longer holds up a stop.
    """

    bound_only: bool = False
    stoppable: bool = False


class Task(NamedTuple):
    """What the phase works on.

    Attributes
    ----------
    neighbors : list of list of int
        Adjacency lists, already checked.
    k : int
        The attack size, already checked.
    start : sequence of int
        A labelling that defends every attack of ``k`` vertices, each label
        at most 1 + min(k, d(u)).
    bound : int
        A lower bound proven so far (at most the weight of ``start``).
    seconds : float or None
        Seconds left (None: no limit).
    options : PhaseOptions
    """

    neighbors: List[List[int]]
    k: int
    start: Sequence[int]
    bound: int
    seconds: Optional[float]
    options: PhaseOptions


def run_phase(task: Task, report: Callable[[PhaseEvent], None], should_stop: Callable[[], bool]) -> None:
    """Build the model and close the gap between ``task.start`` and ``task.bound`` within ``task.seconds``.

    Parameters
    ----------
    task : Task
    report : callable
        Called in the calling thread with each :data:`PhaseEvent`; the last
        is :class:`Finished`.  An exception from it stops HiGHS and propagates.
    should_stop : callable
        Asked often in the calling thread; True ends the phase with its best
        so far (reason "Ctrl-C").  A KeyboardInterrupt in the calling thread
        does the same.
    """
    _Phase(task, report, should_stop).run()


class _Phase:
    def __init__(self, task: Task, report: Callable[[PhaseEvent], None], should_stop: Callable[[], bool]) -> None:
        self.neighbors = task.neighbors
        self.k = task.k
        self.options = task.options
        self.report = report
        self.should_stop = should_stop
        self.stop = False  # set on a stop request; HiGHS polls it
        self.budget = Budget(task.seconds, self._stop_requested)
        self.model = Model(task.neighbors, task.k, self.budget)
        self.best = list(task.start)  # written by HiGHS's thread too (see _collect)
        self.bound = task.bound
        self.live_bound = 0  # the dual bound of the HiGHS run in progress (written in its thread)
        self.found: List[List[int]] = []  # labellings HiGHS reported during one run
        self.rounds = 0
        self.separated = 0  # rows added from the relaxation's solutions
        self.lp_seconds = 0.0  # the longest solve of the relaxation so far
        self.relaxed_rows = 0  # the model's rows when the relaxation was last solved
        self.sent: Tuple[int, int, int] = (sum(self.best), self.bound, 0)  # (weight, bound, live bound) last reported
        self.sent_at = time.monotonic()

    def _stop_requested(self) -> bool:
        self.stop = self.stop or bool(self.should_stop())
        return self.stop

    def run(self) -> None:
        reason = "time limit"
        try:
            reason = self._close_gap()
        except (OutOfTime, Stopped):
            reason = "Ctrl-C" if self.stop else "time limit"
        except KeyboardInterrupt:
            self.stop = True
            reason = "Ctrl-C"
        self._send(force=False)
        self.report(Finished(reason, self.model.rows_added if self.model.highs is not None else 0, self.rounds))

    def _close_gap(self) -> str:
        """Build, relax, branch; the reason it ended."""
        model = self.model
        if model.n >= PIECES_FROM:
            self._pieces_bound()
            return "bound settled"
        building = time.monotonic()
        h = model.build()
        # Every long stretch inside HiGHS (simplex, interior point, branch and
        # bound) asks _poll whether to stop: a stop and the time limit are
        # answered within one iteration, not at the end of a solve.
        h.cbSimplexInterrupt += self._poll
        h.cbIpmInterrupt += self._poll
        h.cbMipInterrupt += self._poll_mip
        h.cbMipSolution += self._collect
        began = time.monotonic()
        # Interior point factorizes the model at every step, so the
        # relaxation takes longer than building it: with less time left it
        # cannot finish, and HiGHS would answer its limit only after a step of
        # seconds (unless the caller can end the phase at once).
        if not self.options.stoppable and began + (began - building) > self.budget.deadline:
            raise OutOfTime
        self._root_bound()
        self._send()
        # A round re-solves the relaxation by the dual simplex and cuts before
        # it branches, and HiGHS does not answer the interrupt inside every
        # stage of that: a round starts only with that much time left, unless
        # the caller can end the phase at once.
        relaxation = _budget.ROUND_COST * self.lp_seconds
        while self.bound < sum(self.best):
            if self._stop_requested():
                return "Ctrl-C"
            late = time.monotonic() + (0.0 if self.options.stoppable else relaxation)
            if late >= self.budget.deadline:
                # No round would answer in time: the bound stays as it is.
                return "time limit" if self.budget.expired() else "bound settled"
            more = self._round()
            self._send()
            if not more:
                break
        if self.stop:
            return "Ctrl-C"
        if self.bound >= sum(self.best):
            return "proven optimal"
        return "time limit"

    # -- events ------------------------------------------------------------------

    def _send(self, force: bool = False) -> None:
        """Report what changed since the last report, in the calling thread."""
        weight, bound, live = sum(self.best), self.bound, self.live_bound
        now = time.monotonic()
        if weight < self.sent[0]:
            self.report(Incumbent(list(self.best), weight))
        if bound > self.sent[1]:
            self.report(Bound(bound))
        if live > self.sent[2] or force or now - self.sent_at >= PROGRESS_EVERY:
            self.report(Progress(live))
            self.sent_at = now
        self.sent = (weight, bound, live)

    # -- one HiGHS run -------------------------------------------------------------

    def _pieces_bound(self) -> None:
        """The relaxation's bound from pieces of the graph (see :mod:`quorvel_tools.exact.pieces`)."""
        model = self.model
        model.hs, model.np = highspy()
        regions = pieces(model)
        share = shares(model, regions)
        total = 0.0
        for region in regions:
            self.budget.check_time()
            h = piece_lp(model, region, share)
            h.setOptionValue("solver", "ipm")
            h.setOptionValue("run_crossover", "off")
            h.cbSimplexInterrupt += self._poll
            h.cbIpmInterrupt += self._poll
            self._run(self.budget.left(), h)
            if h.getModelStatus() != model.hs.HighsModelStatus.kOptimal:
                return  # a piece left unsolved leaves no bound
            total += float(h.getInfo().objective_function_value)
        self.bound = max(self.bound, math.ceil(total - _LP_MARGIN * max(1.0, total)))

    def _root_bound(self) -> None:
        """The relaxation first: a run stopped before its first round still has its bound."""
        self._relax()

    def _relax(self) -> None:
        """Solve the relaxation, then add the rows its solution violates and solve again while its value rises."""
        model = self.model
        h = model.highs
        optimal = model.hs.HighsModelStatus.kOptimal
        columns = model.first_column[-1]
        every = model.np.arange(columns, dtype=model.np.int32)
        kind = model.hs.HighsVarType
        h.changeColsIntegrality(columns, every, model.np.full(columns, int(kind.kContinuous), dtype=model.np.uint8))
        # Interior point without crossover, each time: on these models the
        # dual simplex takes many thousands of degenerate pivots, from scratch
        # or warm after new rows, and no basis is needed.
        h.setOptionValue("solver", "ipm")
        h.setOptionValue("run_crossover", "off")
        if model.objective_row >= 0:  # the relaxation without a round's cap on the weight
            model.set_objective_range(float(self.bound), model.hs.kHighsInf)
        try:
            last = -math.inf
            while True:
                began = time.monotonic()
                self._run(self.budget.left())
                if h.getModelStatus() != optimal:
                    break
                self.lp_seconds = max(self.lp_seconds, time.monotonic() - began)
                value = float(h.getInfo().objective_function_value)
                # Interior point stops at a relative gap far below this margin.
                self.bound = max(self.bound, math.ceil(value - _LP_MARGIN * max(1.0, abs(value))))
                self._send()
                if value <= last + _RISE * max(1.0, abs(value)) or self.bound >= sum(self.best):
                    break
                last = value
                if self.stop or self.budget.expired():
                    break
                sets = separate(
                    model, h.getSolution().col_value, max(_SEPARATED_LEAST, _SEPARATED_PER_VERTEX * model.n)
                )
                if not sets:
                    break
                model.add_rows(sets)
                self.separated += len(sets)
            self.relaxed_rows = len(model.rows)
        finally:
            h.setOptionValue("solver", "choose")
            h.setOptionValue("run_crossover", "on")
            h.changeColsIntegrality(columns, every, model.kinds())

    def _solve(self, seconds: float) -> None:
        # The weight between the bound proven so far (a later round need not
        # prove it again) and the best certified weight: the start stays
        # feasible, and HiGHS propagates the cap on the weight through the
        # rows, which prunes nodes that comparing their bounds with it keeps.
        model = self.model
        model.set_objective_range(float(self.bound), float(sum(self.best)))
        solution = model.hs.HighsSolution()
        solution.col_value = model.start_values(self.best)
        solution.value_valid = True
        model.highs.setSolution(solution)
        self._run(seconds)

    def _run(self, seconds: float, h: Any = None) -> None:
        """Run HiGHS on the model (or on ``h``) for at most ``seconds``."""
        if h is None:
            h = self.model.highs
        hs = self.model.hs
        # HiGHS counts its time limit from the model's first run, not this one.
        limit = h.getRunTime() + max(seconds, 0.0) if math.isfinite(seconds) else hs.kHighsInf
        h.setOptionValue("time_limit", limit)
        # HiGHS runs in a thread so that the calling thread stays free to
        # report and to take a stop request (or Ctrl-C), which it passes on
        # (see _poll) before waiting for HiGHS: the model must not be left in use.
        worker = threading.Thread(target=h.run, daemon=True)
        failure: Optional[BaseException] = None
        try:
            worker.start()
        finally:
            while worker.is_alive():
                try:
                    worker.join(0.05)
                    if failure is None:
                        self._stop_requested()
                        self._send()
                except KeyboardInterrupt:
                    self.stop = True
                except Exception as error:  # from report or should_stop: stop HiGHS first, then raise it
                    failure = error
                    self.stop = True
        if failure is not None:
            raise failure

    def _poll(self, event: Any) -> None:
        # The flag outlives the call inside HiGHS, so clear it as well as set it.
        event.interrupt(self.stop or time.monotonic() >= self.budget.deadline)

    def _poll_mip(self, event: Any) -> None:
        # Any bound of a model holding a subset of the rows bounds the full problem.
        dual = float(event.data_out.mip_dual_bound)
        if math.isfinite(dual) and dual - EPS > self.live_bound:
            self.live_bound = math.ceil(dual - EPS)
        self._poll(event)

    def _collect(self, event: Any) -> None:
        # In HiGHS's thread: a lighter labelling that is already certified
        # becomes the best at once, so progress sees it when it is found
        # rather than at the end of the round.
        labels = self.model.labels(event.data_out.mip_solution)
        self.found.append(labels)
        lighter = not self.options.bound_only and sum(labels) < sum(self.best)
        if lighter and certify(self.neighbors, labels, self.k).defended:
            self._offer(labels)

    def _offer(self, labels: List[int]) -> None:
        if sum(labels) < sum(self.best):
            self.best = labels

    def _failures(self) -> Tuple[Any, ...]:
        m = self.model.hs.HighsModelStatus
        return (
            m.kLoadError,
            m.kModelError,
            m.kPresolveError,
            m.kSolveError,
            m.kPostsolveError,
            m.kInfeasible,
            m.kUnboundedOrInfeasible,
            m.kUnbounded,
            m.kMemoryLimit,
        )

    def _round(self) -> bool:
        """Solve the current model once and learn from it; False when nothing is left to learn."""
        model = self.model
        h = model.highs
        optimal = model.hs.HighsModelStatus.kOptimal
        if len(model.rows) > self.relaxed_rows:
            # Rows came from the last round's labellings: separate again from
            # the relaxation before branching.
            self._relax()
            if self.bound >= sum(self.best) or self.stop or self.budget.expired():
                return False
        self.found = []
        self.rounds += 1
        self._solve(self.budget.left())
        status = h.getModelStatus()
        dual = float(h.getInfo().mip_dual_bound)
        if math.isfinite(dual):
            self.bound = max(self.bound, math.ceil(dual - EPS))
        if status == optimal:
            self.found.append(model.labels(h.getSolution().col_value))
        elif status in self._failures():  # the all-ones labelling is always feasible
            raise RuntimeError("HiGHS stopped with status {}".format(h.modelStatusToString(status)))
        if status != optimal and (self.stop or self.budget.expired()):
            # Ending: keep the lightest certified labelling HiGHS found, and
            # spend no time on rows, repairs or tightening.
            for labels in sorted(self.found, key=sum):
                if sum(labels) >= sum(self.best):
                    break
                if certify(self.neighbors, labels, self.k).defended:
                    self._offer(labels)
                    break
            return False
        final = self.found[-1] if status == optimal else None
        new_rows: List[FrozenSet[int]] = []
        seen: Set[Tuple[int, ...]] = set()
        for labels in self.found:
            if tuple(labels) in seen:
                continue
            seen.add(tuple(labels))
            sets = violating_sets(self.neighbors, labels, self.k)
            if not sets:
                self._offer(labels)
                if labels == final:
                    self.bound = max(self.bound, sum(labels))  # the relaxation's optimum is certified
                continue
            new_rows.extend(s for s in sets if s not in model.rows)
            self._offer(model.capped(tighten(self.neighbors, repair(self.neighbors, labels, self.k), self.k)))
        model.add_rows(new_rows)
        if status == optimal and not new_rows and self.bound < sum(self.best):
            raise RuntimeError("the model's optimum is neither certified nor cut off")
        return status == optimal or bool(new_rows)
