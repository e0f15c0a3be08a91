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
