"""The mixed-integer model of the lightest defending labelling, and its families of rows.

The model has one binary x(u, j) = [f(u) >= j] per vertex u and level
j = 1 .. cap(u), with x(u, j+1) <= x(u, j), so f(u) = sum_j x(u, j) and the
weight is the sum of all of them (for k = 1 the x(u, 1) may stay continuous,
see :meth:`Model.kinds`).  A label above 1 + min(k, d(u)), d(u) being the
number of other vertices whose lists name u, never helps: u cannot send more
units than that in one attack.  So cap(u) = 1 + min(k, d(u)) loses no optimum.

For a set S of at most k vertices, u can send at most min(f(u) - 1, d_S(u))
units into S, d_S(u) counting the vertices of S other than u whose lists
name u; that is sum_{j=2}^{d_S(u)+1} x(u, j).  The row of S,

    sum_{v in S} x(v, 1) + sum_u sum_{j=2}^{min(d_S(u), cap(u)-1)+1} x(u, j) >= |S|,

holds for every labelling that defends every attack of k vertices: the
unguarded part Z of S lies in some attack, where Hall's condition gives
sum_u min(f(u) - 1, d_Z(u)) >= |Z|, and each guarded vertex of S adds 1 on
the left.  Conversely, when some attack is lost, Hall's condition fails for a
set S of its unguarded vertices and the row of S fails.  So the rows of all
sets of at most k vertices describe defence exactly.  A set whose vertices
split into parts sharing no defender has the sum of the parts' rows, so only
sets joined through common defenders matter.

For k >= 2 each vertex v also has a continuous column supply(v) equal to the
sum of x(u, 2) over v's defenders, and a row of S is written as
sum_{v in S} (x(v, 1) + supply(v)) plus, for each u defending d_S(u) >= 2
vertices of S, the levels 3 .. min(d_S(u), cap(u) - 1) + 1 minus
(d_S(u) - 1) x(u, 2).  The same rows, but a few nonzeros each instead of about
the size of S's neighbourhood, so the LP solves faster and HiGHS explores more
nodes on dense graphs.

Ownership rows, for k >= 2.  Write F(u) = cap(u).  Every pair (v, u) with
u on v's list and F(u) >= 3 has a continuous column o(v, u) >= 0, read as
"v has label 0, u is the only vertex of v's list with label >= 2, and
2 <= f(u) < F(u)", and the rows are

    (A) for every v:  2 x(v, 1) + sum_{u on v's list} [x(u, 2) + x(u, F(u))] + sum_u o(v, u) >= 2,
    (B) for every (v, u):  o(v, u) <= x(u, 2) - x(u, F(u)),
    (C) for every u:  sum_{v listing u} o(v, u) <= sum_{j=2}^{F(u)-1} x(u, j) - (F(u) - 2) x(u, F(u)).

They hold for every labelling f that defends every attack of k vertices,
with o(v, u) set to 1 exactly when its reading is true.  (B): its right side
is 1 when 2 <= f(u) < F(u) and never negative.  (C): the right side is
f(u) - 1 when 2 <= f(u) < F(u) and 0 otherwise, where no o(., u) is 1.  If j
= f(u) of the vertices listing u had label 0 and no other defender of label
>= 2, they would form a set of j <= F(u) - 1 <= k vertices, inside some
attack, all of which u alone must defend with j - 1 units; so at most j - 1
of them exist.  (A): with f(v) >= 1 the first term is 2.  Otherwise v, in
some attack, needs a defender of label >= 2; two of them give 2 through
their x(u, 2); one alone, u, gives 2 when f(u) = F(u) and 1 plus o(v, u) = 1
otherwise.  With (B), (A) implies the row of {v}, as x(u, F(u)) + o(v, u)
<= x(u, 2).
Every labelling defending all attacks of k vertices defends all attacks of
k' < k vertices too, so the ownership rows written with F'(u) = 1 + min(k',
d(u)) hold as well (:meth:`Model.ownership_sizes` says which the model
holds).  The row of a set of at most k' vertices is the same for k and k',
as d_S(u) <= |S|.

For k <= 3 on sparse graphs of up to about fifty vertices the joined sets
number at most about a hundred per vertex, and all of them go into the model
(:meth:`Model.initial_sets`): one HiGHS run then settles the optimum.  More
rows than that slow every node more than the saved rounds are worth.
Otherwise the model starts with every single vertex, the pairs with a common
defender and, where they are few, the triples joined through common
defenders (budgets that count distinct sets), and the rest come in later
(:mod:`quorvel_tools.exact.separation`).
"""

import math
from itertools import chain, combinations
from typing import Any, Dict, FrozenSet, Iterable, List, Optional, Sequence, Set, Tuple

from quorvel_tools.exact import budget as _budget
from quorvel_tools.exact.budget import Budget

__all__ = ["EPS", "Model", "add_chains", "add_columns", "add_ownership_rows", "add_sparse_rows"]

# Objective values are whole numbers, so a dual bound within this of an
# integer counts as that integer (HiGHS works to a feasibility tolerance).
EPS = 1e-6
# Starting rows: pairs while at most this many, triples while at most this
# many per vertex.
PAIR_BUDGET = 50_000
PAIR_LISTING = 10 * PAIR_BUDGET
TRIPLES_PER_VERTEX = 8
# Triples around one common defender: while at most this many per vertex
# (their rows are short with the supply columns; more, as around hubs, keep
# HiGHS at the root for long).
HUB_TRIPLES_PER_VERTEX = 64
# Joined sets written into the model up front while at most this many per
# vertex, and this many in all (listing them stops there, so the check stays
# cheap on large graphs).
FAMILY_BUDGET = 150
FAMILY_CAP = 10_000
# HiGHS settings.  With few columns strong branching costs more than the
# nodes it saves.
OPTIONS: Dict[str, Any] = {"mip_pscost_minreliable": 0}
# For k >= 2 HiGHS's own heuristics (sub-searches that took most of the
# root's time on dense graphs) are off, and the cut pool is smaller; for
# k = 1 the heuristics find far lighter labellings than repairing the model's.
OPTIONS_K2: Dict[str, Any] = {
    "mip_pool_soft_limit": 500,
    "mip_heuristic_effort": 0.0,
    "mip_heuristic_run_rens": False,
    "mip_heuristic_run_rins": False,
    "mip_heuristic_run_feasibility_jump": False,
    "mip_heuristic_run_root_reduced_cost": False,
}


def highspy() -> Tuple[Any, Any]:
    """highspy and numpy, imported on first use so that ``import quorvel_tools`` need not load them."""
    import highspy as hs
    import numpy

    return hs, numpy


class Model:
    """The graph as the model sees it, its row families and, once built, the HiGHS model.

    Parameters
    ----------
    neighbors : list of list of int
        Adjacency lists (checked by the caller).
    k : int
        The attack size.
    budget : Budget, optional
        Checked between the stages of listing sets and building rows.
    """

    def __init__(self, neighbors: List[List[int]], k: int, budget: Optional[Budget] = None) -> None:
        self.neighbors = neighbors
        self.n = len(neighbors)
        self.k = k
        self.budget = budget if budget is not None else Budget(None)
        self.entries = sum(map(len, neighbors))
        # Filled on first use (see _structure).
        self._defenders: Optional[List[List[int]]] = None
        self._levels: Optional[Tuple[List[int], List[int]]] = None  # (cap, first_column)
        self._dependant_arrays: Any = None
        self.hs: Any = None
        self.np: Any = None
        self.highs: Any = None
        self.rows: Set[FrozenSet[int]] = set()
        self.initial_rows = 0
        self.objective_row = -1
        # Per k' = 2 .. k: the first o column, the pairs (v, u) of its columns, F'(u).
        self.ownership: List[Tuple[int, Any, Any, Any]] = []

    # -- the graph as the model sees it ----------------------------------------

    @property
    def defenders(self) -> List[List[int]]:
        """defenders[v]: the vertices other than v on v's list, ascending, a repeat once."""
        if self._defenders is None:
            import numpy

            owners, items = self._structure()
            cuts = numpy.searchsorted(owners, numpy.arange(1, self.n))
            self._defenders = [part.tolist() for part in numpy.split(items, cuts)]
        return self._defenders

    @property
    def cap(self) -> List[int]:
        """cap[u] = 1 + min(k, d(u)): the highest label of u worth having."""
        return self._level_lists()[0]

    @property
    def first_column(self) -> List[int]:
        """first_column[u]: the column of x(u, 1); first_column[n] is the number of level columns."""
        return self._level_lists()[1]

    def _level_lists(self) -> Tuple[List[int], List[int]]:
        if self._levels is None:
            self._structure()
        assert self._levels is not None
        return self._levels

    def _structure(self) -> Tuple[Any, Any]:
        """(v, u) for every defender u of v, sorted, as two arrays; sets cap and first_column.

        Whole-array steps (no Python call per list entry), so that a graph of
        millions of entries takes a second or two.
        """
        if self._dependant_arrays is None:
            import numpy

            n = self.n
            lengths = numpy.fromiter(map(len, self.neighbors), dtype=numpy.int64, count=n)
            flat = numpy.fromiter(chain.from_iterable(self.neighbors), dtype=numpy.int64, count=self.entries)
            owners = numpy.repeat(numpy.arange(n, dtype=numpy.int64), lengths)
            keep = flat != owners
            key = owners[keep] * n + flat[keep]
            if len(key) > 1 and not bool((key[1:] > key[:-1]).all()):  # lists unsorted or with repeats
                key = numpy.unique(key)
            owners, items = key // n, key % n
            cap = 1 + numpy.minimum(self.k, numpy.bincount(items, minlength=n))
            self._levels = (cap.tolist(), [0] + numpy.cumsum(cap).tolist())
            self._dependant_arrays = (owners, items)
        result: Tuple[Any, Any] = self._dependant_arrays
        return result

    def column(self, u: int, level: int) -> int:
        return self.first_column[u] + level - 1

    def levels(self, labels: Sequence[int]) -> List[float]:
        """The level columns' values of a labelling."""
        return [1.0 if level <= label else 0.0 for u, label in enumerate(labels) for level in range(1, self.cap[u] + 1)]

    def labels(self, values: Iterable[float]) -> List[int]:
        """The labelling of the level columns' values (rounded up)."""
        # Up, not to the nearest: a continuous x(v, 1) a solver leaves above
        # its cheapest value must not drop a unit.
        x = [math.ceil(v - EPS) for v in list(values)[: self.first_column[-1]]]
        return [sum(x[self.first_column[u] : self.first_column[u + 1]]) for u in range(self.n)]

    def capped(self, labels: Sequence[int]) -> List[int]:
        return [min(x, c) for x, c in zip(labels, self.cap)]

    def start_values(self, labels: Sequence[int]) -> List[float]:
        """Every column's value of a labelling (the supply and ownership columns too)."""
        values = self.levels(labels)
        if self.k >= 2:
            values += [float(sum(labels[u] >= 2 for u in row)) for row in self.defenders]
        if self.ownership:
            np = self.np
            owners, items = self._structure()
            f = np.array(labels, dtype=np.int64)
            big = f >= 2
            senders = np.bincount(owners, weights=big[items], minlength=self.n)
            for _, v, u, top in self.ownership:
                owned = (f[v] <= 0) & (senders[v] == 1) & big[u] & (f[u] < top[u])
                values += owned.astype(np.float64).tolist()
        return values

    # -- row families ------------------------------------------------------------

    def initial_sets(self) -> List[FrozenSet[int]]:
        """Every joined set when they are few, else the ones most likely to be needed.

        The joined sets of at most k vertices describe defence exactly, so
        with all of them in the model one HiGHS run settles the optimum; the
        rounds of re-solves, each finding another uncertified labelling of
        the same weight, were what held k = 3 back on random graphs.
        """
        family = self.joined_sets(min(FAMILY_BUDGET * self.n, FAMILY_CAP))
        return family if family is not None else self.some_sets()

    def near(self) -> List[Set[int]]:
        """near[v]: the other vertices sharing a defender with v."""
        near: List[Set[int]] = [set() for _ in range(self.n)]
        for count, group in enumerate(self.dependants()):
            if not count & 4095:
                self.budget.check_time()
            for v in group:
                near[v].update(group)
        for v in range(self.n):
            near[v].discard(v)
        return near

    def dependants(self) -> List[List[int]]:
        """dependants[u]: the vertices whose lists name u, ascending."""
        self.budget.check_time()
        dependants: List[List[int]] = [[] for _ in range(self.n)]
        for v, row in enumerate(self.defenders):
            for u in row:
                dependants[u].append(v)
        return dependants

    def joined_sets(self, limit: int) -> Optional[List[FrozenSet[int]]]:
        """All sets of at most k vertices joined through common defenders, or None past ``limit``.

        Each set is grown from its least vertex, only through vertices above
        it that are not next to the set grown so far (so each set comes out
        once).
        """
        near = [sorted(s) for s in self.near()]
        size = min(self.k, self.n)
        found: List[FrozenSet[int]] = []
        # stack of (members, the vertices next to them, the candidates to add)
        for root in range(self.n):
            if not root & 4095:
                self.budget.check_time()
            stack: List[Tuple[Tuple[int, ...], FrozenSet[int], List[int]]] = [
                ((root,), frozenset(near[root]) | {root}, [w for w in near[root] if w > root])
            ]
            while stack:
                members, seen, extension = stack.pop()
                found.append(frozenset(members))
                if len(found) > limit:
                    return None
                if len(members) == size:
                    continue
                extension = list(extension)
                while extension:
                    w = extension.pop()
                    fresh = [u for u in near[w] if u > root and u not in seen]
                    stack.append((members + (w,), seen.union(fresh), extension + fresh))
        return found

    def some_sets(self) -> List[FrozenSet[int]]:
        """Single vertices, and the pairs and triples most likely to be needed.

        For k = 2 the pairs with a common defender complete the family; for
        k = 3 so do the triples joined through common defenders.  Pairs go in
        unless a hub makes them too many.  Triples cost more than they save
        when they are many (dense graphs, hubs): the joined ones go in while
        they number at most a few per vertex (paths, cycles, small grids), else
        those around one common defender while at most a few dozen per
        vertex, else none.
        """
        n = self.n
        sets: List[FrozenSet[int]] = [frozenset((v,)) for v in range(n)]
        dependants = self.dependants()
        # One pair may share many defenders: count the distinct ones, after
        # listing them only when the listing itself stays cheap.
        if self.k >= 2 and sum(math.comb(len(group), 2) for group in dependants) <= PAIR_LISTING:
            pairs = {c for group in dependants for c in combinations(group, 2)}
            if len(pairs) <= PAIR_BUDGET:
                sets.extend(frozenset(c) for c in sorted(pairs))
        if self.k >= 3:
            limit = TRIPLES_PER_VERTEX * n
            near = self.near()
            # Triples as ascending tuples: they sort as the sets' sorted
            # members do, at half the cost of sorting the sets themselves.
            triples: Set[Tuple[int, ...]] = set()
            # A joined triple has at most three vertices joining the other two.
            listed = sum(math.comb(len(s), 2) for s in near)
            if listed <= 3 * limit:
                self.budget.check_fits(_budget.TRIPLE_SECONDS * listed)
                for v in range(n):
                    if not v & 4095:
                        self.budget.check_time()
                    for a, b in combinations(sorted(near[v]), 2):  # v joins a and b
                        triples.add(tuple(sorted((v, a, b))))
            if not triples or len(triples) > limit:
                triples = set()
                listed = sum(math.comb(len(group), 3) for group in dependants)
                if listed <= HUB_TRIPLES_PER_VERTEX * n:
                    self.budget.check_fits(_budget.TRIPLE_SECONDS * listed)
                    for count, group in enumerate(dependants):  # ascending: so are its combinations
                        if not count & 4095:
                            self.budget.check_time()
                        triples.update(combinations(group, 3))
            sets.extend(frozenset(t) for t in sorted(triples))
        return sets

    def row(self, members: FrozenSet[int]) -> Dict[int, float]:
        """The coefficients of the row of ``members`` (its right-hand side is ``len(members)``)."""
        coefficients: Dict[int, float] = {}
        into: Dict[int, int] = {}
        for v in members:
            coefficients[self.column(v, 1)] = 1.0
            for u in self.defenders[v]:
                into[u] = into.get(u, 0) + 1
        if self.k < 2:
            for u in into:
                coefficients[self.column(u, 2)] = coefficients.get(self.column(u, 2), 0.0) + 1.0
            return coefficients
        # sum_{v in S} supply(v) counts x(u, 2) d_S(u) times: take back the
        # surplus and add the levels 3 .. min(d_S(u), cap(u) - 1) + 1.
        for v in members:
            coefficients[self.first_column[-1] + v] = 1.0
        for u, d in into.items():
            if d >= 2:
                c = self.column(u, 2)
                coefficients[c] = coefficients.get(c, 0.0) - (d - 1)
                for level in range(3, min(d, self.cap[u] - 1) + 2):
                    c = self.column(u, level)
                    coefficients[c] = coefficients.get(c, 0.0) + 1.0
        return {c: a for c, a in coefficients.items() if a != 0.0}

    # -- the HiGHS model -----------------------------------------------------------

    def kinds(self) -> Any:
        """Every column integer, except x(u, 1) for k = 1.

        With k = 1 each row holds a single x(v, 1), so once the higher levels
        are whole numbers the cheapest x(v, 1) is 0 or 1 anyway; leaving those
        columns continuous halves what HiGHS branches on.
        """
        kind = self.hs.HighsVarType
        kinds = self.np.full(self.first_column[-1], int(kind.kInteger), dtype=self.np.uint8)
        if self.k == 1:
            kinds[self.np.array(self.first_column[:-1], dtype=self.np.int64)] = int(kind.kContinuous)
        return kinds

    def build(self) -> Any:
        """The HiGHS model: levels, chains, supply columns and the starting rows."""
        self.hs, self.np = highspy()
        self.budget.check_time()
        h = self.hs.Highs()
        h.setOptionValue("output_flag", False)
        h.setOptionValue("mip_rel_gap", 0.0)
        h.setOptionValue("mip_abs_gap", 1.0 - 1e-4)  # whole-number objective
        for option, setting in {**OPTIONS, **(OPTIONS_K2 if self.k >= 2 else {})}.items():
            h.setOptionValue(option, setting)
        self._add_levels(h)
        self.budget.check_time()
        if self.k >= 2:
            self._add_supply(h)
            self._add_ownership(h)
        self.highs = h
        sets = self.initial_sets()
        self.budget.check_fits(_budget.ROW_SECONDS * len(sets))
        self.add_rows(sets)
        self.initial_rows = len(self.rows)
        return h

    def _add_levels(self, h: Any) -> None:
        """The level columns x(u, j), each of cost 1, and their chains x(u, j+1) <= x(u, j)."""
        np = self.np
        columns = self.first_column[-1]
        add_columns(h, np, np.ones(columns), np.ones(columns))
        h.changeColsIntegrality(columns, np.arange(columns, dtype=np.int32), self.kinds())
        add_chains(h, np, np.array(self.first_column, dtype=np.int64))

    def _add_supply(self, h: Any) -> None:
        """supply(v) = sum of x(u, 2) over v's defenders, continuous.

        Every row of a set S holds sum_{v in S} supply(v), which keeps rows
        short on dense graphs (the LP is much faster, the bound the same).
        """
        np = self.np
        n = self.n
        columns = self.first_column[-1]
        add_columns(h, np, np.zeros(n), np.full(n, self.hs.kHighsInf))
        owners, items = self._structure()
        first = np.array(self.first_column[:-1], dtype=np.int64)
        rows = [np.arange(n), owners]
        cols = [columns + np.arange(n), first[items] + 1]
        vals = [np.ones(n), -np.ones(len(items))]
        add_sparse_rows(h, np, n, rows, cols, vals, np.zeros(n), np.zeros(n))

    def ownership_sizes(self) -> List[int]:
        """The k' whose ownership rows the model holds: k alone (for k >= 2).

        Those of a smaller k' hold too, but on the geometric graphs of
        bench/bench_bound.py they never raised the relaxation at k and
        doubled its time.
        """
        return [self.k] if self.k >= 2 else []

    def _add_ownership(self, h: Any) -> None:
        """The columns o(v, u) and the ownership rows (A) and (C) for each k' of :meth:`ownership_sizes`.

        (B) is left out: with F'(u) = 3 it is (C) for a single o(v, u), and
        with F'(u) = 4 it never raised the relaxation on the graphs of
        bench/bench_bound.py while its rows doubled the time to solve it.
        """
        np = self.np
        owners, items = self._structure()
        first = np.array(self.first_column[:-1], dtype=np.int64)
        d = np.bincount(items, minlength=self.n)
        for size in self.ownership_sizes():
            self.budget.check_time()
            top = 1 + np.minimum(size, d)  # F'(u)
            keep = top[items] >= 3
            v, u = owners[keep], items[keep]
            base = h.getNumCol()
            self.ownership.append((base, v, u, top))
            add_ownership_rows(h, np, size, top, first, first, owners, items, v, u)

    def add_rows(self, sets: Iterable[FrozenSet[int]]) -> int:
        """Write the rows of the sets not yet in the model; the number written."""
        lower: List[float] = []
        starts: List[int] = []
        index: List[int] = []
        value: List[float] = []
        for count, members in enumerate(sets):
            if not count & 4095:
                self.budget.check_time()
            if members in self.rows:
                continue
            self.rows.add(members)
            row = self.row(members)
            starts.append(len(index))
            lower.append(float(len(members)))
            for c in sorted(row):
                index.append(c)
                value.append(row[c])
        if lower:
            m = len(lower)
            self.highs.addRows(
                m,
                self.np.array(lower),
                self.np.full(m, self.hs.kHighsInf),
                len(index),
                self.np.array(starts, dtype=self.np.int32),
                self.np.array(index, dtype=self.np.int32),
                self.np.array(value),
            )
        return len(lower)

    def set_objective_range(self, lower: float, upper: float) -> None:
        """Keep the weight within [lower, upper] by a row (either side may be infinite)."""
        h = self.highs
        if self.objective_row < 0:
            columns = self.first_column[-1]
            h.addRow(lower, upper, columns, self.np.arange(columns, dtype=self.np.int32), self.np.ones(columns))
            self.objective_row = h.getNumRow() - 1
        else:
            h.changeRowBounds(self.objective_row, lower, upper)

    @property
    def rows_added(self) -> int:
        return len(self.rows) - self.initial_rows


def add_columns(h: Any, np: Any, cost: Any, upper: Any) -> None:
    """Add continuous columns of these costs and upper bounds, each at least 0, in no row yet."""
    m = len(cost)
    if m:
        h.addCols(m, cost, np.zeros(m), upper, 0, np.zeros(m, dtype=np.int32), np.zeros(0, dtype=np.int32), np.zeros(0))


def add_chains(h: Any, np: Any, first: Any) -> None:
    """The rows x(u, j+1) <= x(u, j), where u's levels are the columns first[u] .. first[u+1] - 1."""
    widths = np.diff(first)
    owner = np.repeat(np.arange(len(widths)), widths)
    upper = np.flatnonzero(np.arange(int(first[-1])) - first[owner] >= 1)
    m = len(upper)
    if m:
        rows, cols, vals = [np.arange(m)] * 2, [upper, upper - 1], [np.ones(m), -np.ones(m)]
        add_sparse_rows(h, np, m, rows, cols, vals, np.full(m, -np.inf), np.zeros(m))


def add_ownership_rows(
    h: Any, np: Any, size: int, top: Any, first: Any, own: Any, pair_row: Any, pair_u: Any, o_v: Any, o_u: Any
) -> None:
    """Add the columns o(v, u) of the pairs (``o_v``, ``o_u``), one (A) row per entry of ``own`` and the (C) rows.

    ``first[u]`` is the column of x(u, 1), ``top[u]`` = F'(u) for k' = ``size``;
    (A) row i is that of the vertex whose x(v, 1) is the column ``own[i]``;
    ``pair_row`` and ``pair_u`` give, for each defender u of a vertex with an
    (A) row, that row; ``o_v`` is the row of each o column's vertex.
    """
    inf = np.inf
    m, count = len(o_v), len(own)
    o = h.getNumCol() + np.arange(m, dtype=np.int64)
    add_columns(h, np, np.zeros(m), np.ones(m))
    pairs = len(pair_u)
    # (A) for every v
    rows = [np.arange(count), pair_row, pair_row, o_v]
    cols = [own, first[pair_u] + 1, first[pair_u] + top[pair_u] - 1, o]
    vals = [np.full(count, 2.0), np.ones(pairs), np.ones(pairs), np.ones(m)]
    add_sparse_rows(h, np, count, rows, cols, vals, np.full(count, 2.0), np.full(count, inf))
    if not m:
        return
    # (C) for every u with a column
    owned, where = np.unique(o_u, return_inverse=True)
    r = len(owned)
    rows, cols, vals = [where], [o], [np.ones(m)]
    for level in range(2, size + 1):
        at = np.flatnonzero(top[owned] - 1 >= level)
        rows.append(at)
        cols.append(first[owned[at]] + level - 1)
        vals.append(-np.ones(len(at)))
    rows.append(np.arange(r))
    cols.append(first[owned] + top[owned] - 1)
    vals.append((top[owned] - 2).astype(np.float64))
    add_sparse_rows(h, np, r, rows, cols, vals, np.full(r, -inf), np.zeros(r))


def add_sparse_rows(
    h: Any, np: Any, count: int, rows: List[Any], cols: List[Any], vals: List[Any], lower: Any, upper: Any
) -> None:
    """Add ``count`` rows given as (row, column, value) pieces; a repeated entry of a row is summed."""
    r = np.concatenate(rows).astype(np.int64)
    c = np.concatenate(cols).astype(np.int64)
    a = np.concatenate(vals).astype(np.float64)
    key = r * (int(c.max()) + 1 if len(c) else 1) + c
    unique, inverse = np.unique(key, return_inverse=True)
    summed = np.bincount(inverse, weights=a, minlength=len(unique))
    width = int(c.max()) + 1 if len(c) else 1
    keep = summed != 0.0
    unique, summed = unique[keep], summed[keep]
    row, column = unique // width, unique % width
    starts = np.searchsorted(row, np.arange(count))
    h.addRows(count, lower, upper, len(summed), starts.astype(np.int32), column.astype(np.int32), summed)
