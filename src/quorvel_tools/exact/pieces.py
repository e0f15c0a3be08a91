"""The relaxation of a large graph, bounded piece by piece.

Interior point on the whole relaxation grows faster than the graph (the
single-vertex and ownership rows of a 20,000-vertex geometric graph: about
50 s, against 5 s for 5,000 vertices), so from :data:`PIECES_FROM` vertices
the bound comes from pieces.  The vertices are split into connected regions
of about :data:`PIECE_VERTICES` (fewer when time is short; each grown breadth-first from the least
vertex not yet taken); the LP of a piece holds the rows of its own vertices
(the single-vertex rows for k = 1; the ownership rows (A) and (C) of
:mod:`quorvel_tools.exact.model` for k >= 2, (C) over the piece's own
vertices' columns o(v, u) only) over the level columns of its vertices and
of their defenders.  Each level column x(u, j) costs 1 / p(u) in each of the
p(u) pieces that hold u.

Why the sum of the pieces' optima bounds the weight: every row of a piece
holds for every defending labelling (a row of (C) with fewer o columns is
weaker, as o >= 0), so such a labelling's columns are feasible in every
piece, where they cost at least that piece's optimum; the pieces' costs of a
column add up to its cost, 1, so the labelling's weight is at least the sum.
"""

from typing import Any, List

from quorvel_tools.exact.model import Model, _add_sparse_rows

__all__ = ["PIECES_FROM", "PIECE_VERTICES", "piece_lp", "pieces", "shares"]

# Graphs from this many vertices are bounded in pieces of about this many,
# or of the smaller size when the time left is below this many seconds per
# vertex (a 20,000-vertex geometric graph at k = 2: pieces of 10,000 gave
# the bound 5,702 in 37 s, of 4,000 5,553 in 24 s).
PIECES_FROM = 8000
PIECE_VERTICES = 10_000
SMALL_PIECE_VERTICES = 4000
LARGE_PIECE_SECONDS_PER_VERTEX = 1.5e-3


def pieces(model: Model) -> List[List[int]]:
    """Connected regions of about :data:`PIECE_VERTICES` vertices, each grown breadth-first, covering the graph."""
    n = model.n
    size = PIECE_VERTICES if model.budget.left() >= LARGE_PIECE_SECONDS_PER_VERTEX * n else SMALL_PIECE_VERTICES
    dependants = model.dependants()
    defenders = model.defenders
    taken = [False] * n
    regions: List[List[int]] = []
    for seed in range(n):
        if taken[seed]:
            continue
        region = [seed]
        taken[seed] = True
        head = 0
        while head < len(region) and len(region) < size:
            v = region[head]
            head += 1
            for w in defenders[v] + dependants[v]:
                if not taken[w] and len(region) < size:
                    taken[w] = True
                    region.append(w)
        regions.append(region)
        if not len(regions) & 63:
            model.budget.check_time()
    # Growth leaves small scraps between the regions: each joins the region
    # of a neighbour, as every boundary costs bound.
    region_of = [0] * n
    for index, region in enumerate(regions):
        for v in region:
            region_of[v] = index
    small = size // 4
    merged: List[List[int]] = [list(region) for region in regions]
    for index, region in enumerate(regions):
        if len(region) >= small:
            continue
        target = next(
            (region_of[w] for v in region for w in defenders[v] + dependants[v] if len(merged[region_of[w]]) >= small),
            None,
        )
        if target is not None:
            merged[target].extend(region)
            merged[index] = []
            for v in region:
                region_of[v] = target
    return [region for region in merged if region]


def piece_lp(model: Model, core: List[int], share: Any) -> Any:
    """The HiGHS LP of one piece, ready to run (``share[u]``: the number of pieces holding u)."""
    hs, np = model.hs, model.np
    owners, items = model._structure()
    n = model.n
    cap = np.array(model.cap, dtype=np.int64)
    inside = np.zeros(n, dtype=bool)
    inside[core] = True
    mine = inside[owners]
    v_of, u_of = owners[mine], items[mine]
    held = np.zeros(n, dtype=bool)
    held[core] = True
    held[u_of] = True
    vertices = np.flatnonzero(held)
    local = np.full(n, -1, dtype=np.int64)
    local[vertices] = np.arange(len(vertices))
    widths = cap[vertices]
    first = np.concatenate(([0], np.cumsum(widths)))
    start = np.full(n, -1, dtype=np.int64)
    start[vertices] = first[:-1]
    columns = int(first[-1])
    cost = np.repeat(1.0 / share[vertices], widths)
    h = hs.Highs()
    h.setOptionValue("output_flag", False)
    inf = hs.kHighsInf
    h.addCols(
        columns,
        cost,
        np.zeros(columns),
        np.ones(columns),
        0,
        np.zeros(columns, dtype=np.int32),
        np.zeros(0, dtype=np.int32),
        np.zeros(0),
    )
    # chains x(u, j+1) <= x(u, j)
    owner_of_column = np.repeat(np.arange(len(vertices)), widths)
    level = np.arange(columns) - first[owner_of_column]
    upper = np.flatnonzero(level >= 1)
    m = len(upper)
    if m:
        _add_sparse_rows(
            h,
            np,
            m,
            [np.arange(m), np.arange(m)],
            [upper, upper - 1],
            [np.ones(m), -np.ones(m)],
            np.full(m, -inf),
            np.zeros(m),
        )
    core_array = np.array(core, dtype=np.int64)
    rows_of = np.full(n, -1, dtype=np.int64)
    rows_of[core_array] = np.arange(len(core_array))
    c = len(core_array)
    if model.k < 2:
        # x(v, 1) + sum of x(u, 2) over v's defenders >= 1
        _add_sparse_rows(
            h,
            np,
            c,
            [np.arange(c), rows_of[v_of]],
            [start[core_array], start[u_of] + 1],
            [np.ones(c), np.ones(len(v_of))],
            np.ones(c),
            np.full(c, inf),
        )
        return h
    top = cap  # F(u) = cap(u) for the ownership rows of k
    keep = top[u_of] >= 3
    ov, ou = v_of[keep], u_of[keep]
    o = columns + np.arange(len(ov), dtype=np.int64)
    if len(ov):
        h.addCols(
            len(ov),
            np.zeros(len(ov)),
            np.zeros(len(ov)),
            np.ones(len(ov)),
            0,
            np.zeros(len(ov), dtype=np.int32),
            np.zeros(0, dtype=np.int32),
            np.zeros(0),
        )
    # (A) for every v of the piece
    rows = [np.arange(c), rows_of[v_of], rows_of[v_of], rows_of[ov]]
    cols = [start[core_array], start[u_of] + 1, start[u_of] + top[u_of] - 1, o]
    vals = [np.full(c, 2.0), np.ones(len(v_of)), np.ones(len(v_of)), np.ones(len(ov))]
    _add_sparse_rows(h, np, c, rows, cols, vals, np.full(c, 2.0), np.full(c, inf))
    if len(ov):
        # (C) for every u with an o column here
        owned, where = np.unique(ou, return_inverse=True)
        r = len(owned)
        rows, cols, vals = [where], [o], [np.ones(len(ov))]
        for j in range(2, model.k + 1):
            at = np.flatnonzero(top[owned] - 1 >= j)
            rows.append(at)
            cols.append(start[owned[at]] + j - 1)
            vals.append(-np.ones(len(at)))
        rows.append(np.arange(r))
        cols.append(start[owned] + top[owned] - 1)
        vals.append((top[owned] - 2).astype(np.float64))
        _add_sparse_rows(h, np, r, rows, cols, vals, np.full(r, -inf), np.zeros(r))
    return h


def shares(model: Model, regions: List[List[int]]) -> Any:
    """share[u]: the number of pieces whose LP holds u's columns."""
    np = model.np
    owners, items = model._structure()
    n = model.n
    region_of = np.zeros(n, dtype=np.int64)
    for index, region in enumerate(regions):
        region_of[region] = index
    # u is held by its own piece and by the piece of every vertex it defends
    keys = np.unique(
        np.concatenate((np.arange(n) * len(regions) + region_of, items * len(regions) + region_of[owners]))
    )
    return np.bincount(keys // len(regions), minlength=n).astype(np.float64)
