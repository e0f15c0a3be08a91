"""What :func:`~quorvel_tools.solve.solve` returns, and its one JSON form.

A method's runner returns one :class:`SearchResult`: its labelling, as the
core handed it over, with its figures and why it stopped.
:class:`SolveResult` embeds it beside the labelling handed to the user, its
exact certificate and the time each stage took (:class:`StepTimes`); every
other figure (weight, iterations, trajectory, stop reason, seed) is read
from those, so the report, :meth:`SolveResult.summary` (and ``str``), ``repr`` and the JSON agree by
construction.  :meth:`SolveResult.to_dict` and :meth:`SolveResult.from_dict`
are the only serializer: ``quorvel solve --json`` files and batch rows are
written by them.
"""

import importlib
import math
from dataclasses import dataclass, field
from typing import Any, Dict, List, Literal, NamedTuple, Optional, Tuple

from quorvel_tools import _native
from quorvel_tools._constants import RESULT_KIND, RESULT_VERSION
from quorvel_tools._native import StopReason
from quorvel_tools.certificate import Certificate
from quorvel_tools.options import SearchOptions
from quorvel_tools.result_json import (
    Node,
    Trajectory,
    certificate_dict,
    certificate_from,
    json_name,
    json_names,
    name_label_pairs,
    names_from,
    stop_reason_from,
    trajectory_from,
)

__all__ = [
    "METHODS",
    "Method",
    "OVERHEAD_SECONDS",
    "RESULT_KIND",
    "RESULT_VERSION",
    "SEEDED_METHODS",
    "SearchResult",
    "SolveResult",
    "StepTimes",
    "StopReason",
    "Trajectory",
    "certificate_dict",
    "json_name",
]

#: The methods :func:`~quorvel_tools.solve.solve` knows, in the order the help lists them.
METHODS = ("certified", "vns", "exact")

#: A method's name, as type checkers know it: a misspelt one (``"certifed"``) is refused before it runs.
Method = Literal["certified", "vns", "exact"]

#: Methods whose result depends on the seed.  The others give one result per
#: graph and ``k`` (the module's search draws from a generator seeded once per
#: process; the exact method starts from a fixed seed), so they run once.
SEEDED_METHODS = frozenset({"certified"})

#: Seconds :func:`~quorvel_tools.solve.solve` may run past its time limit (not counting a
#: lower bound asked for, which has its own) before the report says so.
OVERHEAD_SECONDS = 1.0


@dataclass(frozen=True)
class SearchResult:
    """What a method returned, before repair and tighten: the one result every runner hands back.

    Attributes
    ----------
    labels : list of int
        The method's labelling.
    weight : int
        Its sum.
    iterations : int
        The steps the method performed.
    counter : int
        The steps as the method counts them (the module's search also
        counts one it abandons at the limit).
    total_time, time_to_best : float
        Seconds, as the method measured them: in all, and to its last
        improvement.
    trajectory : list of (float, int)
        ``(seconds, certified weight)`` of each improvement the method made
        (empty for the module's search, which certifies nothing).
    stop_reason : StopReason or None
        Why it stopped; None in results stored before it was recorded.
    interrupted : bool
        Whether Ctrl-C ended it early (the best labelling is kept).
    quasi_infeasibility : int or None
        Attacks of the module's own sample left undefended (``vns`` only).
    lower_bound, proven : optional
        A bound the method proved itself, and whether it proved ``weight``
        optimal.
    graph : Graph or None
        The lists as the method converted them, for the certificates after
        it (not stored, not compared).
    """

    labels: List[int]
    weight: int
    iterations: int
    counter: int
    total_time: float
    time_to_best: float
    trajectory: Trajectory
    stop_reason: Optional[StopReason]
    interrupted: bool = False
    quasi_infeasibility: Optional[int] = None
    lower_bound: Optional[int] = None
    proven: Optional[bool] = None
    graph: Optional[_native.Graph] = field(default=None, repr=False, compare=False)

    @classmethod
    def from_search(cls, run: _native.CertifiedSearchResult, graph: Optional[_native.Graph] = None) -> "SearchResult":
        """The certified search's result as the core handed it over (its counter is its steps)."""
        return cls(
            run.labels,
            run.weight,
            run.iterations,
            run.iterations,
            run.total_time,
            run.time_to_best,
            run.trajectory,
            run.stop_reason,
            run.interrupted,
            graph=graph,
        )

    @classmethod
    def at_start(cls, labels: List[int], seconds: float) -> "SearchResult":
        """A method ended by Ctrl-C before its first step, after ``seconds``: ``labels`` as it started."""
        return cls(labels, sum(labels), 0, 0, seconds, 0.0, [], StopReason.interrupted, True)


# The fields of a SolveResult that JSON holds as they are.
_SCALAR_FIELDS = ("k", "units_added", "units_removed", "certified", "method", "lower_bound", "proven")


class StepTimes(NamedTuple):
    """Wall-clock seconds each stage of :func:`~quorvel_tools.solve.solve` took."""

    search: float
    certify_raw: float
    repair: float
    tighten: float
    certify: float
    bound: float = 0.0  # the lower bound asked for with ``bound``

    @property
    def total(self) -> float:
        """The seconds of all stages together."""
        return self.search + self.certify_raw + self.repair + self.tighten + self.certify + self.bound


@dataclass(frozen=True, repr=False)
class SolveResult:
    """The outcome of :func:`~quorvel_tools.solve.solve`.

    Attributes
    ----------
    labels : list of int
        The labelling handed to the user (``labels[i]`` is the label of
        vertex ``i``; :attr:`labels_by_node` keys them by vertex name).
    k : int
        The number of vertices attacked at once.
    certificate : Certificate
        The exact verdict on ``labels`` for every attack of ``k`` vertices.
        With ``certified`` the labelling went through repair and tighten, so
        it always says defended; without it ``labels`` is the method's own.
    search : SearchResult
        What the method itself returned.
    raw_certificate : Certificate
        The exact verdict on the method's own labelling.
    units_added, units_removed : int
        What repair and tighten changed.
    times : StepTimes
        Seconds per stage.
    certified : bool
        Whether repair and tighten ran.
    options : SearchOptions
        The search options used.
    method : str
        One of :data:`METHODS`.
    lower_bound : int or None
        A weight no labelling can go below, when known.
    proven : bool or None
        Whether ``weight`` is proven optimal; None when nothing is known.
    neighbors : list of list of int
        The graph as adjacency lists.
    nodes : list or None
        The name of each vertex; None when vertex ``i`` is simply ``i``.
    unfinished : str or None
        The stage after the search that a second Ctrl-C cut short
        (``"certify_raw"``, ``"repair"``, ``"tighten"`` or ``"certify"``):
        ``labels`` is then the method's own labelling, certified as the
        method went; None when every stage finished.
    """

    labels: List[int]
    k: int
    certificate: Certificate
    search: SearchResult
    raw_certificate: Certificate
    units_added: int
    units_removed: int
    times: StepTimes
    certified: bool
    options: SearchOptions
    method: str
    lower_bound: Optional[int]
    proven: Optional[bool]
    neighbors: List[List[int]] = field(default_factory=list)
    nodes: Optional[List[Node]] = None
    unfinished: Optional[str] = None

    @property
    def weight(self) -> int:
        """The sum of ``labels``."""
        return sum(self.labels)

    @property
    def defended(self) -> bool:
        """True when ``labels`` defends every attack of ``k`` vertices."""
        return self.certificate.defended

    @property
    def seed(self) -> Optional[int]:
        """The certified search's seed; None for the methods without one."""
        return self.options.seed if self.method in SEEDED_METHODS else None

    @property
    def iterations(self) -> int:
        """The steps the method performed."""
        return self.search.iterations

    @property
    def interrupted(self) -> bool:
        """Whether Ctrl-C ended the method early (the best labelling is kept)."""
        return self.search.interrupted

    @property
    def stop_reason(self) -> Optional[StopReason]:
        """Why the method stopped (JSON holds its ``text``); None in results stored before it was recorded."""
        return self.search.stop_reason

    @property
    def trajectory(self) -> Trajectory:
        """``(seconds, certified weight)`` of each improvement, the labelling repair and tighten made included."""
        points = list(self.search.trajectory)
        if self.certificate.defended and (not points or points[-1][1] != self.weight):
            points.append((self.times.total - self.times.bound, self.weight))
        return points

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
        """Wall-clock seconds of the whole :func:`~quorvel_tools.solve.solve` call."""
        return self.times.total

    @property
    def reproducible(self) -> bool:
        """Whether the same seed and iteration limit give this result again.

        Only a certified search that its iteration limit stopped repeats:
        a run stopped by the clock (time limit, stall) depends on the speed
        of the machine.
        """
        return self.method == "certified" and self.stop_reason == StopReason.iteration_limit

    @property
    def overrun(self) -> Optional[Tuple[float, str]]:
        """How far the call ran past its time limit, when more than :data:`OVERHEAD_SECONDS`.

        Returns
        -------
        (float, str) or None
            The seconds past the limit (the lower bound's own time not
            counted) and the stage that took longest: ``"search"`` (a method
            that overran its limit), ``"certify_raw"``, ``"repair"``,
            ``"tighten"`` or ``"certify"``; None within the limit and the
            overhead.
        """
        limit = self.options.time_limit
        if self.method == "vns":
            limit = math.ceil(limit)  # the module counts whole seconds
        past = self.times.total - self.times.bound - limit
        if past <= OVERHEAD_SECONDS:
            return None
        stages = {name: getattr(self.times, name) for name in ("certify_raw", "repair", "tighten", "certify")}
        stages["search"] = self.times.search - limit
        return past, max(stages, key=lambda name: stages[name])

    def figures(self) -> Dict[str, Any]:
        """The headline figures, JSON-safe, in the order the JSON and ``repr`` give them.

        Returns
        -------
        dict
            ``method``, ``k``, ``seed``, ``certified``, ``weight``,
            ``defended``, ``lower_bound``, ``proven``, ``gap``, ``raw_weight``,
            ``iterations``, ``time_to_best``, ``total_time``, ``interrupted``,
            ``stop_reason`` (its text), ``reproducible``, ``unfinished``,
            ``overrun`` (``{"seconds", "stage"}`` or None) and ``vertices``.
        """
        overrun = self.overrun
        return {
            "method": self.method,
            "k": self.k,
            "seed": self.seed,
            "certified": self.certified,
            "weight": self.weight,
            "defended": self.defended,
            "lower_bound": self.lower_bound,
            "proven": self.proven,
            "gap": self.gap,
            "raw_weight": self.raw_weight,
            "iterations": self.iterations,
            "time_to_best": self.time_to_best,
            "total_time": self.total_time,
            "interrupted": self.interrupted,
            "stop_reason": None if self.stop_reason is None else self.stop_reason.text,
            "reproducible": self.reproducible,
            "unfinished": self.unfinished,
            "overrun": None if overrun is None else {"seconds": overrun[0], "stage": overrun[1]},
            "vertices": len(self.labels),
        }

    def summary(self) -> str:
        """The result as lines to read, in the API's words: what ``print(result)`` shows.

        Returns
        -------
        str
            The verdict, weight, bound, method and stop reason, times and
            labels by vertex, one item a line, read from :meth:`figures`.
        """
        return str(self)

    def __repr__(self) -> str:
        figures = self.figures()
        bound = ["lower_bound", "gap"] if figures["lower_bound"] is not None else []
        seed = ["seed"] if figures["seed"] is not None else []
        reason = ["stop_reason"] if figures["stop_reason"] is not None else []
        interrupted = ["interrupted"] if figures["interrupted"] else []
        shown = [
            "method",
            "k",
            "weight",
            "defended",
            *bound,
            "raw_weight",
            "iterations",
            *seed,
            "total_time",
            *reason,
            *interrupted,
            "vertices",
        ]
        formats = {"gap": "{:.3f}", "total_time": "{:.3f}", "method": "{!r}", "stop_reason": "{!r}"}
        return "SolveResult({})".format(
            ", ".join("{}={}".format(name, formats.get(name, "{}").format(figures[name])) for name in shown)
        )

    def __str__(self) -> str:
        """The result as lines to read, in the API's words (``print(result)``); :meth:`figures` has the figures."""
        figures = self.figures()
        names = self.nodes if self.nodes is not None else range(len(self.labels))
        positions = getattr(self.certificate, "positions", self.certificate)
        if self.defended:
            verdict = "defends every attack of k = {} vertices (exact certificate)".format(self.k)
        else:
            attack = [json_name(names[v]) for v in positions.attack]
            verdict = "does not defend the attack on {!r} (exact certificate)".format(attack)
        lines = ["weight {}: the labelling {}".format(self.weight, verdict)]
        if self.lower_bound is not None:
            lines.append(
                "lower_bound {}, gap {:.1%}{}".format(
                    self.lower_bound, self.gap or 0.0, ", proven optimal" if self.proven and self.defended else ""
                )
            )
        elif self.proven and self.defended:
            lines.append("proven optimal")
        method = "method {!r}".format(self.method) + ("" if self.seed is None else ", seed {}".format(self.seed))
        if self.stop_reason is not None:
            method += ", stopped by {}{}".format(self.stop_reason.text, self._limit_words())
        lines.append(method)
        lines.append(
            "raw_weight {} (the method's own labelling), units_added {}, units_removed {}".format(
                self.raw_weight, self.units_added, self.units_removed
            )
        )
        lines.append(
            "iterations {:,}, time_to_best {:.3f} s, total_time {:.3f} s, {:,} vertices".format(
                self.iterations, self.time_to_best, self.total_time, figures["vertices"]
            )
        )
        if self.interrupted:
            lines.append("interrupted by Ctrl-C: the best labelling found until then")
        if self.unfinished is not None:
            lines.append(
                "unfinished: a second Ctrl-C stopped {}; the labelling is the method's own".format(self.unfinished)
            )
        if self.overrun is not None:
            lines.append("overrun {:.3f} s past time_limit, mostly in {}".format(*self.overrun))
        return "\n".join(lines)

    def _limit_words(self) -> str:
        """The option behind the stop reason, as the caller named it."""
        options = self.options
        words = {
            StopReason.time_limit: "time_limit={:g}".format(options.time_limit),
            StopReason.stall: "stall={:g}".format(options.stall) if options.stall is not None else "",
            StopReason.iteration_limit: "iter_limit={}".format(options.iter_limit),
        }
        shown = words.get(self.stop_reason, "") if self.stop_reason is not None else ""
        return " ({})".format(shown) if shown else ""

    def to_dict(self, *, share: bool = False) -> Dict[str, Any]:
        """The result as JSON-safe data (:meth:`from_dict` turns it back).

        Parameters
        ----------
        share : bool, optional
            False (the default): every list is a new one.  True: the
            adjacency lists are the result's own and the label pairs
            tuples, which ``json`` writes as the same arrays; for writing
            the result out at once without copying a large graph.

        Returns
        -------
        dict
            :meth:`figures` (but ``vertices`` and ``raw_weight``, which the
            lists and ``raw`` give), the lists, the certificates, the method's
            own result under ``raw``, the stage times and the options.
            Vertex names that are not strings, integers or floats (tuples,
            for instance) are written as their ``str``; such a result reads
            back with those strings as names.
        """
        figures = self.figures()
        del figures["vertices"], figures["raw_weight"]
        # Names always written, 0 .. n-1 included, so that readers find every vertex by name.
        nodes = list(range(len(self.labels))) if self.nodes is None else json_names(self.nodes)
        search = self.search
        return {
            "kind": RESULT_KIND,
            "version": RESULT_VERSION,
            **figures,
            "labels": list(self.labels),
            "certificate": certificate_dict(self.certificate, nodes),
            "trajectory": [[seconds, weight] for seconds, weight in self.trajectory],
            "raw": {
                "labels": list(search.labels),
                "weight": search.weight,
                "quasi_infeasibility": search.quasi_infeasibility,
                "iterations": search.counter,
                "total_time": search.total_time,
                "time_to_best": search.time_to_best,
                "certificate": certificate_dict(self.raw_certificate, nodes),
                "trajectory": [[seconds, weight] for seconds, weight in search.trajectory],
                "lower_bound": search.lower_bound,
                "proven": search.proven,
            },
            "units_added": self.units_added,
            "units_removed": self.units_removed,
            "times": dict(self.times._asdict()),
            "options": self.options.to_dict(),
            "nodes": nodes,
            "labels_by_node": name_label_pairs(nodes, self.labels, share),
            "neighbors": list(self.neighbors) if share else [list(row) for row in self.neighbors],
        }

    @classmethod
    def from_dict(cls, data: Dict[str, Any]) -> "SolveResult":
        """Rebuild a result from :meth:`to_dict`'s data (e.g. a ``solve --json`` file).

        Parameters
        ----------
        data : dict
            What :meth:`to_dict` wrote; keys it does not know are ignored,
            and ``stop_reason`` may be missing (older files, which also lack
            the method's own trajectory: the result's then stands for it).

        Returns
        -------
        SolveResult

        Raises
        ------
        ValueError
            When ``data`` is not such a result.
        """
        if not isinstance(data, dict) or data.get("kind") != RESULT_KIND:
            raise ValueError('not a solve result (no "kind": {!r} entry)'.format(RESULT_KIND))
        if data.get("version") != RESULT_VERSION:
            raise ValueError(
                "solve result of version {!r}; this release reads version {}".format(
                    data.get("version"), RESULT_VERSION
                )
            )
        try:
            raw = data["raw"]
            search = SearchResult(
                labels=list(raw["labels"]),
                weight=raw["weight"],
                iterations=data["iterations"],
                counter=raw["iterations"],
                total_time=raw["total_time"],
                time_to_best=raw["time_to_best"],
                trajectory=trajectory_from(raw.get("trajectory", data["trajectory"])),
                stop_reason=stop_reason_from(data.get("stop_reason")),
                interrupted=data["interrupted"],
                quasi_infeasibility=raw["quasi_infeasibility"],
                lower_bound=raw.get("lower_bound"),
                proven=raw.get("proven"),
            )
            return cls(
                labels=list(data["labels"]),
                certificate=certificate_from(data["certificate"]),
                search=search,
                raw_certificate=certificate_from(raw["certificate"]),
                times=StepTimes(**{name: data["times"][name] for name in StepTimes._fields if name in data["times"]}),
                options=SearchOptions.from_dict(data["options"]),
                neighbors=[list(row) for row in data["neighbors"]],
                nodes=names_from(data["nodes"]),
                unfinished=data.get("unfinished"),
                **{name: data[name] for name in _SCALAR_FIELDS},
            )
        except (KeyError, TypeError) as error:
            raise ValueError("incomplete solve result: {}".format(error)) from None

    def plot(self, path: Optional[str] = None, **options: Any) -> Any:
        """Draw the graph with its labelling (:func:`quorvel_tools.plot.plot_labelling`).

        Parameters
        ----------
        path : str, optional
            An image file to write; without it the figure is returned.
        **options
            Passed to ``plot_labelling``.

        Returns
        -------
        object
            What ``plot_labelling`` returns.
        """
        plot = importlib.import_module("quorvel_tools.plot")
        return plot.plot_labelling(self.neighbors, self.labels, k=self.k, nodes=self.nodes, path=path, **options)
