"""The packing bound's passes written with numpy sweeps, and the relaxation its ascent climbs towards.

numpy_packing_bound: the same family of sets, the same passes and the same
arithmetic up to the order of floating-point sums as the native passes
(``packing_bound(..., rounds=0)``): the two must agree on every graph.
ownership_lp: the relaxation whose dual solutions the ascent builds, solved
by HiGHS, which no bound of the ascent may exceed.
"""

import math
from typing import Any, List, Sequence, Tuple

__all__ = ["numpy_packing_bound", "ownership_lp"]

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


def ownership_lp(neighbors: Sequence[Sequence[int]], k: int, time_limit: float = 600.0) -> float:
    """The optimum of the relaxation of single-vertex rows, and for k >= 2 ownership rows, solved by HiGHS.

    Columns x(u, j) in [0, 1] for j = 1 .. F(u) = 1 + min(k, d(u)) with
    x(u, j+1) <= x(u, j), and o(v, u) >= 0 for every u on v's list; rows

        x(v, 1) + sum_{u in N(v)} x(u, 2) >= 1,
        x(v, 1) + 1/2 sum_{u in N(v)} [x(u, 2) + x(u, F(u)) + o(v, u)] >= 1,
        o(v, u) <= x(u, 2) - x(u, F(u)),
        sum_{v listing u} o(v, u) <= sum_{j=2}^{F(u)-1} x(u, j) - (F(u) - 2) x(u, F(u)).

    Every dual solution's objective is at most this optimum, so the packing
    bound must never exceed its ceiling.  Raises RuntimeError when HiGHS
    does not reach the optimum within ``time_limit`` seconds.
    """
    # Long on purpose: the rows of one linear program, written out as the model states them.
    import highspy
    import numpy as np

    n = len(neighbors)
    owners, defenders = _defender_pairs(neighbors, np)
    levels = 1 + np.minimum(k, np.bincount(defenders, minlength=n))
    first = np.concatenate(([0], np.cumsum(levels)))
    columns = int(first[-1])
    own = k >= 2
    pair_column = columns + np.arange(len(owners)) if own else np.zeros(0, dtype=np.int64)
    width = columns + len(pair_column)
    inf = highspy.kHighsInf
    rows: List[Tuple[float, float, Any, Any]] = []

    def add(lower: float, upper: float, index: Any, value: Any) -> None:
        rows.append((lower, upper, np.asarray(index, dtype=np.int32), np.asarray(value, dtype=np.float64)))

    start = np.searchsorted(owners, np.arange(n + 1))
    for v in range(n):
        us = defenders[start[v] : start[v + 1]]
        add(1.0, inf, np.r_[first[v], first[us] + 1], np.ones(1 + len(us)))
        if own:
            terms: dict = {int(first[v]): 1.0}
            for u, o in zip(us, pair_column[start[v] : start[v + 1]]):
                for c in (first[u] + 1, first[u] + levels[u] - 1):
                    terms[int(c)] = terms.get(int(c), 0.0) + 0.5
                terms[int(o)] = 0.5
            add(1.0, inf, list(terms), list(terms.values()))
    if own:
        for u, o in zip(defenders, pair_column):
            if levels[u] == 2:
                add(-inf, 0.0, [o], [1.0])
            else:
                add(-inf, 0.0, [o, first[u] + 1, first[u] + levels[u] - 1], [1.0, -1.0, 1.0])
        by_defender = np.argsort(defenders, kind="stable")
        cut = np.searchsorted(defenders[by_defender], np.arange(n + 1))
        for u in range(n):
            owned = pair_column[by_defender[cut[u] : cut[u + 1]]]
            if len(owned) == 0:
                continue
            middle = first[u] + np.arange(1, levels[u] - 1)
            add(
                -inf,
                0.0,
                np.r_[owned, middle, first[u] + levels[u] - 1],
                np.r_[np.ones(len(owned)), -np.ones(len(middle)), float(levels[u] - 2)],
            )
    for u in range(n):
        for j in range(levels[u] - 1):
            add(0.0, inf, [first[u] + j, first[u] + j + 1], [1.0, -1.0])
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.setOptionValue("time_limit", float(time_limit))
    h.setOptionValue("solver", "ipm")
    upper = np.concatenate((np.ones(columns), np.full(len(pair_column), inf)))
    h.addVars(width, np.zeros(width), upper)
    h.changeColsCost(width, np.arange(width, dtype=np.int32), np.r_[np.ones(columns), np.zeros(len(pair_column))])
    sizes = np.array([len(r[2]) for r in rows])
    h.addRows(
        len(rows),
        np.array([r[0] for r in rows]),
        np.array([r[1] for r in rows]),
        int(sizes.sum()),
        np.r_[0, np.cumsum(sizes)[:-1]].astype(np.int32),
        np.concatenate([r[2] for r in rows]),
        np.concatenate([r[3] for r in rows]),
    )
    h.run()
    if h.getModelStatus() != highspy.HighsModelStatus.kOptimal:
        raise RuntimeError("HiGHS: {}".format(h.modelStatusToString(h.getModelStatus())))
    return float(h.getInfo().objective_function_value)
