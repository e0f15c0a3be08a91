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

import math
from typing import Any, Callable, Dict, NamedTuple, Optional, Tuple

from quorvel_tools._constants import INT32, UINT32, UINT64

__all__ = [
    "OPTIONS",
    "Option",
    "certified_arguments",
    "check_options",
    "flag",
    "vns_arguments",
]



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


# name, default, type, low, high, the quorvel.vns parameter, the certified_search parameter
_ROWS: Tuple[Tuple[str, Any, type, Any, Any, Optional[str], Optional[str]], ...] = (
    ("time_limit",           10.0,       float,  0.0,    float(INT32),  "time_limit",               "time_limit"),
    ("iter_limit",           None,       int,    0,      INT32,         "iter_limit",               "iteration_limit"),
    ("seed",                 None,       int,    0,      UINT64,        None,                       "seed"),
    ("stall",                None,       float,  0.0,    float(INT32),  None,                       "stall_limit"),
    ("k_min",                1,          int,    1,      INT32,         "k_min",                    None),
    ("k_max",                3,          int,    1,      INT32,         "k_max",                    None),
    ("move_prob",            0.5,        float,  0.0,    1.0,           "move_prob",                None),
    ("tries",                10,         int,    1,      INT32,         "tries",                    None),
    ("alternatives_cutoff",  1000,       int,    0,      UINT32,        "num_alternatives_cutoff",  None),
    ("take_all_bound",       50_000,     int,    0,      UINT64,        "comb_take_all_bound",      None),
    ("intense_max",          2_000,      int,    1,      UINT64,        "comb_intense_max",         None),
    ("lightweight_max",      200,        int,    1,      UINT64,        "comb_lightweight_max",     None),
    ("verbose",              False,      bool,   False,  True,          "verbose",                  None),
)

_HELP: Dict[str, str] = {
    "time_limit": "stop the search after this many seconds (the module's search takes whole seconds: "
        "a fraction is rounded up for it)",
    "iter_limit": "stop the search after this many steps, if the time limit has not stopped it before "
        "(default: no limit, the time limit decides)",
    "seed": "seed of the certified search's own random generator; the same seed and iteration limit give the "
        "same labelling (default: a fresh seed, shown in the report; the module's search has no seed)",
    "stall": "stop the certified search when its best labelling has not improved for this many seconds "
        "(default: never, the search uses its whole time limit; the module's search has no such stop)",
    "k_min": "smallest shake of the module's search: how many units are moved at random before a local search; "
        "the search returns to it after every accepted step",
    "k_max": "largest shake of the module's search: after a failed step the shake grows by one unit up to this "
        "size, then starts again from the smallest",
    "move_prob": "chance (0 to 1) that the module's search moves to a candidate exactly as good as the current labelling",
    "tries": "random attempts of the module's search at defending an attack that has too many ways of assigning "
        "defenders to try them all; more attempts miss fewer defences but take longer",
    "alternatives_cutoff": "attacks with fewer ways of assigning defenders than this are checked exactly by the module's "
        "search, by trying every way; the others by random attempts",
    "take_all_bound": "if the graph has at most this many attacks of K vertices, the module's search uses all of them; "
        "otherwise it gathers attacks from the radius-3 neighbourhoods of the vertices, and the local search's "
        "attacks from radius-1 neighbourhoods when radius 3 gives more than this many",
    "intense_max": "most attacks a candidate of the module's search must defend before it is accepted "
        "(a random sample of them when there are more)",
    "lightweight_max": "most attacks the module's local search works on (a random sample when there are more); "
        "fewer is faster, more gives better candidates",
    "verbose": "show the module's search step by step: the module prints its lines on standard output, "
        "solve and the command line show them on standard error",
}

OPTIONS: Tuple[Option, ...] = tuple(
    Option(name, default, type_, low, high, _HELP[name], vns_name, certified_name)
    for name, default, type_, low, high, vns_name, certified_name in _ROWS
)

_BY_NAME: Dict[str, Option] = {option.name: option for option in OPTIONS}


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
    settled here: ``stall`` stays None (no stall rule: the search uses its
    whole time limit), ``seed`` stays None (the caller draws one) and
    ``iter_limit`` stays None (no limit).

    Parameters
    ----------
    options : dict
        Option name to value.

    Returns
    -------
    dict
        Every option's checked value.

    Raises
    ------
    TypeError
        For an unknown name or a value of the wrong type.
    ValueError
        For a value out of range.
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
    return checked


# How a checked value is handed to quorvel.vns, where it differs from the value itself.
_TO_VNS: Dict[str, Callable[[Any], Any]] = {
    "time_limit": lambda seconds: int(math.ceil(seconds)),  # the module counts whole seconds
    "iter_limit": lambda steps: INT32 if steps is None else steps,  # it takes a number: none is the largest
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
