"""Graphs the benchmarks share."""

import random


def random_geometric(n, radius, seed):
    """random_geometric_graph(n, radius, seed=seed) of networkx (same points,
    same edges), with a cell grid instead of a test of every pair."""
    rng = random.Random(seed)
    pos = [(rng.random(), rng.random()) for _ in range(n)]
    cells = {}
    for v, (x, y) in enumerate(pos):
        cells.setdefault((int(x / radius), int(y / radius)), []).append(v)
    adjacent = [[] for _ in range(n)]
    r2 = radius * radius
    for (cx, cy), members in cells.items():
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                for u in cells.get((cx + dx, cy + dy), ()):
                    xu, yu = pos[u]
                    for v in members:
                        if u != v and (pos[v][0] - xu) ** 2 + (pos[v][1] - yu) ** 2 <= r2:
                            adjacent[v].append(u)
    return [sorted(a) for a in adjacent]


def geometric(n, degree=10.0, seed=0):
    """Adjacency lists of a random geometric graph on n points in the unit square, average degree about ``degree``.

    Points uniform (numpy, seeded), an edge when two are closer than r with r
    chosen for the degree, found through a grid of cells of side r.
    """
    import numpy as np

    rng = np.random.default_rng(seed)
    points = rng.random((n, 2))
    r = (degree / (n * np.pi)) ** 0.5
    side = max(1, int(1.0 / r))
    cell = np.minimum((points / (1.0 / side)).astype(np.int64), side - 1)
    cid = cell[:, 0] * side + cell[:, 1]
    order = np.argsort(cid, kind="stable")
    start = np.searchsorted(cid[order], np.arange(side * side + 1))
    a_parts, b_parts = [], []
    for dx, dy in ((0, 0), (1, -1), (1, 0), (1, 1), (0, 1)):
        cx, cy = cell[:, 0] + dx, cell[:, 1] + dy
        ok = (cx >= 0) & (cx < side) & (cy >= 0) & (cy < side)
        i = np.flatnonzero(ok)
        other = cx[i] * side + cy[i]
        count = start[other + 1] - start[other]
        src = np.repeat(i, count)
        pos = np.arange(int(count.sum())) - np.repeat(np.cumsum(count) - count, count)
        dst = order[np.repeat(start[other], count) + pos]
        keep = np.sum((points[src] - points[dst]) ** 2, axis=1) < r * r
        if (dx, dy) == (0, 0):
            keep &= dst > src
        a_parts.append(src[keep])
        b_parts.append(dst[keep])
    return lists_from_edges(n, np.concatenate(a_parts), np.concatenate(b_parts))


def grid(side):
    """Adjacency lists of the side x side grid."""
    import numpy as np

    v = np.arange(side * side).reshape(side, side)
    a = np.concatenate((v[:, :-1].ravel(), v[:-1, :].ravel()))
    b = np.concatenate((v[:, 1:].ravel(), v[1:, :].ravel()))
    return lists_from_edges(side * side, a, b)


def lists_from_edges(n, a, b):
    """Adjacency lists of the undirected edges (a[i], b[i])."""
    import numpy as np

    src = np.concatenate((a, b))
    dst = np.concatenate((b, a))
    order = np.argsort(src, kind="stable")
    cuts = np.searchsorted(src[order], np.arange(1, n))
    return [row.tolist() for row in np.split(dst[order], cuts)]


def from_networkx(g):
    """Adjacency lists of a networkx graph with nodes 0 .. n-1."""
    return [sorted(g.adj[v]) for v in range(g.number_of_nodes())]


def bound_graphs():
    """The graphs of bench/bench_bound.py, by name: a function making each."""
    import networkx as nx

    return {
        "grid-20x20": lambda: grid(20),
        "rgg-1k": lambda: geometric(1_000, seed=1),
        "rgg-20k": lambda: geometric(20_000, seed=2),
        "rgg-1M": lambda: geometric(1_000_000, seed=3),
        "pa-2000": lambda: from_networkx(nx.barabasi_albert_graph(2000, 2, seed=4)),
        "plc-5000": lambda: from_networkx(nx.powerlaw_cluster_graph(5000, 2, 0.3, seed=5)),
        "reg4-5000": lambda: from_networkx(nx.random_regular_graph(4, 5000, seed=6)),
    }
