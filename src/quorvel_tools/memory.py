"""How much memory the search's attack sets take, known before they are built.

:func:`quorvel.vns` first builds its attack sets in full and only then
samples them down to ``intense_max`` and ``lightweight_max``: every
``k``-subset of the vertices when there are at most ``take_all_bound`` of
them, otherwise the distinct ``k``-subsets of the radius-3 neighbourhoods
(and, when those outnumber ``take_all_bound``, a second list from the
radius-1 neighbourhoods).  On a large graph that can exceed the machine's
memory long before the time limit matters, so :func:`check_vns_memory`
refuses such a request up front with :class:`MemoryError`.

The neighbourhood count is estimated, not built: a distinct attack ``A``
appears in the neighbourhood of every vertex that reaches all of ``A``
(its owners), so summing ``1 / owners(A)`` over the attacks of every
neighbourhood counts each distinct attack once.  That sum is estimated from
a fixed-seed sample of vertices and of attacks inside their neighbourhoods,
so the same graph always gets the same estimate; small graphs are walked
vertex by vertex.
"""

import math
import os
import random
from typing import Dict, List, Mapping, Optional, Sequence, Set, Tuple

import quorvel

__all__ = ["DEFAULT_TAKE_ALL_BOUND", "attack_bytes", "check_vns_memory", "default_budget", "estimate_vns_attacks"]

#: ``take_all_bound`` when ``options`` does not name it (the search's default).
DEFAULT_TAKE_ALL_BOUND = 50_000

_VERTEX_SAMPLES = 200  # vertices whose neighbourhoods are looked at
_ATTACK_SAMPLES = 5  # attacks drawn from each of them
_SEED = 20240917


def attack_bytes(k: int, flat: bool) -> int:
    """Bytes one attack of ``k`` vertices takes in an attack list.

    A list entry is a vector header (24 bytes) and its heap block (the
    allocator's 16-byte granules, 32 bytes at least).  ``flat``: the
    neighbourhood construction also keeps each attack flat with its hash and
    ordering positions until the list is built (4 k + 28 bytes).
    """
    payload = 4 * max(k, 0)
    block = max(32, (payload + 8 + 15) // 16 * 16)
    return 24 + block + ((4 * max(k, 0) + 28) if flat else 0)


def default_budget() -> Optional[int]:
    """A quarter of the machine's physical memory in bytes, or None where it cannot be read."""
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
    return value


class _Reach:
    """Vertices within ``s`` steps along the lists, and who reaches a vertex so."""

    def __init__(self, neighbors: Sequence[Sequence[int]], k: int) -> None:
        self.neighbors = neighbors
        n = len(neighbors)
        reverse: List[List[int]] = [[] for _ in range(n)]
        for v, adj in enumerate(neighbors):
            for u in adj:
                reverse[u].append(v)
        self.reverse = reverse
        self._reverse_balls: Dict[Tuple[int, int], Set[int]] = {}
        # Vertices of components smaller than k are in every neighbourhood.
        self.small: Set[int] = set()
        if k > 1:
            for component in quorvel.find_connected_components([list(adj) for adj in neighbors]):
                if len(component) < k:
                    self.small.update(component)

    @staticmethod
    def _ball(lists: Sequence[Sequence[int]], v: int, s: int) -> Set[int]:
        seen = {v}
        frontier = [v]
        for _ in range(s):
            nxt = []
            for x in frontier:
                for y in lists[x]:
                    if y not in seen:
                        seen.add(y)
                        nxt.append(y)
            frontier = nxt
        return seen

    def region(self, v: int, s: int) -> Set[int]:
        return self._ball(self.neighbors, v, s) | self.small

    def owners(self, attack: Sequence[int], s: int) -> int:
        common: Optional[Set[int]] = None
        for a in attack:
            if a in self.small:
                continue
            reach = self._reverse_balls.get((a, s))
            if reach is None:
                reach = self._reverse_balls[a, s] = self._ball(self.reverse, a, s)
            common = reach if common is None else common & reach
        return len(self.neighbors) if common is None else len(common)


def _distinct_attacks(reach: _Reach, n: int, k: int, s: int, possible: int) -> int:
    """Estimated number of distinct k-subsets of the radius-s neighbourhoods."""
    rng = random.Random(_SEED + s)
    vertices = range(n) if n <= _VERTEX_SAMPLES else rng.sample(range(n), _VERTEX_SAMPLES)
    total = 0.0
    for v in vertices:
        region = sorted(reach.region(v, s))
        combos = math.comb(len(region), k)
        if combos == 0:
            continue
        draws = min(_ATTACK_SAMPLES, combos)
        inverse = sum(1.0 / reach.owners(rng.sample(region, k), s) for _ in range(draws))
        total += combos * inverse / draws
    estimate = total * n / len(vertices)
    return min(possible, max(1, int(round(estimate))))


class _Estimate:
    def __init__(self, take_all: bool, intense: int, light: int, size: int) -> None:
        self.take_all = take_all
        self.intense = intense  # the first list (every k-subset, or the radius-3 attacks)
        self.light = light  # the radius-1 list when it is built as well, else 0
        self.size = size


def _estimate(neighbors: Sequence[Sequence[int]], k: int, bound: int) -> _Estimate:
    n = len(neighbors)
    if k <= 0 or k > n:
        return _Estimate(True, 1 if k == 0 else 0, 0, 0)
    # The search decides with its own (wrapping) count, as here.
    if bound >= quorvel.calc_num_combinations(n, k):
        count = math.comb(n, k)
        return _Estimate(True, count, 0, count * attack_bytes(k, flat=False))
    possible = math.comb(n, k)
    reach = _Reach(neighbors, k)
    intense = _distinct_attacks(reach, n, k, 3, possible)
    size = intense * attack_bytes(k, flat=True)
    if n * n // 8 <= 64 << 20:  # the owner bit sets of the neighbourhood construction
        size += n * ((n + 63) // 64) * 8
    light = 0
    if bound < intense:  # a second, radius-1 list, held alongside the first
        light = _distinct_attacks(reach, n, k, 1, possible)
        size += light * attack_bytes(k, flat=True)
    return _Estimate(False, intense, light, size)


def estimate_vns_attacks(
    neighbors: Sequence[Sequence[int]], k: int, options: Mapping[str, object]
) -> Tuple[int, int]:
    """Estimated ``(attacks, bytes)`` of the attack sets ``quorvel.vns`` builds before sampling.

    ``options`` holds the search options by their Python names
    (``take_all_bound``; ``comb_take_all_bound`` is accepted as well); a
    missing one takes its default.  The take-all case is counted exactly;
    the neighbourhood case is estimated (see the module's description).
    Sampling caps do not lower the figures: the full lists exist first.
    """
    bound = _option(options, "take_all_bound", "comb_take_all_bound", DEFAULT_TAKE_ALL_BOUND)
    e = _estimate(neighbors, k, bound)
    return e.intense + e.light, e.size


def _human(size: float) -> str:
    for unit in ("bytes", "KB", "MB", "GB", "TB"):
        if size < 1024 or unit == "TB":
            return ("{:.0f} {}" if unit == "bytes" else "{:.1f} {}").format(size, unit)
        size /= 1024
    raise AssertionError("unreachable")


def check_vns_memory(
    neighbors: Sequence[Sequence[int]], k: int, options: Mapping[str, object], budget: Optional[int] = None
) -> Tuple[int, int]:
    """Refuse a search whose attack sets would not fit the memory budget.

    ``budget`` in bytes defaults to :func:`default_budget` (a quarter of the
    physical memory; no check where that cannot be read).  Returns the
    estimate of :func:`estimate_vns_attacks`; raises :class:`MemoryError`,
    naming the estimate and the options that shrink it, when it is larger
    than the budget.  Nothing large is allocated before the refusal.
    """
    limit = default_budget() if budget is None else budget
    bound = _option(options, "take_all_bound", "comb_take_all_bound", DEFAULT_TAKE_ALL_BOUND)
    e = _estimate(neighbors, k, bound)
    count = e.intense + e.light
    if limit is None or e.size <= limit:
        return count, e.size
    if e.take_all:
        how = ", a take_all_bound below {:,} (now {:,}) to gather attacks from neighbourhoods instead".format(
            e.intense, bound)
    elif e.light:
        how = ", a take_all_bound of at least {:,} (now {:,}) to skip the second, radius-1 list".format(
            e.intense, bound)
    else:
        how = ""
    raise MemoryError(
        "the search's attack sets would take about {} ({:,} attacks of {} vertices, estimated before sampling), "
        "more than the memory limit of {}; shrink them with a smaller k{}, or use method 'certified', "
        "which builds no attack sets".format(_human(e.size), count, k, _human(limit), how)
    )
