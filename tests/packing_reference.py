"""The packing bound written with numpy sweeps, kept to check the native one against.

Same family of sets, same passes, same arithmetic up to the order of
floating-point sums: the two must agree on every graph.
"""

import math
from typing import Any, List, Sequence, Tuple

__all__ = ["numpy_packing_bound"]

# Sets listed by one common defender, at most this many per defender (the
# first dependants in order, then windows sliding along its list).
_SETS_PER_DEFENDER = 4
# Passes of the scaling climb, and the smallest relative gain worth another.
_PASSES = 12
_GAIN = 1e-3
# Slack for floating point before the ceiling: the bound is a ratio of sums.
_SLACK = 1e-7


def numpy_packing_bound(neighbors: Sequence[Sequence[int]], k: int) -> int:
    """A lower bound on the weight of every labelling defending all attacks on ``k`` vertices.

    Parameters
    ----------
    neighbors : sequence of sequences of int
        ``neighbors[v]`` lists the vertices that may send a unit to ``v``
        (checked by the caller; repeats and ``v`` itself are ignored).
    k : int
        The attack size, ``1 <= k <= len(neighbors)`` (checked by the caller).

    Returns
    -------
    int
        ``ceil(sum_S y_S |S| / t)`` for the packing the passes reach (see
        the module's docstring for why it never exceeds the optimum); at
        least 1.
    """
    import numpy as np

    n = len(neighbors)
    if n == 0:
        return 0
    owners, defenders = _defender_pairs(neighbors, np)
    members = [np.arange(n, dtype=np.int64).reshape(n, 1)]
    if k >= 2:
        members += _shared_sets(owners, defenders, n, k, np)
    entries = [_entries(block, owners, defenders, n, np) for block in members]
    sizes = np.concatenate([np.full(len(block), block.shape[1], dtype=np.float64) for block in members])
    offsets = np.cumsum([0] + [len(block) for block in members])
    s = np.concatenate([e[0] + off for e, off in zip(entries, offsets[:-1])])
    u = np.concatenate([e[1] for e in entries])
    lo = np.concatenate([e[2] for e in entries])
    hi = np.concatenate([e[3] for e in entries])
    order = np.argsort(s, kind="stable")
    s, u, lo, hi = s[order], u[order], lo[order], hi[order]
    first = np.flatnonzero(np.r_[True, s[1:] != s[:-1]])  # every set touches its own members
    # One term per level: A_i(u) is then a single weighted count over (i, u).
    span = hi - lo + 1
    term_set = np.repeat(s, span)
    level = np.repeat(lo, span) + np.arange(int(span.sum())) - np.repeat(np.cumsum(span) - span, span)
    term_key = (level - 1) * n + np.repeat(u, span)
    divisors = np.arange(1, k + 2, dtype=np.float64).reshape(k + 1, 1)
    y = np.ones(len(sizes))
    best = 0.0
    for _ in range(_PASSES):
        levels = np.bincount(term_key, weights=y[term_set], minlength=(k + 1) * n).reshape(k + 1, n)
        t = (np.cumsum(levels, axis=0) / divisors).max(axis=0)
        peak = float(t.max())
        if peak <= 0.0:
            break
        value = float(sizes @ y) / peak
        if value <= best * (1.0 + _GAIN):
            best = max(best, value)
            break
        best = value
        y = y / np.maximum.reduceat(t[u], first)
    return max(1, math.ceil(best * (1.0 - _SLACK) - _SLACK))


def _defender_pairs(neighbors: Sequence[Sequence[int]], np: Any) -> Tuple[Any, Any]:
    """(v, u) for each defender u of v, u != v, each pair once, sorted by v then u."""
    n = len(neighbors)
    lengths = np.fromiter((len(row) for row in neighbors), dtype=np.int64, count=n)
    flat = np.fromiter((x for row in neighbors for x in row), dtype=np.int64, count=int(lengths.sum()))
    owner = np.repeat(np.arange(n, dtype=np.int64), lengths)
    keep = flat != owner
    key = np.unique(owner[keep] * n + flat[keep])
    return key // n, key % n


def _shared_sets(owners: Any, defenders: Any, n: int, k: int, np: Any) -> List[Any]:
    """Sets of 2..k vertices with a common defender, as one array per size.

    For each defender u with dependants w_0, w_1, ... (in vertex order) the
    windows (w_i, ..., w_{i+s-1}) taken cyclically, i < min(count, cap), for
    each size s from 2 to min(k, count): a handful of sets per defender, so
    the family stays linear in size.
    """
    by_defender = np.argsort(defenders, kind="stable")
    dependants = owners[by_defender]
    counts = np.bincount(defenders, minlength=n)
    starts = np.concatenate(([0], np.cumsum(counts)[:-1]))
    blocks = []
    for size in range(2, k + 1):
        hosts = np.flatnonzero(counts >= size)
        if len(hosts) == 0:
            break
        windows = np.minimum(counts[hosts], _SETS_PER_DEFENDER)
        host = np.repeat(hosts, windows)
        shift = np.arange(int(windows.sum())) - np.repeat(np.cumsum(windows) - windows, windows)
        columns = [dependants[starts[host] + (shift + j) % counts[host]] for j in range(size)]
        blocks.append(np.stack(columns, axis=1))
    return blocks


def _entries(block: Any, owners: Any, defenders: Any, n: int, np: Any) -> Tuple[Any, Any, Any, Any]:
    """(set, vertex, first level, last level) for every term of each set's inequality.

    A member v adds level 1 at v; a defender u of d members adds levels
    2 .. d + 1 at u.
    """
    count, size = block.shape
    row_start = np.searchsorted(owners, np.arange(n + 1))
    set_ids = np.repeat(np.arange(count, dtype=np.int64), size)
    flat = block.reshape(-1)
    degree = row_start[flat + 1] - row_start[flat]
    which = np.repeat(set_ids, degree)
    position = np.arange(int(degree.sum())) - np.repeat(np.cumsum(degree) - degree, degree)
    touched = defenders[np.repeat(row_start[flat], degree) + position]
    key, d = np.unique(which * n + touched, return_counts=True)
    s = np.concatenate((set_ids, key // n))
    u = np.concatenate((flat, key % n))
    lo = np.concatenate((np.ones(len(flat), dtype=np.int64), np.full(len(key), 2, dtype=np.int64)))
    hi = np.concatenate((np.ones(len(flat), dtype=np.int64), d + 1))
    return s, u, lo, hi
