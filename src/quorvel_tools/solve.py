"""One call from a graph to a certified labelling: :func:`solve`.

Three methods find the labelling (one runner each, :mod:`quorvel_tools.methods`):

``"certified"`` (the default)
    :func:`quorvel_tools.certified.certified_search`, a search that only ever
    holds labellings proven to defend every attack.  It has its own seeded
    generator (``seed``), stops at the time limit, the iteration limit when
    one is given, or when its best labelling has not improved for ``stall``
    seconds, and reports its progress to a callback.
``"vns"``
    The module's search, :func:`quorvel.vns`, which checks its labellings
    against samples of the attacks only.  It takes whole seconds (a
    fractional ``time_limit`` is rounded up), draws from the module's own
    generator (``seed`` and ``stall`` do not apply to it) and reports its
    progress through its own step lines.
``"exact"``
    :func:`quorvel_tools.exact.exact`: an optimal labelling with its proof,
    or within the time limit the best one found and a lower bound.

Then, unless ``certified=False``, :func:`~quorvel_tools.certificate.repair`
adds units until every attack of ``k`` vertices is defended and
:func:`~quorvel_tools.certificate.tighten` takes away units that are not
needed; the result carries the exact certificate of the labelling it
returns, and says why the method stopped.

The search options and their defaults are the fields of
:class:`quorvel_tools.options.SearchOptions`, built once here (or by the
command line) and handed down as they are; ``bench/bench_solve.py``
measures them.
"""

import dataclasses
import random
import threading
import time
from typing import Any, Dict, List, Optional, Sequence, Tuple, Union, cast

from quorvel_tools import _native
from quorvel_tools._collector import collector_paused
from quorvel_tools._constants import INT32
from quorvel_tools._native import StopReason
from quorvel_tools._numbers import whole_number
from quorvel_tools.certificate import Certificate, certify, repair, tighten
from quorvel_tools.certified import usable_cores
from quorvel_tools.exact import ExactResult, bound_run
from quorvel_tools.formats import NamedGraph
from quorvel_tools.graphs import GraphInput, LabelsInput, check_attack_size, start_labels, to_adjacency_lists
from quorvel_tools.installation import default_method, installed
from quorvel_tools.methods import RUNNERS, Watch
from quorvel_tools.methods.vns import interrupted_start
from quorvel_tools.options import OPTIONS, SearchOptions, unused_options, used_options
from quorvel_tools.packing_bound import packing_bound
from quorvel_tools.progress import Progress, ProgressCallback
from quorvel_tools.result import METHODS, Method, SearchResult, SolveResult, StepTimes

__all__ = [
    "FINISHING",
    "METHODS",
    "Progress",
    "SearchResult",
    "SolveResult",
    "StepTimes",
    "default_method",
    "installed",
    "solve",
]


def solve(
    graph: GraphInput,
    k: int,
    *,
    method: Optional[Method] = None,
    certified: bool = True,
    bound: Union[bool, float, None] = None,
    progress: Optional[ProgressCallback] = None,
    format: Optional[str] = None,
    directed: bool = False,
    start: Optional[LabelsInput] = None,
    options: Optional[SearchOptions] = None,
    time_limit: Optional[float] = None,
    iter_limit: Optional[int] = None,
    seed: Optional[int] = None,
    stall: Optional[float] = None,
    threads: Optional[int] = None,
    k_min: Optional[int] = None,
    k_max: Optional[int] = None,
    move_prob: Optional[float] = None,
    tries: Optional[int] = None,
    alternatives_cutoff: Optional[int] = None,
    take_all_bound: Optional[int] = None,
    intense_max: Optional[int] = None,
    lightweight_max: Optional[int] = None,
    verbose: Optional[bool] = None,
) -> SolveResult:
    """Find a light labelling of ``graph`` that defends every attack on ``k`` vertices.

    Parameters
    ----------
    graph : adjacency lists, networkx graph, path or example name
        Adjacency lists (``graph[v]`` lists the vertices that can send a unit
        to ``v``, used as given), a networkx graph (taken as undirected; its
        node names come back in ``result.nodes`` and
        ``result.labels_by_node``), or the path of a graph file or the name
        of a bundled example (read with
        :func:`~quorvel_tools.formats.read_named_graph`, ``format`` as there;
        ``"-"`` reads standard input).
    k : int
        The number of vertices attacked at once, from 1 to the number of
        vertices.
    method : str, optional
        ``"certified"`` (the default where it is installed, otherwise
        ``"vns"``), ``"vns"`` or ``"exact"``; see the module's documentation.
    certified : bool, optional
        With False, the method's labelling is returned as it is (with its
        exact certificate) instead of being repaired and tightened.
    bound : bool or float, optional
        True: compute a lower bound (:func:`quorvel_tools.exact.lower_bound`)
        before the search, with ``time_limit`` as its time limit; a number:
        the same with that many seconds; False: no bound.  None (the
        default): for the certified search, the packing bound
        (:func:`quorvel_tools.packing_bound.packing_bound`) when the graph is
        small enough for it to cost little against the time limit (judged
        by size, not by a clock, so that a seeded run repeats), else none.
        With a bound, ``result.gap`` says how far the weight can be from
        optimal, and the certified search stops at once when it reaches the
        bound (``result.proven``).
    progress : callable, optional
        Called with a :class:`~quorvel_tools.progress.Progress` on every improvement of the
        certified search and about every 0.2 s (in the calling thread; an
        exception from it ends the search at once and propagates), or on
        every step of the module's search (from a helper thread; an
        exception from it stops the calls and is raised when the search
        ends), or for the exact method whenever its weight or bound improves
        and about every 0.2 s (in the calling thread; an exception from it
        ends the method and propagates).
    format : str, optional
        The format of a graph file, when its extension does not tell.
    directed : bool, optional
        Take a directed graph with its arcs: an asymmetric matrix (array or
        file) row by row, a directed networkx graph or a GraphML or GML file
        that declares itself directed (an arc ``u -> v`` lets ``u`` send a
        unit to ``v``); such a graph is refused without it.
    start : sequence of int or mapping, optional
        For the exact method only: the labelling HiGHS starts from (one
        label per vertex, or a mapping from vertex name to label; repaired
        and tightened first).  Without it the certified search runs for a
        tenth of the time limit (``seed``, ``stall`` and ``iter_limit``
        apply to it; seed 0 when none is given) and HiGHS starts from its
        labelling.
    options : SearchOptions, optional
        All the search options at once, instead of the keywords below
        (giving both is a ``TypeError``).
    time_limit : float, optional
        Seconds the method may run (default 10; the module's search takes
        whole seconds and rounds a fraction up).  The certificate, repair
        and tighten come after it; ``solve`` returns within the time limit
        plus :data:`~quorvel_tools.result.OVERHEAD_SECONDS` (1 s) when they
        fit, and otherwise ``result.overrun`` (and the report) says by how
        much and which stage took the time.
    iter_limit : int, optional
        Steps the method may make (default: no limit, the time limit stops
        it).
    seed : int, optional
        The certified search's generator (None draws a fresh seed, kept in
        ``result.seed``).  The module's search draws from the module's own
        generator and ignores it.
    stall : float, optional
        The certified search stops when nothing improved for that many
        seconds (default: never, it runs to its time limit).
    threads : int, optional
        Threads of the certified search (also the exact method's start);
        None uses every core the process may use (kept in
        ``result.options``).  The same seed, iteration limit and threads
        repeat a run exactly.
    k_min, k_max, move_prob, tries, alternatives_cutoff, take_all_bound, intense_max, lightweight_max : optional
        The module's search parameters (:class:`quorvel_tools.options.SearchOptions`
        gives their meaning and defaults).
    verbose : bool, optional
        Show the module's search step by step on standard error.

    Returns
    -------
    SolveResult
        The labelling with its certificate, the method's own result, and
        ``stop_reason``, a :class:`~quorvel_tools.result.StopReason` whose
        ``text`` is ``"time limit"``, ``"stall"``, ``"iteration limit"``,
        ``"Ctrl-C"`` or ``"proven optimal"`` (the weight reached a proven
        lower bound).  The same seed and iteration limit give the same
        labelling with the certified search, when the iteration limit
        stopped it (``result.reproducible``).

    Raises
    ------
    TypeError
        For options of the wrong type, ``options`` given with option
        keywords, or a graph of no known kind.
    ValueError
        For options out of range, ``k`` outside 1 .. n, a method that is not
        installed, or a ``start`` given to another method than ``"exact"`` or
        not fitting the graph.
    MemoryError
        When the module's search would build attack sets larger than a
        quarter of the machine's memory
        (:func:`quorvel_tools.memory.check_vns_memory`).
    OSError
        As :func:`~quorvel_tools.formats.read_named_graph` for files.

    Notes
    -----
    ``KeyboardInterrupt`` ends the certified search and the exact method
    with ``result.interrupted`` set and the best labelling kept.  The
    module's search keeps its labelling to itself: interrupted, its result
    is the greedy labelling it started from (:func:`quorvel.greedy_uncovered`,
    which draws nothing from the module's generator), with no iterations,
    then repaired, tightened and certified as at the end of a run.  During
    the lower bound asked for with ``bound`` it ends the call there, the
    method not started: the result is the labelling the bound started from
    (for the module's search, its greedy start), interrupted.  A second
    ``KeyboardInterrupt`` during repair, tighten or the certificate of a
    labelling the method already certified returns that labelling as it is,
    with ``result.unfinished`` naming the stage it cut short; for the
    module's search (whose start is not certified), during the rebuilding
    of its start or any stage after it, it propagates.

    Python's cyclic garbage collector is paused while the call runs (a
    ``progress`` callback included) and left as it was found: on a large
    graph its collections would walk every adjacency list again and again.

    Examples
    --------
    >>> result = solve("grid-6x6", 2, time_limit=1)   # doctest: +SKIP
    >>> result.defended, result.labels_by_node[0]     # doctest: +SKIP
    (True, 0)
    """
    # Long only by its signature (a keyword per option, named once there for type checkers) and the
    # result's fields; every step is a function below.  The keywords become one SearchOptions.
    search_options = _search_options(options, locals())
    method = _checked_method(method)
    k = whole_number(k, "k")
    search_options = _options_for(method, search_options, start is not None)
    bound_seconds = _bound_seconds(bound, search_options.time_limit)
    # A large graph's lists, held throughout, would make every collection
    # the run sets off walk all of them.
    FINISHING.pending = False  # a press kept by an earlier call is not this one's
    with collector_paused():
        neighbors, nodes = to_adjacency_lists(graph, format=format, directed=directed)
        check_attack_size(k, len(neighbors))
        starting = None if start is None else start_labels(NamedGraph(neighbors, nodes), start)

        began = time.perf_counter()
        lower_bound, bounding = _lower_bound(neighbors, k, method, bound, bound_seconds, search_options.time_limit)
        bounded = time.perf_counter()
        if bounding is not None and bounding.interrupted:
            run = _interrupted_at_bound(neighbors, k, method, bounding)
        else:
            run = _method_run(neighbors, k, method, search_options, Watch(progress, lower_bound, starting), bounded)
        stages = _Stages(time.perf_counter())
        labels, raw_certificate, certificate, unfinished = _finish_kept(neighbors, k, run, certified, stages, method)
        lower_bound, proven, run = _bound_and_proof(lower_bound, run, certificate, labels)
        return SolveResult(
            labels=labels,
            k=k,
            certificate=certificate,
            search=run,
            raw_certificate=raw_certificate,
            units_added=stages.added,
            units_removed=stages.removed,
            times=StepTimes(bound=bounded - began, search=stages.started - bounded, **stages.seconds()),
            certified=certified,
            options=search_options,
            method=method,
            lower_bound=lower_bound,
            proven=proven,
            neighbors=neighbors,
            nodes=nodes,
            unfinished=unfinished,
        )


class _Stages:
    """The stages after the search, timed one after the other."""

    NAMES = ("certify_raw", "repair", "tighten", "certify")

    def __init__(self, started: float):
        self.started = started
        self.current: Optional[str] = None
        self._last = started
        self._seconds = {name: 0.0 for name in self.NAMES}
        self.added = self.removed = 0

    def enter(self, name: str) -> None:
        """Close the running stage and start ``name``."""
        self.close()
        self.current = name

    def close(self) -> None:
        """Charge the time since the last mark to the running stage."""
        now = time.perf_counter()
        if self.current is not None:
            self._seconds[self.current] += now - self._last
        self._last = now

    def leave(self) -> None:
        """Close the running stage: none runs any more."""
        self.close()
        self.current = None

    def seconds(self) -> Dict[str, float]:
        """Seconds per stage."""
        return dict(self._seconds)


class FinishFlag(threading.local):
    """Whether :func:`solve`, in this thread, runs the stages after the search (certificates, repair, tighten).

    A Ctrl-C handler reads it: a ``KeyboardInterrupt`` raised while it is
    set makes :func:`solve` return the method's own certified labelling.
    A press that comes between the search's end and the finish, where
    raising would lose the result, is kept (:meth:`press`) and raised as
    the finish begins.
    """

    active = False
    pending = False

    def press(self) -> None:
        """A second Ctrl-C: raised now while finishing, else when the finish begins."""
        if self.active:
            raise KeyboardInterrupt
        self.pending = True

    def begin(self) -> None:
        """Enter the finish, raising a press kept for it."""
        self.active = True
        if self.pending:
            self.pending = False
            raise KeyboardInterrupt


#: The one flag :func:`solve` sets around its finish, for a signal handler of the same thread.
FINISHING = FinishFlag()


def _module_start(neighbors: List[List[int]], k: int, seconds: float) -> SearchResult:
    """The module's search stopped by Ctrl-C: its start, built again as part of the finish."""
    try:
        FINISHING.begin()
        return interrupted_start(neighbors, k, seconds)
    finally:
        FINISHING.active = False


def _finish(
    neighbors: List[List[int]], k: int, run: SearchResult, certified: bool, stages: _Stages
) -> Tuple[List[int], Certificate, Certificate]:
    """Certify the method's labelling, then repair, tighten and certify it again."""
    stages.enter("certify_raw")
    try:
        FINISHING.begin()
        # Converted once for all the calls below, unless the method already did.
        graph = run.graph if run.graph is not None else _native.Graph(neighbors)
        raw_certificate = certify(graph, run.labels, k)
        if not certified:
            stages.leave()
            return run.labels, raw_certificate, raw_certificate
        stages.enter("repair")
        # Repair leaves a defended labelling as it is: no second full certificate for it.
        repaired = run.labels if raw_certificate.defended else repair(graph, run.labels, k)
        stages.enter("tighten")
        labels = tighten(graph, repaired, k)
        stages.enter("certify")
        certificate = certify(graph, labels, k)
        stages.leave()
    finally:
        FINISHING.active = False
    stages.added = sum(repaired) - run.weight
    stages.removed = sum(repaired) - sum(labels)
    return labels, raw_certificate, certificate


def _checked_method(method: Optional[Method]) -> Method:
    """The method asked for (or the default), refused when unknown or not installed."""
    if method is None:
        method = cast(Method, default_method())
    if method not in METHODS:
        raise ValueError("unknown method {!r} (known: {})".format(method, ", ".join(METHODS)))
    if not installed(method):
        raise ValueError("the {} method is not available in this installation".format(method))
    return method


def _options_for(method: Method, options: SearchOptions, has_start: bool) -> SearchOptions:
    """The options ``method`` runs with: refused where it does not use them, the seed and threads filled in."""
    if has_start and method != "exact":
        raise ValueError("start applies to the exact method only, not to {!r}".format(method))
    unused = unused_options(options, method, has_start)
    if unused:
        raise ValueError(
            "{} {} not apply to the {} method{} (it uses {})".format(
                ", ".join(unused),
                "does" if len(unused) == 1 else "do",
                method,
                " given a start" if has_start else "",
                ", ".join(used_options(method, has_start)),
            )
        )
    if method == "certified" and options.seed is None:
        options = dataclasses.replace(options, seed=random.SystemRandom().randrange(2**32))
    if method in ("certified", "exact") and options.threads is None:
        options = dataclasses.replace(options, threads=usable_cores())
    return options


def _lower_bound(
    neighbors: List[List[int]],
    k: int,
    method: Method,
    bound: Union[bool, float, None],
    seconds: Optional[float],
    time_limit: float,
) -> Tuple[Optional[int], Optional[ExactResult]]:
    """The lower bound known before the method, and the run that proved it when one was asked for.

    Unasked, the certified search takes the packing bound where it is cheap.
    """
    if seconds is not None:
        bounding = _bound_run(neighbors, k, seconds)
        return int(bounding.lower_bound), bounding
    if bound is None and method == "certified" and cheap_bound(neighbors, k, time_limit):
        return packing_bound(neighbors, k, threads=1), None  # one core, as the search; the same bound
    return None, None


def _bound_and_proof(
    lower_bound: Optional[int], run: SearchResult, certificate: Certificate, labels: List[int]
) -> Tuple[Optional[int], Optional[bool], SearchResult]:
    """The better of the bound known before and the method's own, whether the labelling is proven optimal, and the run.

    Every bound held here is proven, so a search that stopped on reaching
    one has proved its weight: its stop reason says so.
    """
    if run.lower_bound is not None:
        lower_bound = run.lower_bound if lower_bound is None else max(lower_bound, run.lower_bound)
    proven = run.proven
    if lower_bound is not None and certificate.defended and sum(labels) <= lower_bound:
        proven = True
    if proven and run.stop_reason == StopReason.lower_bound:
        run = dataclasses.replace(run, stop_reason=StopReason.proven_optimal)
    return lower_bound, proven, run


def _interrupted_at_bound(neighbors: List[List[int]], k: int, method: Method, bounding: ExactResult) -> SearchResult:
    """Ctrl-C during the bound ends the call there: the method does not start.

    The labelling the bound holds is the result (for the module's search,
    its start, as when Ctrl-C ends that search).
    """
    if method == "vns":
        return _module_start(neighbors, k, 0.0)
    return SearchResult.at_start(list(bounding.labels), 0.0)


def _method_run(
    neighbors: List[List[int]], k: int, method: Method, options: SearchOptions, watch: Watch, began: float
) -> SearchResult:
    """The method's runner; for the module's search stopped by Ctrl-C, its start."""
    try:
        return RUNNERS[method](neighbors, k, options, watch)
    except KeyboardInterrupt:
        # The other methods keep their best labelling on Ctrl-C; the module's search keeps none.
        if method != "vns":
            raise
        return _module_start(neighbors, k, time.perf_counter() - began)


def _finish_kept(
    neighbors: List[List[int]], k: int, run: SearchResult, certified: bool, stages: _Stages, method: Method
) -> Tuple[List[int], Certificate, Certificate, Optional[str]]:
    """:func:`_finish`, or on a second Ctrl-C what the method certified itself, with the stage cut short."""
    try:
        labels, raw_certificate, certificate = _finish(neighbors, k, run, certified, stages)
        return labels, raw_certificate, certificate, None
    except KeyboardInterrupt:
        # The module's start is not certified: nothing is left to return.
        if method == "vns" or not run.interrupted:
            raise
        unfinished = stages.current
        stages.close()
        certified_itself = Certificate(True, [], 0)
        return run.labels, certified_itself, certified_itself, unfinished


def _bound_run(neighbors: List[List[int]], k: int, seconds: float) -> ExactResult:
    if not installed("exact"):
        raise ValueError("a lower bound is not available in this installation (no exact method)")
    return bound_run(neighbors, k, time_limit=seconds)


def _search_options(options: Optional[SearchOptions], arguments: Dict[str, Any]) -> SearchOptions:
    """``options``, or the options given as keywords among ``arguments`` (those not None)."""
    given = {option.name: arguments[option.name] for option in OPTIONS if arguments[option.name] is not None}
    if options is None:
        return SearchOptions(**given)
    if given:
        raise TypeError("give the search options as options= or as keywords, not both ({})".format(", ".join(given)))
    return options


#: Seconds the packing bound takes per vertex and list entry and per attacked vertex, generously
#: on one thread (bench/bench_packing.py measures it), and the share of the time limit it may take unasked.
_BOUND_SECONDS_PER_ENTRY = 2e-5
_BOUND_SHARE = 0.02


def cheap_bound(neighbors: Sequence[Sequence[int]], k: int, time_limit: float) -> bool:
    """Whether the packing bound costs little against ``time_limit``, judged by the graph's size alone.

    Judged without a clock, so that the same graph, ``k`` and options take
    the bound (and a search stopped by it stops) the same way on every
    machine.
    """
    entries = len(neighbors) + sum(map(len, neighbors))
    return entries * k * _BOUND_SECONDS_PER_ENTRY <= _BOUND_SHARE * time_limit


def _bound_seconds(bound: Union[bool, float, None], time_limit: float) -> Optional[float]:
    if bound is None or bound is False:
        return None
    if bound is True:
        return time_limit
    if not isinstance(bound, (int, float)) or not 0 <= bound <= INT32:
        raise ValueError("bound must be True, False, None or a number of seconds from 0, not {!r}".format(bound))
    return float(bound)
