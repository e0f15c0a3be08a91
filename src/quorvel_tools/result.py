"""What :func:`~quorvel_tools.solve.solve` returns, and its one JSON form.

:class:`SolveResult` holds the labelling handed to the user with its exact
certificate, what the method itself returned (:class:`SearchResult`), the
time each stage took (:class:`StepTimes`) and why the search stopped.
:meth:`SolveResult.to_dict` and :meth:`SolveResult.from_dict` are the only
serializer: ``quorvel solve --json`` files and batch rows are written by
them.
"""

import importlib
import math
from dataclasses import dataclass, field
from typing import Any, Dict, List, NamedTuple, Optional, Sequence, Tuple, Union

from quorvel_tools._constants import RESULT_KIND, RESULT_VERSION
from quorvel_tools._native import StopReason
from quorvel_tools.certificate import Certificate
from quorvel_tools.options import SearchOptions

__all__ = [
    "METHODS",
    "OVERHEAD_SECONDS",
    "RESULT_KIND",
    "RESULT_VERSION",
    "SEEDED_METHODS",
    "SearchResult",
    "SolveResult",
    "StepTimes",
    "StopReason",
    "certificate_dict",
    "json_name",
]

#: The methods :func:`~quorvel_tools.solve.solve` knows, in the order the help lists them.
METHODS = ("certified", "vns", "exact")

#: Methods whose result depends on the seed.  The others give one result per
#: graph and ``k`` (the module's search draws from a generator seeded once per
#: process; the exact method starts from a fixed seed), so they run once.
SEEDED_METHODS = frozenset({"certified"})

#: Seconds :func:`~quorvel_tools.solve.solve` may run past its time limit (not counting a
#: lower bound asked for, which has its own) before the report says so.
OVERHEAD_SECONDS = 1.0

Node = Any
Trajectory = List[Tuple[float, int]]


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


# The fields of a SolveResult that JSON holds as they are.
_SCALAR_FIELDS = (
    "weight", "k", "units_added", "units_removed", "certified", "method", "seed", "lower_bound", "proven",
    "iterations", "interrupted",
)


@dataclass(frozen=True, repr=False)
class SolveResult:
    """The outcome of :func:`~quorvel_tools.solve.solve`.

    Attributes
    ----------
    labels : list of int
        The labelling handed to the user (``labels[i]`` is the label of
        vertex ``i``; :attr:`labels_by_node` keys them by vertex name).
    weight : int
        Its sum.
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
    seed : int or None
        The certified search's seed; None for the methods without one.
    lower_bound : int or None
        A weight no labelling can go below, when known.
    proven : bool or None
        Whether ``weight`` is proven optimal; None when nothing is known.
    iterations : int
        The steps the method performed.
    trajectory : list of (float, int)
        ``(seconds, certified weight)`` of each improvement.
    interrupted : bool
        Whether Ctrl-C ended the method early (the best labelling is kept).
    neighbors : list of list of int
        The graph as adjacency lists.
    nodes : list or None
        The name of each vertex; None when vertex ``i`` is simply ``i``.
    stop_reason : StopReason or None
        Why the method stopped (JSON holds its ``text``); None in results
        stored before it was recorded.
    unfinished : str or None
        The stage after the search that a second Ctrl-C cut short
        (``"certify_raw"``, ``"repair"``, ``"tighten"`` or ``"certify"``):
        ``labels`` is then the method's own labelling, certified as the
        method went; None when every stage finished.
    """

    labels: List[int]
    weight: int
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
    seed: Optional[int]
    lower_bound: Optional[int]
    proven: Optional[bool]
    iterations: int
    trajectory: Trajectory
    interrupted: bool
    neighbors: List[List[int]] = field(default_factory=list)
    nodes: Optional[List[Node]] = None
    stop_reason: Optional[StopReason] = None
    unfinished: Optional[str] = None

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
        if self.stop_reason is not None:
            parts.append("stop_reason={!r}".format(self.stop_reason.text))
        if self.interrupted:
            parts.append("interrupted=True")
        parts.append("vertices={}".format(len(self.labels)))
        return "SolveResult({})".format(", ".join(parts))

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
            Vertex names that are not strings, integers or floats (tuples,
            for instance) are written as their ``str``; such a result reads
            back with those strings as names.
        """
        nodes = None if self.nodes is None else _json_names(self.nodes)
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
            "certificate": certificate_dict(self.certificate),
            "lower_bound": self.lower_bound,
            "proven": self.proven,
            "gap": self.gap,
            "iterations": self.iterations,
            "time_to_best": self.time_to_best,
            "total_time": self.total_time,
            "trajectory": [[seconds, weight] for seconds, weight in self.trajectory],
            "interrupted": self.interrupted,
            "stop_reason": None if self.stop_reason is None else self.stop_reason.text,
            "reproducible": self.reproducible,
            "unfinished": self.unfinished,
            "overrun": None if self.overrun is None else {"seconds": self.overrun[0], "stage": self.overrun[1]},
            "raw": {
                "labels": list(self.search.labels),
                "weight": self.search.weight,
                "quasi_infeasibility": self.search.quasi_infeasibility,
                "iterations": self.search.iterations,
                "total_time": self.search.total_time,
                "time_to_best": self.search.time_to_best,
                "certificate": certificate_dict(self.raw_certificate),
            },
            "units_added": self.units_added,
            "units_removed": self.units_removed,
            "times": dict(self.times._asdict()),
            "options": self.options.to_dict(),
            "nodes": nodes,
            "labels_by_node": None if nodes is None else _pairs(nodes, self.labels, share),
            "neighbors": list(self.neighbors) if share else [list(row) for row in self.neighbors],
        }

    @classmethod
    def from_dict(cls, data: Dict[str, Any]) -> "SolveResult":
        """Rebuild a result from :meth:`to_dict`'s data (e.g. a ``solve --json`` file).

        Parameters
        ----------
        data : dict
            What :meth:`to_dict` wrote; keys it does not know are ignored,
            and ``stop_reason`` may be missing (older files).

        Returns
        -------
        SolveResult

        Raises
        ------
        ValueError
            When ``data`` is not such a result.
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
                options=SearchOptions.from_dict(data["options"]),
                trajectory=[(float(seconds), int(weight)) for seconds, weight in data["trajectory"]],
                neighbors=[list(row) for row in data["neighbors"]],
                nodes=None if data["nodes"] is None else list(data["nodes"]),
                stop_reason=_stop_reason(data.get("stop_reason")),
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


_STOP_REASONS = {reason.text: reason for reason in StopReason.__members__.values()}


def _stop_reason(text: Optional[str]) -> Optional[StopReason]:
    if text is None:
        return None
    if text not in _STOP_REASONS:
        raise ValueError("unknown stop reason {!r}".format(text))
    return _STOP_REASONS[text]


def json_name(node: Node) -> Union[str, int, float]:
    """A vertex name as JSON holds it: strings, integers and floats as they are, anything else as its ``str``.

    Parameters
    ----------
    node : object
        A vertex name.

    Returns
    -------
    str, int or float
        ``True`` and ``False`` become ``"True"`` and ``"False"``, so that
        they read back as names, not as numbers.
    """
    if isinstance(node, (str, int, float)) and not isinstance(node, bool):
        return node
    return str(node)


def _json_names(nodes: Sequence[Node]) -> List[Union[str, int, float]]:
    """:func:`json_name` of each name, without a call per name when all are plain already."""
    if set(map(type, nodes)) <= {str, int, float}:
        return list(nodes)
    return [json_name(node) for node in nodes]


def _pairs(names: Sequence[object], labels: Sequence[int], share: bool) -> List[Any]:
    """``[name, label]`` per vertex; tuples when ``share`` (zip builds them in C)."""
    if share:
        return list(zip(names, labels))
    return [[name, label] for name, label in zip(names, labels)]


_CERTIFICATE_FIELDS = ("defended", "attack", "sets_examined", "violating_set")


def certificate_dict(certificate: Certificate) -> Dict[str, Any]:
    """A certificate as JSON-safe data, one key per field.

    Parameters
    ----------
    certificate : Certificate

    Returns
    -------
    dict
        ``defended``, ``attack``, ``sets_examined`` and ``violating_set``.
    """
    return {name: getattr(certificate, name) for name in _CERTIFICATE_FIELDS}


def _certificate_from(data: Dict[str, Any]) -> Certificate:
    return Certificate(**{name: data[name] for name in _CERTIFICATE_FIELDS if name in data})
