"""What users meet around the search: small graphs with the defaults, pictures of large graphs, the JSON's hash.

Three tables, each with the figures before and after in the same run:

1. ``solve(G, k)`` with its defaults (time limit 10 s, stall rule) on small
   graphs made here (paths, cycles, stars, complete graphs and seeded
   G(n, p) graphs of 3 to 12 vertices, k = 1 and 2): the total seconds, and
   how many runs ended proven optimal, without the bound (``bound=False``,
   the earlier default) and with the defaults.
2. The layout of a picture of a graph without coordinates (a random
   geometric graph of 2,645 vertices, radius 0.032, seed 7): networkx's
   spring layout (which needs scipy there) against the package's own, both
   seed 0.
3. The graph hash a ``solve --json`` file records, on rings with chords of
   10,000 to 1,000,000 vertices.

Usage: python bench/bench_inputs.py [--graphs N] [--skip-small]
"""

import argparse
import itertools
import time

import networkx as nx

from quorvel_tools import solve
from quorvel_tools.graph_hash import graph_hash_v2
from quorvel_tools.plot import _edges, _spring

from _graphs import random_geometric


def small_graphs(count):
    """(name, graph, k): the families in turn, k = 1 and 2, until ``count``."""
    families = []
    for n in range(3, 13):
        families += [
            ("path-{}".format(n), nx.path_graph(n)),
            ("cycle-{}".format(n), nx.cycle_graph(n)),
            ("star-{}".format(n), nx.star_graph(n - 1)),
            ("gnp-{}".format(n), nx.gnp_random_graph(n, 0.4, seed=n)),
        ]
        if n <= 6:
            families.append(("complete-{}".format(n), nx.complete_graph(n)))
    runs = [(name, graph, k) for (name, graph), k in itertools.product(families, (1, 2)) if k < len(graph)]
    return runs[:count]


def small_table(count):
    runs = small_graphs(count)
    print("solve(G, k) with the defaults on {} small graphs (3 to 12 vertices, k = 1, 2), seed 1".format(len(runs)))
    print("  {:<26} {:>10} {:>8} {:>10}".format("", "seconds", "proven", "weight"))
    for label, options in (("before (bound=False)", {"bound": False}), ("after (the defaults)", {})):
        started = time.perf_counter()
        results = [solve(graph, k, seed=1, **options) for _, graph, k in runs]
        seconds = time.perf_counter() - started
        proven = sum(1 for result in results if result.proven)
        print("  {:<26} {:>10.2f} {:>8} {:>10}".format(label, seconds, proven, sum(r.weight for r in results)))


def layout_table():
    neighbors = random_geometric(2645, 0.032, 7)
    edges = _edges(neighbors)
    graph = nx.Graph()
    graph.add_nodes_from(range(len(neighbors)))
    graph.add_edges_from(edges)
    print("\nlayout of a 2,645-vertex random geometric graph ({:,} edges), seed 0".format(len(edges)))
    started = time.perf_counter()
    try:
        nx.spring_layout(graph, seed=0)
        before = "{:.2f}".format(time.perf_counter() - started)
    except ImportError:
        before = "needs scipy (a circle instead)"
    started = time.perf_counter()
    _spring(len(neighbors), edges, 0)
    after = time.perf_counter() - started
    print("  {:<40} {:>10}".format("before: networkx spring_layout (s)", before))
    print("  {:<40} {:>10.2f}".format("after: the package's own layout (s)", after))


def hash_table():
    print("\ngraph hash of solve --json (s)")
    for n in (10_000, 100_000, 1_000_000):
        ring = [[(v - 1) % n, (v + 1) % n, (v + n // 2) % n] for v in range(n)]
        started = time.perf_counter()
        graph_hash_v2(ring)
        print("  {:>10,} vertices {:>10.3f}".format(n, time.perf_counter() - started))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--graphs", type=int, default=30, help="small graphs to solve (default 30)")
    parser.add_argument("--skip-small", action="store_true", help="leave out the small graphs' table")
    args = parser.parse_args()
    if not args.skip_small:
        small_table(args.graphs)
    layout_table()
    hash_table()


if __name__ == "__main__":
    main()
