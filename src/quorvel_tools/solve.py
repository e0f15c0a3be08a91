"""One call from a graph to a certified labelling.

:func:`solve` runs the module's search (:func:`quorvel.vns`), which checks
its labellings only against samples of the attacks, then :func:`repair`
(adds units until every attack of ``k`` vertices is defended) and
:func:`tighten` (takes away units that are not needed), and returns the
result with the exact certificate.

The search options and their defaults are listed in :data:`SEARCH_OPTIONS`;
the command line offers the same options under the same names
(``time_limit`` is ``--time-limit``).  The defaults suit graphs of a few
hundred vertices and ``k`` of 2 or 3:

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

import operator
import os
import sys
import time
from dataclasses import dataclass, field
from typing import Any, Dict, List, NamedTuple, Optional, Sequence, Tuple, Union

import quorvel

from quorvel_tools.certificate import Certificate, certify, repair, tighten
from quorvel_tools.graphs import GraphInput, to_adjacency_lists


def _is_int(value: Any) -> bool:
    return isinstance(value, int) and not isinstance(value, bool)

__all__ = ["SEARCH_OPTIONS", "SearchOption", "SearchResult", "SolveResult", "StepTimes", "solve", "to_adjacency_lists"]

_INT32 = 2 ** 31 - 1
_UINT32 = 2 ** 32 - 1
_UINT64 = 2 ** 64 - 1


class SearchOption(NamedTuple):
    """A search option: its default, allowed range and meaning in a user's words."""

    name: str
    default: Any
    type: type
    low: Any
    high: Any
    help: str
    vns_name: str


SEARCH_OPTIONS: Tuple[SearchOption, ...] = (
    SearchOption(
        "time_limit", 10, int, 0, _INT32,
        "stop the search after this many seconds (the step under way is finished first)",
        "time_limit",
    ),
    SearchOption(
        "iter_limit", 1_000_000, int, 0, _INT32,
        "stop the search after this many steps, if the time limit has not stopped it before",
        "iter_limit",
    ),
    SearchOption(
        "k_min", 1, int, 1, _INT32,
        "smallest shake: how many units are moved at random before a local search; "
        "the search returns to it after every improvement",
        "k_min",
    ),
    SearchOption(
        "k_max", 3, int, 1, _INT32,
        "largest shake: after a failed step the shake grows by one unit up to this size, "
        "then starts again from the smallest",
        "k_max",
    ),
    SearchOption(
        "move_prob", 0.5, float, 0.0, 1.0,
        "chance (0 to 1) of moving to a candidate that is exactly as good as the current labelling",
        "move_prob",
    ),
    SearchOption(
        "tries", 10, int, 1, _INT32,
        "random attempts at defending an attack that has too many ways of assigning defenders "
        "to try them all; more attempts miss fewer defences but take longer",
        "tries",
    ),
    SearchOption(
        "alternatives_cutoff", 1000, int, 0, _UINT32,
        "attacks with fewer ways of assigning defenders than this are checked exactly, "
        "by trying every way; the others by random attempts",
        "num_alternatives_cutoff",
    ),
    SearchOption(
        "take_all_bound", 50_000, int, 0, _UINT64,
        "if the graph has at most this many attacks of K vertices, the search uses all of them; "
        "otherwise it gathers attacks from the neighbourhoods of the vertices",
        "comb_take_all_bound",
    ),
    SearchOption(
        "intense_max", 2_000, int, 1, _UINT64,
        "most attacks a candidate must defend before the search accepts it "
        "(a random sample of them when there are more)",
        "comb_intense_max",
    ),
    SearchOption(
        "lightweight_max", 200, int, 1, _UINT64,
        "most attacks the local search works on (a random sample when there are more); "
        "fewer is faster, more gives better candidates",
        "comb_lightweight_max",
    ),
    SearchOption(
        "verbose", False, bool, False, True,
        "print the search's progress, one line per step",
        "verbose",
    ),
)

_OPTION_BY_NAME = {option.name: option for option in SEARCH_OPTIONS}


class SearchResult(NamedTuple):
    """What the search itself returned, before repair and tighten."""

    labels: List[int]
    quasi_infeasibility: int  # attacks of its own sample the labelling fails to defend
    weight: int
    iterations: int
    total_time: float  # seconds, as the search measured them
    time_to_best: float  # seconds from the start to the last improvement

    @property
    def fitness(self) -> Tuple[int, int]:
        """The search's (quasi-infeasibility, weight) pair."""
        return (self.quasi_infeasibility, self.weight)


class StepTimes(NamedTuple):
    """Wall-clock seconds each step of :func:`solve` took."""

    search: float
    certify_raw: float
    repair: float
    tighten: float
    certify: float

    @property
    def total(self) -> float:
        return self.search + self.certify_raw + self.repair + self.tighten + self.certify


@dataclass(frozen=True)
class SolveResult:
    """The outcome of :func:`solve`.

    ``labels`` is the labelling handed to the user and ``certificate`` its
    exact verdict on every attack of ``k`` vertices.  With ``certified`` (the
    default) the labelling went through repair and tighten, so the certificate
    always says defended; without it ``labels`` is the search's own labelling.
    """

    labels: List[int]
    weight: int
    k: int
    certificate: Certificate
    search: SearchResult
    raw_certificate: Certificate  # the exact verdict on the search's labelling
    units_added: int  # by repair
    units_removed: int  # by tighten
    times: StepTimes
    certified: bool
    options: Dict[str, Any]
    neighbors: List[List[int]] = field(repr=False)
    nodes: Optional[List[Any]] = field(default=None, repr=False)  # networkx node of each vertex

    @property
    def defended(self) -> bool:
        """True when ``labels`` defends every attack of ``k`` vertices."""
        return self.certificate.defended


def check_options(k: int, options: Dict[str, Any]) -> Dict[str, Any]:
    """Return the complete, checked search options; ``ValueError``/``TypeError`` if not valid."""
    unknown = sorted(set(options) - set(_OPTION_BY_NAME))
    if unknown:
        raise TypeError("unknown search option(s): {}".format(", ".join(unknown)))
    if not _is_int(k):
        raise TypeError("k must be an int, not {}".format(type(k).__name__))
    if not 0 <= k <= _INT32:
        raise ValueError("k must be 0 or more (the number of vertices attacked at once), not {}".format(k))
    checked = {}
    for option in SEARCH_OPTIONS:
        value = options.get(option.name, option.default)
        if option.type is bool:
            value = bool(value)
        elif option.type is float:
            if not isinstance(value, (int, float)) or isinstance(value, bool):
                raise TypeError("{} must be a number, not {!r}".format(option.name, value))
            value = float(value)
        elif not _is_int(value):
            raise TypeError("{} must be an int, not {!r}".format(option.name, value))
        if not option.type is bool and not option.low <= value <= option.high:
            raise ValueError(
                "{} must be between {} and {}, not {}".format(option.name, option.low, option.high, value)
            )
        checked[option.name] = value
    if checked["k_max"] < checked["k_min"]:
        raise ValueError("k_max ({}) must not be smaller than k_min ({})".format(checked["k_max"], checked["k_min"]))
    return checked


def run_search(neighbors: Sequence[Sequence[int]], k: int, options: Dict[str, Any]) -> SearchResult:
    """Call :func:`quorvel.vns` with checked options (see :func:`check_options`)."""
    labels, (count, weight), iterations, total_time, time_to_best = quorvel.vns(
        neighbors,
        comb_take_all_bound=options["take_all_bound"],
        comb_intense_max=options["intense_max"],
        comb_lightweight_max=options["lightweight_max"],
        num_attacks=k,
        time_limit=options["time_limit"],
        iter_limit=options["iter_limit"],
        k_min=options["k_min"],
        k_max=options["k_max"],
        move_prob=options["move_prob"],
        tries=options["tries"],
        num_alternatives_cutoff=options["alternatives_cutoff"],
        verbose=options["verbose"],
    )
    return SearchResult(list(labels), count, weight, iterations, total_time, time_to_best)


def solve(graph: GraphInput, k: int, *, certified: bool = True, format: Optional[str] = None, **options: Any) -> SolveResult:
    """Find a cheap labelling of ``graph`` that defends every attack on ``k`` vertices.

    ``graph`` is adjacency lists (``graph[v]`` lists the vertices that can
    send a unit to ``v``, used as given), a networkx graph (taken as
    undirected; vertex ``i`` of the result is ``result.nodes[i]``), or the path
    of a graph file or the name of a bundled example (read with
    :func:`~quorvel_tools.formats.read_graph`, ``format`` as there).

    ``options`` are the search options of :data:`SEARCH_OPTIONS`, each with
    its default.  The search is :func:`quorvel.vns`; then, with ``certified``
    true, :func:`repair` and :func:`tighten` make its labelling defend every
    attack and as light as single-unit removals allow.  With ``certified``
    false the search's labelling is returned as it is, with its certificate.

    The search is the only step that draws from the module's random
    generator, so a fixed sequence of calls in a fresh process always gives
    the same result (given the same limits and a search that stops on its
    iteration limit).  ``KeyboardInterrupt`` ends the search within a step.

    Raises ``TypeError``/``ValueError`` for bad options or graphs, and the
    errors of :func:`~quorvel_tools.formats.read_graph` for files.

    >>> result = solve("grid-6x6", 2, time_limit=1)   # doctest: +SKIP
    >>> result.defended                              # doctest: +SKIP
    True
    """
    options = check_options(k, options)
    neighbors, nodes = to_adjacency_lists(graph, format=format)

    start = time.perf_counter()
    search = run_search(neighbors, k, options)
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
        search=searched - start,
        certify_raw=raw_certified - searched,
        repair=repaired_at - raw_certified,
        tighten=tightened_at - repaired_at,
        certify=done - tightened_at,
    )
    return SolveResult(
        labels=list(labels),
        weight=sum(labels),
        k=k,
        certificate=certificate,
        search=search,
        raw_certificate=raw_certificate,
        units_added=added,
        units_removed=removed,
        times=times,
        certified=certified,
        options=options,
        neighbors=neighbors,
        nodes=nodes,
    )
