"""The search options, each with one name in Python and on the command line.

Every row of :data:`OPTIONS` is one keyword argument of
:func:`quorvel_tools.solve` and one option of ``quorvel solve``: the Python
name with ``_`` turned into ``-`` (``alternatives_cutoff`` is
``--alternatives-cutoff``).  ``vns_name`` is the parameter of
:func:`quorvel.vns` the value is passed to (None when the module's search
does not take it) and ``certified_name`` the parameter of
:func:`quorvel_tools.certified.certified_search` (None likewise).

An option that applies to neither method given to :func:`solve` is accepted
and ignored, so one set of options serves every method; the result's
``options`` records the values used.
"""

import argparse
import math
from typing import Any, Callable, Dict, NamedTuple, Optional, Tuple

__all__ = [
    "OPTIONS",
    "Option",
    "add_arguments",
    "by_name",
    "certified_arguments",
    "check_options",
    "flag",
    "vns_arguments",
]

INT32 = 2 ** 31 - 1
UINT32 = 2 ** 32 - 1
UINT64 = 2 ** 64 - 1


class Option(NamedTuple):
    """One search option: its default, allowed range, meaning, and where it goes."""

    name: str  # the keyword of solve(); the command-line flag is derived from it
    default: Any  # None: decided by solve() from the other options (see the help)
    type: type  # int, float or bool
    low: Any
    high: Any
    help: str
    vns_name: Optional[str]
    certified_name: Optional[str]


OPTIONS: Tuple[Option, ...] = (
    Option(
        "time_limit", 10.0, float, 0.0, float(INT32),
        "stop the search after this many seconds (the module's search takes whole seconds: "
        "a fraction is rounded up for it)",
        "time_limit", "time_limit",
    ),
    Option(
        "iter_limit", 1_000_000, int, 0, INT32,
        "stop the search after this many steps, if the time limit has not stopped it before",
        "iter_limit", "iteration_limit",
    ),
    Option(
        "seed", None, int, 0, UINT64,
        "seed of the certified search's own random generator; the same seed and iteration limit give the "
        "same labelling (default: a fresh seed, shown in the report; the module's search has no seed)",
        None, "seed",
    ),
    Option(
        "stall", None, float, 0.0, float(INT32),
        "stop the certified search when its best labelling has not improved for this many seconds "
        "(default: half the time limit, at least 1 s; the module's search has no such stop)",
        None, "stall_limit",
    ),
    Option(
        "k_min", 1, int, 1, INT32,
        "smallest shake of the module's search: how many units are moved at random before a local search; "
        "the search returns to it after every improvement",
        "k_min", None,
    ),
    Option(
        "k_max", 3, int, 1, INT32,
        "largest shake of the module's search: after a failed step the shake grows by one unit up to this "
        "size, then starts again from the smallest",
        "k_max", None,
    ),
    Option(
        "move_prob", 0.5, float, 0.0, 1.0,
        "chance (0 to 1) that the module's search moves to a candidate exactly as good as the current labelling",
        "move_prob", None,
    ),
    Option(
        "tries", 10, int, 1, INT32,
        "random attempts of the module's search at defending an attack that has too many ways of assigning "
        "defenders to try them all; more attempts miss fewer defences but take longer",
        "tries", None,
    ),
    Option(
        "alternatives_cutoff", 1000, int, 0, UINT32,
        "attacks with fewer ways of assigning defenders than this are checked exactly by the module's "
        "search, by trying every way; the others by random attempts",
        "num_alternatives_cutoff", None,
    ),
    Option(
        "take_all_bound", 50_000, int, 0, UINT64,
        "if the graph has at most this many attacks of K vertices, the module's search uses all of them; "
        "otherwise it gathers attacks from the neighbourhoods of the vertices",
        "comb_take_all_bound", None,
    ),
    Option(
        "intense_max", 2_000, int, 1, UINT64,
        "most attacks a candidate of the module's search must defend before it is accepted "
        "(a random sample of them when there are more)",
        "comb_intense_max", None,
    ),
    Option(
        "lightweight_max", 200, int, 1, UINT64,
        "most attacks the module's local search works on (a random sample when there are more); "
        "fewer is faster, more gives better candidates",
        "comb_lightweight_max", None,
    ),
    Option(
        "verbose", False, bool, False, True,
        "show the module's search step by step (on standard error)",
        "verbose", None,
    ),
)

_BY_NAME: Dict[str, Option] = {option.name: option for option in OPTIONS}


def by_name(name: str) -> Option:
    """The row of option ``name``; ``KeyError`` if there is none."""
    return _BY_NAME[name]


def flag(option: Option) -> str:
    """The command-line spelling of ``option``: ``alternatives_cutoff`` -> ``--alternatives-cutoff``."""
    return "--" + option.name.replace("_", "-")


def _is_int(value: Any) -> bool:
    return isinstance(value, int) and not isinstance(value, bool)


def _checked(option: Option, value: Any) -> Any:
    if option.type is bool:
        return bool(value)
    if option.type is float:
        if not isinstance(value, (int, float)) or isinstance(value, bool):
            raise TypeError("{} must be a number, not {!r}".format(option.name, value))
        value = float(value)
    elif not _is_int(value):
        raise TypeError("{} must be an int, not {!r}".format(option.name, value))
    if not option.low <= value <= option.high:  # also refuses nan
        raise ValueError("{} must be between {} and {}, not {}".format(option.name, option.low, option.high, value))
    return value


def check_options(options: Dict[str, Any]) -> Dict[str, Any]:
    """Return every option of :data:`OPTIONS` with its checked value.

    Missing options get their defaults; the ones that default to None are
    settled here: ``stall`` becomes half the time limit (at least 1 s) and
    ``seed`` stays None (the caller draws one).  Raises ``TypeError`` for an
    unknown name or a value of the wrong type and ``ValueError`` for a value
    out of range.
    """
    unknown = sorted(set(options) - set(_BY_NAME))
    if unknown:
        raise TypeError("unknown search option(s): {}".format(", ".join(unknown)))
    checked: Dict[str, Any] = {}
    for option in OPTIONS:
        value = options.get(option.name, option.default)
        checked[option.name] = None if value is None and option.default is None else _checked(option, value)
    if checked["k_max"] < checked["k_min"]:
        raise ValueError("k_max ({}) must not be smaller than k_min ({})".format(checked["k_max"], checked["k_min"]))
    if checked["stall"] is None:
        checked["stall"] = max(1.0, checked["time_limit"] / 2)
    return checked


# How a checked value is handed to quorvel.vns, where it differs from the value itself.
_TO_VNS: Dict[str, Callable[[Any], Any]] = {
    "time_limit": lambda seconds: int(math.ceil(seconds)),  # the module counts whole seconds
}


def vns_arguments(options: Dict[str, Any]) -> Dict[str, Any]:
    """The keyword arguments of :func:`quorvel.vns` for checked ``options``.

    The time limit is rounded up to whole seconds (0.5 becomes 1); options
    without a ``vns_name`` are left out.
    """
    arguments: Dict[str, Any] = {}
    for option in OPTIONS:
        if option.vns_name is not None:
            convert = _TO_VNS.get(option.name)
            value = options[option.name]
            arguments[option.vns_name] = convert(value) if convert is not None else value
    return arguments


def certified_arguments(options: Dict[str, Any]) -> Dict[str, Any]:
    """The keyword arguments of ``certified_search`` for checked ``options``."""
    return {
        option.certified_name: options[option.name] for option in OPTIONS if option.certified_name is not None
    }


# ------------------------------------------------------------ command line


def _show(value: Any) -> str:
    if _is_int(value) and abs(value) >= 10_000:
        return "{:,}".format(value)
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    return str(value)


def add_arguments(group: "argparse._ActionsContainer", types: Dict[type, Callable[[Option], Callable[[str], Any]]]) -> None:
    """Add one command-line option per row of :data:`OPTIONS` to ``group``.

    ``types`` gives, for ``int`` and ``float``, a factory of the argparse
    ``type`` converter that checks the row's range.
    """
    for option in OPTIONS:
        if option.type is bool:
            group.add_argument(flag(option), dest=option.name, action="store_true", help=option.help)
            continue
        default = "" if option.default is None else " (default: {})".format(_show(option.default))
        group.add_argument(
            flag(option), dest=option.name, metavar=_metavar(option), type=types[option.type](option),
            default=option.default, help=option.help + default,
        )


def _metavar(option: Option) -> str:
    if option.type is float:
        return "P" if option.high == 1.0 else "SECONDS"
    return "N"
