#!/usr/bin/env python3
"""Regenerate the example graphs bundled with quorvel_tools.

Run with the interpreter of an environment where the package is installed,
from anywhere:  .venv/python3.8/bin/python scripts/make_examples.py

Writes src/quorvel_tools/examples/{grid-6x6,geometric-60,myciel4}.csv.  The
output depends only on the constants below (Python's own generator, seeded,
gives the same points on every platform), so rerunning it changes nothing.
"""

import math
import os
import random
import sys

from quorvel_tools.formats import read_graph, write_matrix

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "src", "quorvel_tools", "examples")
MYCIEL4 = os.path.join(ROOT, "tests", "data", "myciel4.col")

GRID_SIDE = 6
GEOMETRIC_POINTS = 60
GEOMETRIC_RADIUS = 0.2
GEOMETRIC_SEED = 11


def grid(side):
    """side x side grid, vertex r * side + c, joined to its row and column neighbours."""
    graph = [[] for _ in range(side * side)]
    for r in range(side):
        for c in range(side):
            v = r * side + c
            for dr, dc in ((-1, 0), (0, -1), (0, 1), (1, 0)):
                rr, cc = r + dr, c + dc
                if 0 <= rr < side and 0 <= cc < side:
                    graph[v].append(rr * side + cc)
    return [sorted(ns) for ns in graph]


def geometric(points, radius, seed):
    """Random points in the unit square, joined when at most `radius` apart."""
    rng = random.Random(seed)
    xy = [(rng.random(), rng.random()) for _ in range(points)]
    return [[v for v in range(points) if v != u and math.dist(xy[u], xy[v]) <= radius] for u in range(points)]


def components(graph):
    seen, count = set(), 0
    for start in range(len(graph)):
        if start in seen:
            continue
        count += 1
        stack = [start]
        seen.add(start)
        while stack:
            for v in graph[stack.pop()]:
                if v not in seen:
                    seen.add(v)
                    stack.append(v)
    return count


def main():
    graphs = {
        "grid-6x6": grid(GRID_SIDE),
        "geometric-60": geometric(GEOMETRIC_POINTS, GEOMETRIC_RADIUS, GEOMETRIC_SEED),
        "myciel4": read_graph(MYCIEL4),
    }
    for name, graph in graphs.items():
        path = os.path.join(OUT, name + ".csv")
        write_matrix(graph, path)
        edges = sum(len(ns) for ns in graph) // 2
        print("{}: {} vertices, {} edges, {} component(s)".format(path, len(graph), edges, components(graph)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
