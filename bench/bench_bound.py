"""Lower bounds on large graphs: the near-linear packing bound and lower_bound within its time.

Graphs, made here and not stored: random geometric graphs of 1,000, 20,000
and 1,000,000 vertices (points uniform in the unit square, an edge when two
are closer than r, r chosen for an average degree of about 10, found through
a grid of cells of side r) and the 1000x1000 grid; k = 1, 2, 3.  For each run
the table shows the packing bound and its seconds, ``lower_bound(G, k,
time_limit=T)`` and its wall seconds, the weight of the certified search
(``certified_search`` with seed 0 and the same time limit) and the gap
(weight - bound) / weight.  With ``--short S`` the 1,000-vertex graph is also
bounded with ``time_limit=S``, beside the bound at T.

Usage: python bench/bench_bound.py [--time-limit T] [--short S] [--graphs NAME ...] [--k 1 2 3]
"""

import argparse
import time

import numpy as np

from quorvel_tools.certified import certified_search
from quorvel_tools.exact import lower_bound
from quorvel_tools.stop import TimeLimit

try:
    from quorvel_tools.packing_bound import packing_bound
except ImportError:  # an older tree, for the figures before it
    packing_bound = None


def geometric(n, degree=10.0, seed=0):
    """Adjacency lists of a random geometric graph on n points, average degree about ``degree``."""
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
    return _lists(n, np.concatenate(a_parts), np.concatenate(b_parts))


def grid(side):
    """Adjacency lists of the side x side grid."""
    v = np.arange(side * side).reshape(side, side)
    a = np.concatenate((v[:, :-1].ravel(), v[:-1, :].ravel()))
    b = np.concatenate((v[:, 1:].ravel(), v[1:, :].ravel()))
    return _lists(side * side, a, b)


def _lists(n, a, b):
    src = np.concatenate((a, b))
    dst = np.concatenate((b, a))
    order = np.argsort(src, kind="stable")
    cuts = np.searchsorted(src[order], np.arange(1, n))
    return [row.tolist() for row in np.split(dst[order], cuts)]


GRAPHS = {
    "rgg-1k": lambda: geometric(1_000, seed=1),
    "rgg-20k": lambda: geometric(20_000, seed=2),
    "rgg-1M": lambda: geometric(1_000_000, seed=3),
    "grid-1000": lambda: grid(1000),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--time-limit", type=float, default=30.0)
    parser.add_argument("--short", type=float, default=None)
    parser.add_argument("--graphs", nargs="*", default=list(GRAPHS))
    parser.add_argument("--k", type=int, nargs="*", default=[1, 2, 3])
    args = parser.parse_args()
    header = "{:<10} {:>8} {:>2} {:>9} {:>7} {:>9} {:>7} {:>9} {:>7}".format(
        "graph", "n", "k", "packing", "s", "bound", "s", "weight", "gap")
    print("lower_bound time limit {:g} s; certified search seed 0, same limit".format(args.time_limit))
    print(header)
    print("-" * len(header))
    for name in args.graphs:
        g = GRAPHS[name]()
        for k in args.k:
            start = time.monotonic()
            cheap = packing_bound(g, k) if packing_bound is not None else "-"
            cheap_s = time.monotonic() - start
            start = time.monotonic()
            bound = lower_bound(g, k, time_limit=args.time_limit)
            bound_s = time.monotonic() - start
            weight = certified_search(g, k, seed=0, stop=TimeLimit(args.time_limit)).weight
            print("{:<10} {:>8} {:>2} {:>9} {:>7.2f} {:>9} {:>7.2f} {:>9} {:>6.1f}%".format(
                name, len(g), k, cheap, cheap_s, bound, bound_s, weight, 100.0 * (weight - bound) / weight),
                flush=True)
            if args.short is not None and name == "rgg-1k":
                start = time.monotonic()
                quick = lower_bound(g, k, time_limit=args.short)
                print("{:<10} {:>8} {:>2} {:>9} {:>7} {:>9} {:>7.2f}   (time_limit={:g}: {:.1f}% below the bound at {:g} s)".format(
                    "", "", "", "", "", quick, time.monotonic() - start, args.short,
                    100.0 * (bound - quick) / bound, args.time_limit), flush=True)


if __name__ == "__main__":
    main()
