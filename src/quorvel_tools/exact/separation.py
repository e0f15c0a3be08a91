"""Rows the model lacks, found from the relaxation's solution and from the labellings HiGHS returns.

From the relaxation.  The row of a set S (see :mod:`quorvel_tools.exact.model`)
reads L(S) >= |S| with L(S) = sum_{v in S} x(v, 1) + sum_u P_u(d_S(u)),
P_u(m) = x(u, 2) + ... + x(u, min(m, F(u) - 1) + 1).  Pairs sharing no
defender have the sum of two single vertices' rows, which the model holds, so
only pairs with a common defender can be violated: they are enumerated over
every defender's list of dependants, their violations computed in whole-array
steps.  Triples and larger sets come from a greedy growth of the most
violated pairs: each step adds the vertex, sharing a defender with the set,
that leaves the row most violated, and every violated set on the way is
kept.  The solver adds the most violated rows and solves the relaxation
again (warm, by the dual simplex) while its value rises.

From a labelling.  Each labelling HiGHS finds is checked with the exact
certificate.  A lost attack yields a violating set, whose row cuts the
labelling off; guarding that set's vertices (label 1, which changes no
capacity) and asking again yields further, disjoint ones.  Every bound HiGHS
proves for a model with a subset of the rows is a lower bound for the full
problem.
"""

from typing import Any, Dict, FrozenSet, List, Sequence, Set, Tuple

from quorvel_tools.certificate import certify
from quorvel_tools.exact.model import Model

__all__ = ["SETS_PER_LABELLING", "separate", "violating_sets"]

# A row counts as violated by more than this (the LP's feasibility tolerance is far below).
TOLERANCE = 1e-5
# Pairs listed per separation at most (a hub's dependants are left out past it).
PAIR_LISTING = 5_000_000
# Pairs grown into larger sets, most violated first.
GROWN_PAIRS = 3000

# Violating sets taken from one labelling before it is given up on.
SETS_PER_LABELLING = 64


def violating_sets(neighbors: Sequence[Sequence[int]], labels: Sequence[int], k: int) -> List[FrozenSet[int]]:
    """Disjoint violating sets of ``labels`` (empty when it defends every attack of ``k`` vertices)."""
    # Raising an unguarded vertex to 1 changes no vertex's capacity, so the
    # sets found after guarding earlier ones still violate Hall's condition
    # for ``labels`` itself.
    guarded = list(labels)
    sets: List[FrozenSet[int]] = []
    while len(sets) < SETS_PER_LABELLING:
        certificate = certify(neighbors, guarded, k)
        if certificate.defended:
            break
        violating = certificate.violating_set
        if not violating:
            raise RuntimeError("the certificate lost an attack without naming a violating set")
        sets.append(frozenset(violating))
        for v in violating:
            guarded[v] = 1
    return sets


def separate(model: Model, values: Sequence[float], limit: int) -> List[FrozenSet[int]]:
    """At most ``limit`` sets of at most k vertices whose rows ``values`` violates, most violated first.

    ``values`` holds the relaxation's solution (its level columns first);
    sets whose rows the model already holds are left out.
    """
    if model.k < 2 or model.n < 2:
        return []
    import numpy as np

    n = model.n
    owners, items = model._structure()
    first = np.array(model.first_column[:-1], dtype=np.int64)
    top = np.array(model.cap, dtype=np.int64)
    x = np.asarray(values[: model.first_column[-1]], dtype=np.float64)
    x1 = x[first]
    x2 = np.where(top >= 2, x[np.minimum(first + 1, len(x) - 1)], 0.0)
    x3 = np.where(top >= 3, x[np.minimum(first + 2, len(x) - 1)], 0.0)
    single = x1 + np.bincount(owners, weights=x2[items], minlength=n)
    pairs, violation = _pair_violations(np, n, owners, items, single, x2 - x3)
    found: Dict[FrozenSet[int], float] = {}
    for (a, b), excess in zip(pairs[violation > TOLERANCE].tolist(), violation[violation > TOLERANCE].tolist()):
        found[frozenset((a, b))] = excess
    if model.k >= 3 and len(pairs):
        order = np.argsort(-violation, kind="stable")[:GROWN_PAIRS]
        _grow(model, x.tolist(), pairs[order].tolist(), violation[order].tolist(), found)
    fresh = [(excess, sorted(members)) for members, excess in found.items() if members not in model.rows]
    fresh.sort(key=lambda item: (-item[0], item[1]))
    return [frozenset(members) for _, members in fresh[:limit]]


def _pair_violations(np: Any, n: int, owners: Any, items: Any, single: Any, shared: Any) -> Tuple[Any, Any]:
    """The distinct pairs with a common defender, and by how much their rows are violated.

    The row of {a, b} is the sum of the rows of a and b, less, for each common
    defender u, x(u, 2) - x(u, 3) (x(u, 3) only when F(u) >= 3): the pair can
    draw two units from u only through its third level.
    """
    by_defender = np.argsort(items, kind="stable")
    u_sorted, v_sorted = items[by_defender], owners[by_defender]
    counts = np.bincount(u_sorted, minlength=n)
    per_group = counts * (counts - 1) // 2
    if int(per_group.sum()) > PAIR_LISTING:  # leave out the largest groups
        order = np.argsort(-per_group, kind="stable")
        cumulative = np.cumsum(per_group[order])
        dropped = order[: int(np.searchsorted(cumulative, int(per_group.sum()) - PAIR_LISTING)) + 1]
        keep = ~np.isin(u_sorted, dropped)
        u_sorted, v_sorted = u_sorted[keep], v_sorted[keep]
        counts = np.bincount(u_sorted, minlength=n)
    if not len(u_sorted):
        return np.zeros((0, 2), dtype=np.int64), np.zeros(0)
    starts = np.concatenate(([0], np.cumsum(counts)))[u_sorted]
    position = np.arange(len(u_sorted)) - starts
    partners = counts[u_sorted] - 1 - position  # members after this one in its group
    left = np.repeat(np.arange(len(u_sorted)), partners)
    offset = np.arange(len(left)) - np.repeat(np.cumsum(partners) - partners, partners)
    right = left + 1 + offset
    a, b = v_sorted[left], v_sorted[right]
    lo, hi = np.minimum(a, b), np.maximum(a, b)
    key = lo * n + hi
    unique, inverse = np.unique(key, return_inverse=True)
    relief = np.bincount(inverse, weights=shared[u_sorted[left]], minlength=len(unique))
    lo, hi = unique // n, unique % n
    violation = 2.0 - single[lo] - single[hi] + relief
    return np.stack((lo, hi), axis=1), violation


def _grow(
    model: Model, x: List[float], pairs: List[List[int]], violations: List[float], found: Dict[FrozenSet[int], float]
) -> None:
    """Grow each pair greedily to k vertices, keeping every violated set on the way."""
    first, top, defenders = model.first_column, model.cap, model.defenders
    dependants = model.dependants()
    seen: Set[FrozenSet[int]] = set()
    for count, ((a, b), excess) in enumerate(zip(pairs, violations)):
        if not count & 255:
            model.budget.check_time()
        members = {a, b}
        into: Dict[int, int] = {}
        for v in members:
            for u in defenders[v]:
                into[u] = into.get(u, 0) + 1
        while len(members) < model.k:
            best, gain = -1, -float("inf")
            candidates = {w for u in into for w in dependants[u]} - members
            for w in candidates:
                # The row of S + w against that of S: |S| + 1 on the right;
                # x(w, 1) and, for each defender u of w, the next level of u.
                change = 1.0 - x[first[w]]
                for u in defenders[w]:
                    d = into.get(u, 0)
                    if d + 2 <= top[u]:
                        change -= x[first[u] + d + 1]
                if change > gain or (change == gain and w < best):
                    best, gain = w, change
            if best < 0:
                break
            members.add(best)
            for u in defenders[best]:
                into[u] = into.get(u, 0) + 1
            excess += gain
            key = frozenset(members)
            if key in seen:
                break
            seen.add(key)
            if excess > TOLERANCE:
                found[key] = max(found.get(key, excess), excess)
