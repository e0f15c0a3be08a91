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

from quorvel_tools.exact.model import Model, add_chains, add_columns, add_ownership_rows, add_sparse_rows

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
    held = inside.copy()
    held[u_of] = True
    vertices = np.flatnonzero(held)
    widths = cap[vertices]
    first = np.concatenate(([0], np.cumsum(widths)))
    start = np.full(n, -1, dtype=np.int64)  # the piece's column of x(u, 1)
    start[vertices] = first[:-1]
    h = hs.Highs()
    h.setOptionValue("output_flag", False)
    add_columns(h, np, np.repeat(1.0 / share[vertices], widths), np.ones(int(first[-1])))
    add_chains(h, np, first)
    core_array = np.array(core, dtype=np.int64)
    rows_of = np.full(n, -1, dtype=np.int64)
    rows_of[core_array] = np.arange(len(core_array))
    if model.k < 2:
        # x(v, 1) + sum of x(u, 2) over v's defenders >= 1
        c = len(core_array)
        rows = [np.arange(c), rows_of[v_of]]
        cols = [start[core_array], start[u_of] + 1]
        add_sparse_rows(h, np, c, rows, cols, [np.ones(c), np.ones(len(v_of))], np.ones(c), np.full(c, np.inf))
        return h
    # The ownership rows of k, F(u) = cap(u); (C) over the piece's own o columns.
    keep = cap[u_of] >= 3
    ov, ou = v_of[keep], u_of[keep]
    add_ownership_rows(h, np, model.k, cap, start, start[core_array], rows_of[v_of], u_of, rows_of[ov], ou)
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
