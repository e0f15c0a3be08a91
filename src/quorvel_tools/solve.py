"""One call from a graph to a certified labelling: :func:`solve`.

Three methods find the labelling:

``"certified"`` (the default)
    :func:`quorvel_tools.certified.certified_search`, a search that only ever
    holds labellings proven to defend every attack.  It has its own seeded
    generator (``seed``), stops at the time or iteration limit, or when its
    best labelling has not improved for ``stall`` seconds, and reports its
    progress to a callback.
``"vns"``
    The module's search, :func:`quorvel.vns`, which checks its labellings
    against samples of the attacks only.  It takes whole seconds (a
    fractional ``time_limit`` is rounded up), draws from the module's own
    generator (``seed`` and ``stall`` do not apply to it) and reports nothing
    while it runs.
``"exact"``
    :func:`quorvel_tools.exact.exact`: an optimal labelling with its proof,
    or within the time limit the best one found and a lower bound.

Then, unless ``certified=False``, :func:`repair` adds units until every
attack of ``k`` vertices is defended and :func:`tighten` takes away units
that are not needed; the result carries the exact certificate of the
labelling it returns.

The search options and their defaults are the rows of
:data:`quorvel_tools.options.OPTIONS`.  The defaults of the module's search
suit graphs of a few hundred vertices and ``k`` of 2 or 3:

* ``time_limit`` 10 s and a large ``iter_limit``: the time decides.  Each
  accepted step of the search saves one unit; on such graphs most of the
  saving happens in the first seconds, and repair and tighten finish the job.
* ``k_min`` 1, ``k_max`` 3: small shakes.  Every step already tries a
  labelling one unit lighter; moving more units at once mostly produces
  candidates the local search cannot mend.
* ``move_prob`` 0.5: only matters for candidates exactly as good as the
  current labelling, which the search (one unit lighter per step) does not
  produce.
* ``tries`` 10, ``alternatives_cutoff`` 1000: attacks with fewer than 1000 ways
  of assigning defenders (all attacks on 2 or 3 vertices of degree up to 10)
  are checked exactly; the rest by 10 random attempts.
* ``take_all_bound`` 50,000: every pair of vertices of a graph of up to 316
  vertices is listed as an attack; larger attack families are drawn from
  vertex neighbourhoods.
* ``intense_max`` 2,000 and ``lightweight_max`` 200: a candidate must defend
  a sample of 2,000 attacks to be accepted, and the local search, which
  re-checks its sample after every move, works on 200.  Repair makes up for
  what the samples miss.

Measured on random geometric graphs of 200 and 300 vertices and on a
74-vertex co-occurrence graph (k = 2 and 3, 5 s each): larger samples
(``intense_max`` 10,000 or 50,000, ``lightweight_max`` 1,000) and other
shake ranges (``k_max`` 1 or 5) moved the certified weight by a few units
either way, without a consistent gain, while the larger samples cut the
number of steps by up to ten times.  On these graphs the search's own weight
is often well below the certified one: its samples miss attacks, and repair
pays for them.
"""

import contextlib
import functools
import importlib
import io
import os
import random
import re
import sys
import threading
import time
from dataclasses import dataclass, field
from typing import Any, Callable, Dict, List, NamedTuple, Optional, Tuple, Union

import quorvel

from quorvel_tools._constants import INT32, RESULT_KIND, RESULT_VERSION
from quorvel_tools.certificate import Certificate, certify, repair, tighten
from quorvel_tools.graphs import GraphInput, to_adjacency_lists
from quorvel_tools.memory import check_vns_memory
from quorvel_tools.options import certified_arguments, check_options, vns_arguments

__all__ = [
    "METHODS",
    "SearchResult",
    "SearchStatus",
    "SolveResult",
    "StepTimes",
    "default_method",
    "installed",
    "solve",
]

METHODS = ("certified", "vns", "exact")


class SearchResult(NamedTuple):
    """What the method itself returned, before repair and tighten."""

    labels: List[int]
    quasi_infeasibility: Optional[int]  # attacks of the module's own sample left undefended (vns only)
    weight: int
    iterations: int  # as the method counts them (the module also counts steps it abandoned)
    total_time: float  # seconds, as the method measured them
    time_to_best: float  # seconds from the start to the last improvement

    @property
    def fitness(self) -> Tuple[Optional[int], int]:
        """The module's (quasi-infeasibility, weight) pair."""
        return (self.quasi_infeasibility, self.weight)


class StepTimes(NamedTuple):
    """Wall-clock seconds each step of :func:`solve` took."""

    search: float
    certify_raw: float
    repair: float
    tighten: float
    certify: float
    bound: float = 0.0  # the lower bound asked for with ``bound``

    @property
    def total(self) -> float:
        return self.search + self.certify_raw + self.repair + self.tighten + self.certify + self.bound


class SearchStatus(NamedTuple):
    """What the ``progress`` callback of :func:`solve` learns while a search runs."""

    seconds: float  # since the search began
    iterations: int
    weight: int  # of the best labelling so far
    improved: bool  # True when this call reports a new best
    lower_bound: Optional[int]  # when ``bound`` asked for one
    certified: bool = True  # False: the module's search, whose labellings are checked on samples only


Node = Any
Trajectory = List[Tuple[float, int]]


# The fields of a SolveResult that JSON holds as they are.
_SCALAR_FIELDS = (
    "weight", "k", "units_added", "units_removed", "certified", "method", "seed", "lower_bound", "proven",
    "iterations", "interrupted",
)


@dataclass(frozen=True, repr=False)
class SolveResult:
    """The outcome of :func:`solve`.

    ``labels`` is the labelling handed to the user (``labels[i]`` is the label
    of vertex ``i``; ``labels_by_node`` keys them by the graph's own vertex
    names) and ``certificate`` its exact verdict on every attack of ``k``
    vertices.  With ``certified`` (the default) the labelling went through
    repair and tighten, so the certificate always says defended; without it
    ``labels`` is the method's own labelling.

    ``search`` is what the method itself returned (``raw_weight`` its weight,
    ``raw_certificate`` the exact verdict on its labelling);
    ``units_added``/``units_removed`` what repair and tighten changed.
    ``lower_bound`` (when known) no labelling can go below; ``proven`` says
    that ``weight`` is optimal; ``gap`` is ``(weight - lower_bound) /
    weight``.  ``iterations`` are the steps the method performed,
    ``trajectory`` the ``(seconds, certified weight)`` of each improvement,
    ``interrupted`` whether Ctrl-C ended the method early (the best labelling
    found is kept).  ``to_dict``/``from_dict`` turn it into JSON-safe data and
    back; ``plot`` draws it.
    """

    labels: List[int]
    weight: int
    k: int
    certificate: Certificate
    search: SearchResult
    raw_certificate: Certificate  # the exact verdict on the method's own labelling
    units_added: int  # by repair
    units_removed: int  # by tighten
    times: StepTimes
    certified: bool
    options: Dict[str, Any]
    method: str
    seed: Optional[int]  # the certified search's seed; None for the methods without one
    lower_bound: Optional[int]
    proven: Optional[bool]  # None when nothing is known about optimality
    iterations: int
    trajectory: Trajectory
    interrupted: bool
    neighbors: List[List[int]] = field(default_factory=list)
    nodes: Optional[List[Node]] = None  # the name of each vertex; None when vertex i is simply i

    @property
    def defended(self) -> bool:
        """True when ``labels`` defends every attack of ``k`` vertices."""
        return self.certificate.defended

    @property
    def gap(self) -> Optional[float]:
        """``(weight - lower_bound) / weight`` (0.0 for weight 0); None without a lower bound."""
        if self.lower_bound is None:
            return None
        if self.weight == 0:
            return 0.0
        return (self.weight - self.lower_bound) / self.weight

    @property
    def raw_weight(self) -> int:
        """The weight of the method's own labelling, before repair and tighten."""
        return self.search.weight

    @property
    def labels_by_node(self) -> Dict[Node, int]:
        """The labelling as a dict from vertex name (or number) to label."""
        names = self.nodes if self.nodes is not None else range(len(self.labels))
        return dict(zip(names, self.labels))

    @property
    def time_to_best(self) -> float:
        """Seconds from the start of the method to its last improvement."""
        return self.search.time_to_best

    @property
    def total_time(self) -> float:
        """Wall-clock seconds of the whole :func:`solve` call."""
        return self.times.total

    def __repr__(self) -> str:
        parts = [
            "method={!r}".format(self.method),
            "k={}".format(self.k),
            "weight={}".format(self.weight),
            "defended={}".format(self.defended),
        ]
        if self.lower_bound is not None:
            parts.append("lower_bound={}".format(self.lower_bound))
            parts.append("gap={:.3f}".format(self.gap or 0.0))
        parts.append("raw_weight={}".format(self.raw_weight))
        parts.append("iterations={}".format(self.iterations))
        if self.seed is not None:
            parts.append("seed={}".format(self.seed))
        parts.append("total_time={:.3f}".format(self.total_time))
        if self.interrupted:
            parts.append("interrupted=True")
        parts.append("vertices={}".format(len(self.labels)))
        return "SolveResult({})".format(", ".join(parts))

    def to_dict(self) -> Dict[str, Any]:
        """The result as JSON-safe data (:meth:`from_dict` turns it back).

        Vertex names that are not strings, integers or floats (tuples, for
        instance) are written as their ``str``; such a result reads back with
        those strings as names.
        """
        nodes = None if self.nodes is None else [_json_name(node) for node in self.nodes]
        return {
            "kind": RESULT_KIND,
            "version": RESULT_VERSION,
            "method": self.method,
            "k": self.k,
            "seed": self.seed,
            "certified": self.certified,
            "labels": list(self.labels),
            "weight": self.weight,
            "defended": self.defended,
            "certificate": _certificate_dict(self.certificate),
            "lower_bound": self.lower_bound,
            "proven": self.proven,
            "gap": self.gap,
            "iterations": self.iterations,
            "time_to_best": self.time_to_best,
            "total_time": self.total_time,
            "trajectory": [[seconds, weight] for seconds, weight in self.trajectory],
            "interrupted": self.interrupted,
            "raw": {
                "labels": list(self.search.labels),
                "weight": self.search.weight,
                "quasi_infeasibility": self.search.quasi_infeasibility,
                "iterations": self.search.iterations,
                "total_time": self.search.total_time,
                "time_to_best": self.search.time_to_best,
                "certificate": _certificate_dict(self.raw_certificate),
            },
            "units_added": self.units_added,
            "units_removed": self.units_removed,
            "times": dict(self.times._asdict()),
            "options": dict(self.options),
            "nodes": nodes,
            "labels_by_node": None if nodes is None else [[name, label] for name, label in zip(nodes, self.labels)],
            "neighbors": [list(row) for row in self.neighbors],
        }

    @classmethod
    def from_dict(cls, data: Dict[str, Any]) -> "SolveResult":
        """Rebuild a result from :meth:`to_dict`'s data (e.g. a ``solve --json`` file).

        Keys it does not know are ignored.  Raises ``ValueError`` when
        ``data`` is not such a result.
        """
        if not isinstance(data, dict) or data.get("kind") != RESULT_KIND:
            raise ValueError("not a solve result (no \"kind\": {!r} entry)".format(RESULT_KIND))
        if data.get("version") != RESULT_VERSION:
            raise ValueError("solve result of version {!r}; this release reads version {}".format(
                data.get("version"), RESULT_VERSION))
        try:
            raw = data["raw"]
            search = SearchResult(list(raw["labels"]), *(raw[name] for name in SearchResult._fields[1:]))
            return cls(
                labels=list(data["labels"]),
                certificate=_certificate_from(data["certificate"]),
                search=search,
                raw_certificate=_certificate_from(raw["certificate"]),
                times=StepTimes(**{name: data["times"][name] for name in StepTimes._fields if name in data["times"]}),
                options=dict(data["options"]),
                trajectory=[(float(seconds), int(weight)) for seconds, weight in data["trajectory"]],
                neighbors=[list(row) for row in data["neighbors"]],
                nodes=None if data["nodes"] is None else list(data["nodes"]),
                **{name: data[name] for name in _SCALAR_FIELDS},
            )
        except (KeyError, TypeError) as error:
            raise ValueError("incomplete solve result: {}".format(error)) from None

    def plot(self, path: Optional[str] = None, **options: Any) -> Any:
        """Draw the graph with its labelling (:func:`quorvel_tools.plot.plot_labelling`).

        ``path`` names an image file to write; without it the figure is
        returned.  ``options`` go to ``plot_labelling``.
        """
        plot = importlib.import_module("quorvel_tools.plot")
        return plot.plot_labelling(self.neighbors, self.labels, k=self.k, nodes=self.nodes, path=path, **options)


def _json_name(node: Node) -> Union[str, int, float]:
    if isinstance(node, (str, int, float)) and not isinstance(node, bool):
        return node
    return str(node)


def _certificate_dict(certificate: Certificate) -> Dict[str, Any]:
    return {name: (list(value) if isinstance(value, list) else value) for name, value in certificate._asdict().items()}


def _certificate_from(data: Dict[str, Any]) -> Certificate:
    return Certificate(**{name: data[name] for name in Certificate._fields if name in data})


# ------------------------------------------------------------------ methods


def _optional_module(name: str) -> Any:
    """``quorvel_tools.NAME``, or None when this installation does not have it."""
    try:
        return importlib.import_module("quorvel_tools." + name)
    except ModuleNotFoundError as error:
        if error.name != "quorvel_tools." + name:
            raise
        return None


def default_method() -> str:
    """``"certified"`` where the certified search is installed, else ``"vns"``."""
    return "certified" if _optional_module("certified") is not None else "vns"


def installed(method: str) -> bool:
    """Whether this installation has ``method`` (``"exact"`` also gives lower bounds)."""
    return method == "vns" or (method in METHODS and _optional_module(method) is not None)


def _required_module(name: str, what: str) -> Any:
    module = _optional_module(name)
    if module is None:
        raise ValueError("{} is not available in this installation (no quorvel_tools.{})".format(what, name))
    return module


class _Run(NamedTuple):
    search: SearchResult
    iterations: int  # as performed
    trajectory: Trajectory
    interrupted: bool
    lower_bound: Optional[int]
    proven: Optional[bool]


class _Relay:
    """Carries a running search's reports to ``progress`` on a helper thread.

    A search holds the interpreter while it runs and calls back into Python
    only to report.  Python code of ours running in such a call would take a
    Ctrl-C as its own: the module's output stream swallows the
    ``KeyboardInterrupt``, and the certified search would end without its
    result.  So the search only writes lines into a pipe, through C code
    (the module's stream, or ``print`` as the certified search's callback),
    a Ctrl-C reaches the search's own poll, and a thread reads the lines,
    echoes them if asked, and calls ``progress`` with what ``parse`` makes of
    them.  An exception from ``progress`` stops the calls and is raised when
    the search ends.
    """

    def __init__(
        self,
        parse: Callable[[str], Optional[SearchStatus]],
        progress: Callable[[SearchStatus], None],
        echo: Optional[Any] = None,
    ):
        read_end, write_end = os.pipe()
        # Unbuffered on purpose: a buffered writer polls for signals after every write and would
        # raise Ctrl-C inside the search's output, where it is lost.  A line is shorter than
        # PIPE_BUF, so each is written whole.
        self.writer = io.TextIOWrapper(io.FileIO(write_end, "w"), encoding="utf-8", line_buffering=True)
        self._reader = io.TextIOWrapper(io.FileIO(read_end, "r"), encoding="utf-8")
        self._parse = parse
        self._progress = progress
        self._echo = echo
        self._error: Optional[BaseException] = None
        self._thread = threading.Thread(target=self._relay, name="quorvel-progress", daemon=True)

    def __enter__(self) -> "_Relay":
        self._thread.start()
        return self

    def __exit__(self, *exception: Any) -> None:
        self.writer.close()  # the reader sees the end of its input
        self._thread.join()
        self._reader.close()
        if self._error is not None and exception[0] is None:
            raise self._error

    def _relay(self) -> None:
        for line in self._reader:
            if self._echo is not None:
                self._echo.write(line)
                self._echo.flush()
            status = self._parse(line)
            if status is not None and self._error is None:
                try:
                    self._progress(status)
                except BaseException as error:  # raised in the caller's thread once the search ends
                    self._error = error


_STEP_LINE = re.compile(r"(\S+)s iter: ([0-9]+) k: [0-9]+ fit: [0-9]+ ([0-9]+) new_fit:")
_START_LINE = re.compile(r"Initial solution fitness: [0-9]+ ([0-9]+)")


def _vns_status(lower_bound: Optional[int]) -> Callable[[str], Optional[SearchStatus]]:
    """Reads the module's step lines (and its starting line) as progress reports."""
    best: List[int] = []

    def parse(line: str) -> Optional[SearchStatus]:
        step = _STEP_LINE.match(line)
        start = _START_LINE.match(line) if step is None else None
        if step is not None:
            seconds, iterations, weight = float(step.group(1)), int(step.group(2)), int(step.group(3))
        elif start is not None:
            seconds, iterations, weight = 0.0, 0, int(start.group(1))
        else:
            return None
        improved = not best or weight < best[0]
        if improved:
            best[:] = [weight]
        return SearchStatus(seconds, iterations, weight, improved, lower_bound, certified=False)

    return parse


def _ignore(status: SearchStatus) -> None:
    pass


def _certified_status(lower_bound: Optional[int]) -> Callable[[str], Optional[SearchStatus]]:
    """Reads the lines ``print`` writes for the certified search's callback."""

    def parse(line: str) -> Optional[SearchStatus]:
        seconds, iterations, weight, improved = line.split()
        return SearchStatus(float(seconds), int(iterations), int(weight), improved == "True", lower_bound)

    return parse


class _Watch(NamedTuple):
    """Who follows a method's progress, and the bound its reports carry."""

    progress: Optional[Callable[[SearchStatus], None]]
    lower_bound: Optional[int]


def _run_vns(neighbors: List[List[int]], k: int, options: Dict[str, Any], watch: _Watch) -> _Run:
    arguments = vns_arguments(options)
    check_vns_memory(neighbors, k, options)  # refuse attack sets that would not fit, before building them
    shown = sys.stderr if options["verbose"] else None
    with contextlib.ExitStack() as stack:
        # The module prints on sys.stdout: its lines go to standard error when asked for, else
        # nowhere.  It reports its progress only through its step lines.  Shown or read, they go
        # through the relay: sys.stderr itself polls for signals when flushed.
        target: Any = io.StringIO()
        if watch.progress is not None or shown is not None:
            arguments["verbose"] = True
            relay = _Relay(_vns_status(watch.lower_bound), watch.progress or _ignore, echo=shown)
            target = stack.enter_context(relay).writer
        stack.enter_context(contextlib.redirect_stdout(target))
        labels, (count, weight), counter, total_time, time_to_best = quorvel.vns(
            neighbors, num_attacks=k, **arguments
        )
    # The module's counter also counts a step it abandons at the limit.
    performed = min(counter, arguments["iter_limit"])
    search = SearchResult(list(labels), count, weight, counter, total_time, time_to_best)
    return _Run(search, performed, [], False, None, None)


def _run_certified(neighbors: List[List[int]], k: int, options: Dict[str, Any], watch: _Watch) -> _Run:
    certified = _required_module("certified", "the certified search")
    with contextlib.ExitStack() as stack:
        callback = None
        if watch.progress is not None:
            relay = stack.enter_context(_Relay(_certified_status(watch.lower_bound), watch.progress))
            callback = functools.partial(print, file=relay.writer)  # C code all the way to the pipe
        run = certified.certified_search(neighbors, k, callback=callback, **certified_arguments(options))
    search = SearchResult(list(run.labels), None, run.weight, run.iterations, run.total_time, run.time_to_best)
    trajectory = [(float(seconds), int(weight)) for seconds, weight in run.trajectory]
    return _Run(search, run.iterations, trajectory, bool(run.interrupted), None, None)


def _run_exact(neighbors: List[List[int]], k: int, options: Dict[str, Any], watch: _Watch) -> _Run:
    # HiGHS reports nothing the status line could show.
    exact = _required_module("exact", "the exact method")
    found = exact.exact(neighbors, k, time_limit=options["time_limit"])
    labels = list(found.labels)
    search = SearchResult(labels, None, sum(labels), 0, float(found.time), float(found.time))
    return _Run(search, 0, [(float(found.time), sum(labels))], bool(found.interrupted), found.lower_bound, found.proven)


_RUNNERS: Dict[str, Callable[[List[List[int]], int, Dict[str, Any], _Watch], _Run]] = {
    "vns": _run_vns,
    "certified": _run_certified,
    "exact": _run_exact,
}

def _lower_bound(neighbors: List[List[int]], k: int, seconds: float) -> int:
    exact = _required_module("exact", "a lower bound")
    return int(exact.lower_bound(neighbors, k, time_limit=seconds))


def solve(
    graph: GraphInput,
    k: int,
    *,
    method: Optional[str] = None,
    certified: bool = True,
    bound: Union[bool, float, None] = None,
    progress: Optional[Callable[[SearchStatus], None]] = None,
    format: Optional[str] = None,
    **options: Any,
) -> SolveResult:
    """Find a light labelling of ``graph`` that defends every attack on ``k`` vertices.

    ``graph``
        Adjacency lists (``graph[v]`` lists the vertices that can send a unit
        to ``v``, used as given), a networkx graph (taken as undirected; its
        node names come back in ``result.nodes`` and
        ``result.labels_by_node``), or the path of a graph file or the name of
        a bundled example (read with :func:`~quorvel_tools.formats.read_named_graph`,
        ``format`` as there; ``"-"`` reads standard input).
    ``k``
        The number of vertices attacked at once.
    ``method``
        ``"certified"`` (the default where it is installed, otherwise
        ``"vns"``), ``"vns"`` or ``"exact"``; see the module's documentation.
    ``certified``
        With False, the method's labelling is returned as it is (with its
        exact certificate) instead of being repaired and tightened.
    ``bound``
        True: compute a lower bound (:func:`quorvel_tools.exact.lower_bound`)
        before the search, with ``time_limit`` as its time limit; a number:
        the same with that many seconds; None or False: no bound.  With a
        bound, ``result.gap`` says how far the weight can be from optimal.
    ``progress``
        Called with a :class:`SearchStatus` on every improvement of the
        certified search and about every 0.2 s, or on every step of the
        module's search (the exact method does not report).  It is called
        from a helper thread while the search runs, so that Ctrl-C always
        reaches the search; an exception from it stops the calls and is
        raised when the search ends.
    ``options``
        The search options of :data:`quorvel_tools.options.OPTIONS`:
        ``time_limit`` (seconds, default 10; the module's search takes whole
        seconds and rounds a fraction up), ``iter_limit``, ``seed`` (the
        certified search's generator; None draws a fresh seed, kept in
        ``result.seed``; the module's search draws from the module's
        generator and ignores it), ``stall`` (the certified search stops when
        nothing improved for that many seconds; default half the time limit,
        at least 1 s) and the module's search parameters (``k_min``, ``k_max``,
        ``move_prob``, ``tries``, ``alternatives_cutoff``, ``take_all_bound``,
        ``intense_max``, ``lightweight_max``, ``verbose``).  An option the
        method does not use is ignored.

    The same seed and iteration limit give the same labelling with the
    certified search; the module's search gives the same result for a fixed
    sequence of calls in a fresh process.  ``KeyboardInterrupt`` ends the
    certified search and the exact method with ``result.interrupted`` set
    and the best labelling kept; it ends the module's search without result.

    Raises ``TypeError``/``ValueError`` for bad options or graphs, ``ValueError``
    for a method that is not installed, ``MemoryError`` when the module's
    search would build attack sets larger than a quarter of the machine's
    memory (:func:`quorvel_tools.memory.check_vns_memory`), and the errors of
    :func:`~quorvel_tools.formats.read_named_graph` for files.

    >>> result = solve("grid-6x6", 2, time_limit=1)   # doctest: +SKIP
    >>> result.defended, result.labels_by_node[0]     # doctest: +SKIP
    (True, 0)
    """
    if method is None:
        method = default_method()
    if method not in METHODS:
        raise ValueError("unknown method {!r} (known: {})".format(method, ", ".join(METHODS)))
    if not isinstance(k, int) or isinstance(k, bool):
        raise TypeError("k must be an int, not {}".format(type(k).__name__))
    if not 0 <= k <= INT32:
        raise ValueError("k must be 0 or more (the number of vertices attacked at once), not {}".format(k))
    options = check_options(options)
    seed = None
    if method == "certified":
        if options["seed"] is None:
            options["seed"] = random.SystemRandom().randrange(2 ** 32)
        seed = options["seed"]
    bound_seconds = _bound_seconds(bound, options["time_limit"])
    neighbors, nodes = to_adjacency_lists(graph, format=format)

    start = time.perf_counter()
    lower_bound = None if bound_seconds is None else _lower_bound(neighbors, k, bound_seconds)
    bounded = time.perf_counter()
    run = _RUNNERS[method](neighbors, k, options, _Watch(progress, lower_bound))
    if run.lower_bound is not None:
        lower_bound = run.lower_bound if lower_bound is None else max(lower_bound, run.lower_bound)
    search = run.search
    searched = time.perf_counter()
    raw_certificate = certify(neighbors, search.labels, k)
    raw_certified = time.perf_counter()
    if certified:
        repaired = repair(neighbors, search.labels, k)
        repaired_at = time.perf_counter()
        labels = tighten(neighbors, repaired, k)
        tightened_at = time.perf_counter()
        certificate = certify(neighbors, labels, k)
        done = time.perf_counter()
        added = sum(repaired) - sum(search.labels)
        removed = sum(repaired) - sum(labels)
    else:
        labels, certificate = list(search.labels), raw_certificate
        repaired_at = tightened_at = done = raw_certified
        added = removed = 0
    times = StepTimes(
        search=searched - bounded,
        certify_raw=raw_certified - searched,
        repair=repaired_at - raw_certified,
        tighten=tightened_at - repaired_at,
        certify=done - tightened_at,
        bound=bounded - start,
    )
    weight = sum(labels)
    trajectory = list(run.trajectory)
    if certificate.defended and (not trajectory or trajectory[-1][1] != weight):
        trajectory.append((times.total - times.bound, weight))  # the labelling repair and tighten produced
    proven = run.proven
    if lower_bound is not None and certificate.defended and weight <= lower_bound:
        proven = True
    return SolveResult(
        labels=list(labels),
        weight=weight,
        k=k,
        certificate=certificate,
        search=search,
        raw_certificate=raw_certificate,
        units_added=added,
        units_removed=removed,
        times=times,
        certified=certified,
        options=options,
        method=method,
        seed=seed,
        lower_bound=lower_bound,
        proven=proven,
        iterations=run.iterations,
        trajectory=trajectory,
        interrupted=run.interrupted,
        neighbors=neighbors,
        nodes=nodes,
    )


def _bound_seconds(bound: Union[bool, float, None], time_limit: float) -> Optional[float]:
    if bound is None or bound is False:
        return None
    if bound is True:
        return time_limit
    if not isinstance(bound, (int, float)) or not 0 <= bound <= INT32:
        raise ValueError("bound must be True, False, None or a number of seconds from 0, not {!r}".format(bound))
    return float(bound)
