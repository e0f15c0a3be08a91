"""How much memory a run of :func:`quorvel.vns` holds, known before it starts.

:func:`quorvel.vns` first builds its attack sets in full and only then
samples them down to ``intense_max`` and ``lightweight_max``: every
``k``-subset of the vertices when there are at most ``take_all_bound`` of
them, otherwise the distinct ``k``-subsets of the radius-3 neighbourhoods
(and, when those outnumber ``take_all_bound``, a second list from the
radius-1 neighbourhoods).  Its swap local search then holds every pair of
vertices, twice, on a graph of up to 65,536 vertices.  On a large graph that
can exceed the machine's memory long before the time limit matters, so
:func:`check_vns_memory` refuses such a request up front with
:class:`MemoryError`.

The estimate is the core's (``quorvel_tools._native.estimate_vns_memory``):
the attacks are counted by the walk that builds them, or, on graphs where
that walk would take long, estimated from a fixed-seed sample of it, so the
same graph always gets the same estimate.
"""

import os
from typing import Mapping, NamedTuple, Optional, Sequence, Tuple

from quorvel_tools import _native

__all__ = [
    "DEFAULT_INTENSE_MAX",
    "DEFAULT_LIGHTWEIGHT_MAX",
    "DEFAULT_TAKE_ALL_BOUND",
    "VnsMemory",
    "attack_bytes",
    "check_vns_memory",
    "default_budget",
    "estimate_vns_memory",
]

#: ``take_all_bound`` when ``options`` does not name it (the search's default).
DEFAULT_TAKE_ALL_BOUND = 50_000
#: ``intense_max`` when ``options`` does not name it.
DEFAULT_INTENSE_MAX = 2_000
#: ``lightweight_max`` when ``options`` does not name it.
DEFAULT_LIGHTWEIGHT_MAX = 200


class VnsMemory(NamedTuple):
    """What a run of :func:`quorvel.vns` holds, estimated before it starts.

    Attributes
    ----------
    take_all : bool
        Every ``k``-subset of the vertices is an attack.
    exact : bool
        The attack counts are exact, not estimated from a sample.
    intense, light : int
        Attacks of the first list, and of the radius-1 list when one is built (else 0).
    attack_bytes : int
        Bytes of one attack held in a list.
    full_lists_bytes, samples_bytes : int
        The lists as built, and the samples drawn from them.
    construction_bytes : int
        What building the lists takes on top, freed before the search.
    search_bytes : int
        The graph's copy, the checks' scratch and the swap search's pair lists.
    pairs_bytes : int
        The pair lists alone (every pair of vertices, twice on up to 65,536 vertices).
    peak_bytes : int
        The sum of the four groups, a bound on the most the run holds at once.
    """

    take_all: bool
    exact: bool
    intense: int
    light: int
    attack_bytes: int
    full_lists_bytes: int
    samples_bytes: int
    construction_bytes: int
    search_bytes: int
    pairs_bytes: int
    peak_bytes: int

    @property
    def attacks(self) -> int:
        """Attacks of both lists before sampling."""
        return self.intense + self.light


def _core_estimate(
    neighbors: Sequence[Sequence[int]], k: int, take_all_bound: int, intense_max: int, lightweight_max: int
) -> _native.VnsMemoryEstimate:
    return _native.estimate_vns_memory(neighbors, k, take_all_bound, intense_max, lightweight_max)


def attack_bytes(k: int, flat: bool) -> int:
    """Bytes one attack of ``k`` vertices takes, as the core counts them.

    Parameters
    ----------
    k : int
        Vertices per attack.
    flat : bool
        Add what the attack takes while its neighbourhood list is built: its
        flat copy, its hash and its place in the list's order.

    Returns
    -------
    int
        The bytes of one list entry (with ``flat``, and of its construction).
    """
    fields = _core_estimate([], k, 0, 1, 1)
    return fields.flat_attack_bytes if flat else fields.attack_bytes


def default_budget() -> Optional[int]:
    """A quarter of the machine's physical memory.

    Returns
    -------
    int or None
        Bytes, or None where the physical memory cannot be read.
    """
    try:
        pages = os.sysconf("SC_PHYS_PAGES")
        page_size = os.sysconf("SC_PAGE_SIZE")
    except (AttributeError, ValueError, OSError):
        return None
    if pages <= 0 or page_size <= 0:
        return None
    return int(pages) * int(page_size) // 4


def _option(options: Mapping[str, object], name: str, vns_name: str, default: int) -> int:
    value = options.get(name, options.get(vns_name, default))
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError("{} must be an int, not {!r}".format(name, value))
    if value < 0:
        raise ValueError("{} must not be negative, got {}".format(name, value))
    return value


def estimate_vns_memory(neighbors: Sequence[Sequence[int]], k: int, options: Mapping[str, object]) -> VnsMemory:
    """Estimate what ``quorvel.vns`` holds on this graph with these options.

    Parameters
    ----------
    neighbors : sequence of sequences of int
        Adjacency lists.
    k : int
        Vertices per attack (the search's ``num_attacks``).
    options : mapping
        Search options by their Python names (``take_all_bound``,
        ``intense_max``, ``lightweight_max``; the ``comb_`` spellings of
        ``vns`` are accepted as well); a missing one takes its default.

    Returns
    -------
    VnsMemory
        The attack counts and the bytes by group.

    Raises
    ------
    TypeError
        An option that is not an int.
    ValueError
        A negative option.
    IndexError
        An adjacency entry that names no vertex.
    """
    fields = _core_estimate(
        neighbors,
        k,
        _option(options, "take_all_bound", "comb_take_all_bound", DEFAULT_TAKE_ALL_BOUND),
        _option(options, "intense_max", "comb_intense_max", DEFAULT_INTENSE_MAX),
        _option(options, "lightweight_max", "comb_lightweight_max", DEFAULT_LIGHTWEIGHT_MAX),
    )
    return VnsMemory._make(getattr(fields, name) for name in VnsMemory._fields)  # the core's names


def _human(size: float) -> str:
    for unit in ("bytes", "KB", "MB", "GB", "TB"):
        if size < 1024 or unit == "TB":
            return ("{:.0f} {}" if unit == "bytes" else "{:.1f} {}").format(size, unit)
        size /= 1024
    raise AssertionError("unreachable")


def check_vns_memory(
    neighbors: Sequence[Sequence[int]], k: int, options: Mapping[str, object], budget: Optional[int] = None
) -> Tuple[int, int]:
    """Refuse a search that would not fit the memory budget.

    Nothing large is allocated before the refusal.

    Parameters
    ----------
    neighbors : sequence of sequences of int
        Adjacency lists.
    k : int
        Vertices per attack.
    options : mapping
        Search options, as for :func:`estimate_vns_memory`.
    budget : int, optional
        Bytes; defaults to :func:`default_budget` (no check where that cannot be read).

    Returns
    -------
    tuple of (int, int)
        The attacks of both lists before sampling and
        :attr:`VnsMemory.peak_bytes`.

    Raises
    ------
    MemoryError
        The estimate is larger than the budget; the message names it and the
        options that shrink it.
    TypeError, ValueError, IndexError
        As :func:`estimate_vns_memory`.
    """
    limit = default_budget() if budget is None else budget
    e = estimate_vns_memory(neighbors, k, options)
    if limit is None or e.peak_bytes <= limit:
        return e.attacks, e.peak_bytes
    bound = _option(options, "take_all_bound", "comb_take_all_bound", DEFAULT_TAKE_ALL_BOUND)
    if e.take_all:
        how = ", a take_all_bound below {:,} (now {:,}) to gather attacks from neighbourhoods instead".format(
            e.intense, bound
        )
    elif e.light:
        how = ", a take_all_bound of at least {:,} (now {:,}) to skip the second, radius-1 list".format(
            e.intense, bound
        )
    else:
        how = ""
    pairs = ""
    if 2 * e.pairs_bytes > e.peak_bytes:
        pairs = ", and its local search lists every pair of the {:,} vertices".format(len(neighbors))
    raise MemoryError(
        "the search would hold about {} ({:,} attacks of {} vertices, estimated before sampling{}), "
        "more than the memory limit of {}; shrink it with a smaller k{}, or use method 'certified', "
        "which builds no attack sets".format(_human(e.peak_bytes), e.attacks, k, pairs, _human(limit), how)
    )
