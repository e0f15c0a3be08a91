"""The packing bound beside the relaxation it approximates and beside its passes alone.

For each graph and k: the passes over sets sharing a defender alone
(``packing_bound(G, k, rounds=0)``, the bound before the ascent) and their
seconds; the default ``packing_bound(G, k)`` (passes, then the ascent on
single and ownership inequalities with its budget of rounds) and its
seconds; ``packing_bound(G, k, time_limit=T)`` where ``--time-limit`` is
given; the optimum of the relaxation of single-vertex and (k >= 2)
ownership rows, solved by HiGHS (interior point) on graphs of at most
``--lp-up-to`` vertices, with the bound's share of it.  On the largest graph
``lower_bound(G, 2, time_limit=T)`` is also shown, against the passes alone.

Graphs (made here, not stored): the 20 x 20 grid; random geometric graphs of
1,000, 20,000 and 1,000,000 vertices (average degree about 10, those of
bench_bound.py); networkx's powerlaw_cluster_graph(5000, 3, 0.1, seed=1).

Usage: python bench/bench_packing.py [--graphs NAME ...] [--k 1 2 3] [--time-limit T] [--lp-up-to N]
"""

import argparse
import os
import resource
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

from bench_bound import geometric, grid  # noqa: E402

from quorvel_tools._native import Graph  # noqa: E402
from quorvel_tools.packing_bound import packing_bound  # noqa: E402

from packing_reference import ownership_lp  # noqa: E402


def powerlaw_cluster(n):
    import networkx as nx

    g = nx.powerlaw_cluster_graph(n, 3, 0.1, seed=1)
    return [sorted(g.adj[v]) for v in range(n)]


GRAPHS = {
    "grid-20": lambda: grid(20),
    "rgg-1k": lambda: geometric(1_000, seed=1),
    "plc-5k": lambda: powerlaw_cluster(5_000),
    "rgg-20k": lambda: geometric(20_000, seed=2),
    "rgg-1M": lambda: geometric(1_000_000, seed=3),
}


def timed(call):
    began = time.monotonic()
    value = call()
    return value, time.monotonic() - began


def main():
    # Long on purpose: the options and one table's rows in print order.
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--graphs", nargs="*", default=list(GRAPHS))
    parser.add_argument("--k", type=int, nargs="*", default=[1, 2, 3])
    parser.add_argument("--time-limit", type=float, default=None)
    parser.add_argument("--lp-up-to", type=int, default=20_000)
    args = parser.parse_args()
    header = "{:<8} {:>8} {:>2} {:>8} {:>6} {:>8} {:>6} {:>8} {:>6} {:>10} {:>6} {:>6} {:>7}".format(
        "graph", "n", "k", "passes", "s", "bound", "s", "limited", "s", "relaxation", "s", "share", "gain"
    )
    print(
        "bound: packing_bound(G, k); limited: the same with time_limit={}; passes: rounds=0; "
        "share: bound / relaxation; gain: bound / passes - 1".format(args.time_limit)
    )
    print(header)
    print("-" * len(header))
    for name in args.graphs:
        lists = GRAPHS[name]()
        g = Graph(lists)
        for k in args.k:
            passes, passes_s = timed(lambda: packing_bound(g, k, rounds=0))
            bound, bound_s = timed(lambda: packing_bound(g, k))
            limited, limited_s = ("-", float("nan"))
            if args.time_limit is not None:
                limited, limited_s = timed(lambda: packing_bound(g, k, time_limit=args.time_limit))
            relaxation, relaxation_s, share = "-", float("nan"), "-"
            if len(lists) <= args.lp_up_to:
                value, relaxation_s = timed(lambda: ownership_lp(lists, k))
                relaxation, share = "{:.1f}".format(value), "{:.3f}".format(bound / value)
            print(
                "{:<8} {:>8} {:>2} {:>8} {:>6.2f} {:>8} {:>6.2f} {:>8} {:>6.2f} {:>10} {:>6.1f} {:>6} {:>6.1f}%".format(
                    name,
                    len(lists),
                    k,
                    passes,
                    passes_s,
                    bound,
                    bound_s,
                    limited,
                    limited_s,
                    relaxation,
                    relaxation_s,
                    share,
                    100.0 * (bound / passes - 1.0),
                ),
                flush=True,
            )
        print(
            "{:<8} peak resident memory so far {:.0f} MB".format(
                name, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
            ),
            flush=True,
        )
        if name == "rgg-1M" and args.time_limit is not None and 2 in args.k:
            from quorvel_tools.exact import lower_bound

            value, seconds = timed(lambda: lower_bound(lists, 2, time_limit=args.time_limit))
            passes = packing_bound(g, 2, rounds=0)
            print(
                "lower_bound(rgg-1M, 2, time_limit={:g}) = {} in {:.1f} s: {:.1f}% above the passes alone ({})".format(
                    args.time_limit, value, seconds, 100.0 * (value / passes - 1.0), passes
                ),
                flush=True,
            )


if __name__ == "__main__":
    main()
