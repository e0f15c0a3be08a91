"""The search options: one frozen :class:`SearchOptions`, each option with one name in every layer.

Every field of :class:`SearchOptions` is one keyword argument of
:func:`quorvel_tools.solve`, one option of ``quorvel solve`` (the name with
``_`` turned into ``-``: ``alternatives_cutoff`` is
``--alternatives-cutoff``) and, for the certified search, the attribute of
the native options of the same name.  Its metadata give the allowed range,
the help text and the parameter of :func:`quorvel.vns` the value goes to
(None when the module's search does not take it); :data:`OPTIONS` lists
them as rows for the command line.

Each method uses only some of them (:data:`USED_BY`): :func:`solve` refuses
an option set to another value than its default for a method that does not
use it (:func:`unused_options`), so that the result's ``options`` never
reports a setting as if it had been used.
"""

import dataclasses
import math
import numbers
from dataclasses import dataclass, field
from typing import Any, Dict, FrozenSet, List, Mapping, NamedTuple, Optional, Tuple

from quorvel_tools._constants import INT32, UINT32, UINT64
from quorvel_tools._numbers import whole_number
from quorvel_tools.stop import AnyOf, IterationLimit, Stall, StopRule, TimeLimit

__all__ = ["OPTIONS", "USED_BY", "Option", "SearchOptions", "flag", "unused_options", "used_options", "vns_arguments"]


def _option(default: Any, kind: type, low: Any, high: Any, help: str, vns: Optional[str] = None) -> Any:
    return field(default=default, metadata={"type": kind, "low": low, "high": high, "help": help, "vns": vns})


@dataclass(frozen=True)
class SearchOptions:
    """The checked options of one search, built once and handed down as they are.

    Values are checked on construction (``TypeError`` for a wrong type,
    ``ValueError`` out of range); ``stall`` None is no stall rule (the
    search uses its whole time limit); ``seed`` None stays None until
    :func:`~quorvel_tools.solve.solve` draws one for the certified search,
    and ``threads`` None until it counts the cores the process may use;
    ``iter_limit`` None is no limit.
    """

    time_limit: float = _option(
        10.0,
        float,
        0.0,
        float(INT32),
        vns="time_limit",
        help="stop the search after this many seconds (the module's search takes whole seconds: "
        "a fraction is rounded up for it)",
    )
    iter_limit: Optional[int] = _option(
        None,
        int,
        0,
        INT32,
        vns="iter_limit",
        help="stop the search after this many steps, if the time limit has not stopped it before "
        "(default: no limit, the time limit decides)",
    )
    seed: Optional[int] = _option(
        None,
        int,
        0,
        UINT64,
        help="seed of the certified search's own random generator; the same seed, iteration limit and threads "
        "give the same labelling (default: a fresh seed, shown in the report; the module's search has no seed)",
    )
    stall: Optional[float] = _option(
        None,
        float,
        0.0,
        float(INT32),
        help="stop the certified search when its best labelling has not improved for this many seconds "
        "(default: never, the search uses its whole time limit; the module's search has no such stop)",
    )
    threads: Optional[int] = _option(
        None,
        int,
        1,
        4096,
        help="threads the certified search runs on; a seed and an iteration limit repeat a run exactly with the "
        "same number of threads (default: every core the process may use; the module's search uses one)",
    )
    k_min: int = _option(
        1,
        int,
        1,
        INT32,
        vns="k_min",
        help="smallest shake of the module's search: how many units are moved at random before a local search; "
        "the search returns to it after every accepted step",
    )
    k_max: int = _option(
        3,
        int,
        1,
        INT32,
        vns="k_max",
        help="largest shake of the module's search: after a failed step the shake grows by one unit up to this "
        "size, then starts again from the smallest",
    )
    move_prob: float = _option(
        0.5,
        float,
        0.0,
        1.0,
        vns="move_prob",
        help="chance (0 to 1) that the module's search moves to a candidate exactly as good as the current labelling",
    )
    tries: int = _option(
        10,
        int,
        1,
        INT32,
        vns="tries",
        help="random attempts of the module's search at defending an attack that has too many ways of assigning "
        "defenders to try them all; more attempts miss fewer defences but take longer",
    )
    alternatives_cutoff: int = _option(
        1000,
        int,
        0,
        UINT32,
        vns="num_alternatives_cutoff",
        help="attacks with fewer ways of assigning defenders than this are checked exactly by the module's "
        "search, by trying every way; the others by random attempts",
    )
    take_all_bound: int = _option(
        50_000,
        int,
        0,
        UINT64,
        vns="comb_take_all_bound",
        help="if the graph has at most this many attacks of K vertices, the module's search uses all of them; "
        "otherwise it gathers attacks from the radius-3 neighbourhoods of the vertices, and the local search's "
        "attacks from radius-1 neighbourhoods when radius 3 gives more than this many",
    )
    intense_max: int = _option(
        2_000,
        int,
        1,
        UINT64,
        vns="comb_intense_max",
        help="most attacks a candidate of the module's search must defend before it is accepted "
        "(a random sample of them when there are more)",
    )
    lightweight_max: int = _option(
        200,
        int,
        1,
        UINT64,
        vns="comb_lightweight_max",
        help="most attacks the module's local search works on (a random sample when there are more); "
        "fewer is faster, more gives better candidates",
    )
    verbose: bool = _option(
        False,
        bool,
        False,
        True,
        vns="verbose",
        help="show the module's search step by step: the module prints its lines on standard output, "
        "solve and the command line show them on standard error",
    )

    def __post_init__(self) -> None:
        for option in OPTIONS:
            value = getattr(self, option.name)
            if value is not None or option.default is not None:
                object.__setattr__(self, option.name, _checked(option, value))
        if self.k_max < self.k_min:
            raise ValueError("k_max ({}) must not be smaller than k_min ({})".format(self.k_max, self.k_min))

    @property
    def stop(self) -> StopRule:
        """The certified search's stop rules: the time limit, and the stall rule and iteration limit if any."""
        rule = TimeLimit(self.time_limit) | AnyOf()
        if self.stall is not None:
            rule = rule | Stall(self.stall)
        return rule if self.iter_limit is None else rule | IterationLimit(self.iter_limit)

    def to_dict(self) -> Dict[str, Any]:
        """Every option by name, in the order of :data:`OPTIONS` (as JSON and the batch store them)."""
        return {option.name: getattr(self, option.name) for option in OPTIONS}

    @classmethod
    def from_dict(cls, data: Mapping[str, Any]) -> "SearchOptions":
        """The options :meth:`to_dict` wrote; names this release does not know are ignored."""
        return cls(**{name: data[name] for name in _NAMES if name in data})


class Option(NamedTuple):
    """One search option as the command line shows it."""

    name: str  # the keyword of solve(); the command-line flag is derived from it
    default: Any  # None: decided from the other options (see the help)
    type: type  # int, float or bool
    low: Any
    high: Any
    help: str
    vns_name: Optional[str]  # the parameter of quorvel.vns, or None


#: One row per field of :class:`SearchOptions`, in its order.
OPTIONS: Tuple[Option, ...] = tuple(
    Option(
        f.name,
        f.default,
        f.metadata["type"],
        f.metadata["low"],
        f.metadata["high"],
        f.metadata["help"],
        f.metadata["vns"],
    )
    for f in dataclasses.fields(SearchOptions)
)

_NAMES = frozenset(option.name for option in OPTIONS)


def flag(option: Option) -> str:
    """The command-line spelling of ``option``: ``alternatives_cutoff`` -> ``--alternatives-cutoff``."""
    return "--" + option.name.replace("_", "-")


_THE_SEARCH = frozenset({"time_limit", "iter_limit", "seed", "stall", "threads"})

#: The options each method uses.  The exact method uses the certified search's
#: options for the labelling it starts from, none of them when given ``start``.
USED_BY: Dict[str, FrozenSet[str]] = {
    "certified": _THE_SEARCH,
    "vns": frozenset(option.name for option in OPTIONS if option.vns_name is not None),
    "exact": _THE_SEARCH,
}


def used_options(method: str, started: bool = False) -> List[str]:
    """The options ``method`` uses, in the order of :data:`OPTIONS` (``started``: as :func:`unused_options`)."""
    used = frozenset({"time_limit"}) if method == "exact" and started else USED_BY[method]
    return [option.name for option in OPTIONS if option.name in used]


def unused_options(options: SearchOptions, method: str, started: bool = False) -> List[str]:
    """The options set away from their defaults that ``method`` does not use, in the order of :data:`OPTIONS`.

    Parameters
    ----------
    options : SearchOptions
        The options given.
    method : str
        A key of :data:`USED_BY`.
    started : bool
        For the exact method: given a starting labelling, it runs no
        certified search, so it uses the time limit alone.

    Returns
    -------
    list of str
        Option names; empty when every option set applies.
    """
    used = used_options(method, started)
    defaults = SearchOptions(time_limit=options.time_limit)  # the stall rule's default follows the time limit
    return [
        option.name
        for option in OPTIONS
        if option.name not in used and getattr(options, option.name) != getattr(defaults, option.name)
    ]


def _checked(option: Option, value: Any) -> Any:
    if option.type is bool:
        return bool(value)
    if option.type is float:
        if not isinstance(value, numbers.Real) or isinstance(value, bool) or type(value).__name__ == "bool_":
            raise TypeError("{} must be a number, not {!r}".format(option.name, value))
        value = float(value)
    else:
        try:
            value = whole_number(value, option.name)  # numpy integers and whole floats too
        except TypeError:
            raise TypeError("{} must be an int, not {!r}".format(option.name, value)) from None
    if not option.low <= value <= option.high:  # also refuses nan
        raise ValueError("{} must be between {} and {}, not {}".format(option.name, option.low, option.high, value))
    return value


def vns_arguments(options: SearchOptions) -> Dict[str, Any]:
    """The keyword arguments of :func:`quorvel.vns` for ``options``.

    The time limit is rounded up to whole seconds (0.5 becomes 1), since the
    module counts whole seconds, and no iteration limit is the largest it
    takes; options without a ``vns_name`` are left out.
    """
    arguments = {option.vns_name: getattr(options, option.name) for option in OPTIONS if option.vns_name}
    arguments["time_limit"] = int(math.ceil(options.time_limit))
    arguments["iter_limit"] = INT32 if options.iter_limit is None else options.iter_limit
    return arguments
