"""What the search returns, what repair and tighten make of it, and why it stopped.

Three tables, each from ``solve`` as the README calls it:

1. For each bundled example (and the public benchmark graphs beside the
   repository when present) and k = 2 and 3, the module's search (vns): its
   own weight, whether its labelling really defends every attack (exact
   certificate), the certified weight after repair and tighten, the greedy
   labelling's weight for reference, and the time of each step.
2. Stop rules: the certified search on the 20 x 20 grid (k = 1, 2) given
   only a time limit, beside the same call with an iteration limit of
   1,000,000 steps (the earlier hidden default): weight, steps, the stop
   reason, and the seconds ``solve`` took past its time limit.
3. The module's search with other sample sizes and shake ranges
   (``intense_max``, ``lightweight_max``, ``k_max``; option names as
   ``solve`` takes them) on the bundled geometric graph: its own weight, the
   certified weight and its steps.

    python bench/bench_solve.py [--time-limit SECONDS] [--only 1 2 3]
"""

import argparse
import os
import time

import networkx as nx

import quorvel
from quorvel_tools import read_graph, solve
from quorvel_tools.examples import names as example_names

HERE = os.path.dirname(os.path.abspath(__file__))
PUBLIC = os.path.join(HERE, "..", "..", "shared", "instances", "dimacs")


def graphs():
    for name in example_names():
        yield name, read_graph(name)
    for file in ("huck.col",):
        path = os.path.join(PUBLIC, file)
        if os.path.exists(path):
            yield file, read_graph(path)


def table(header, rows):
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        print("| " + " | ".join(str(x) for x in row) + " |", flush=True)
    print()


def vns_rows(seconds):
    for name, graph in graphs():
        for k in (2, 3):
            greedy = quorvel.greedy_uncovered(graph, k)[1]
            result = solve(graph, k, method="vns", time_limit=seconds)
            yield (
                name,
                len(graph),
                k,
                greedy,
                result.search.weight,
                "yes" if result.raw_certificate.defended else "no",
                result.units_added,
                result.units_removed,
                result.weight,
                "%.2f" % result.times.search,
                "%.4f" % result.times.repair,
                "%.4f" % result.times.tighten,
            )


def stop_rule_rows(seconds):
    grid = nx.grid_2d_graph(20, 20)
    for k in (1, 2):
        for label, limit in (("time limit only", None), ("1,000,000 steps", 1_000_000)):
            start = time.perf_counter()
            result = solve(grid, k, seed=1, time_limit=seconds, iter_limit=limit)
            wall = time.perf_counter() - start
            yield (
                "grid20x20",
                k,
                label,
                result.weight,
                "{:,}".format(result.iterations),
                result.stop_reason,
                "%.2f" % (wall - seconds),
            )


def sample_rows(seconds):
    graph = read_graph("geometric-60")
    settings = [
        ("defaults", {}),
        ("intense_max 10,000", {"intense_max": 10_000}),
        ("intense_max 50,000", {"intense_max": 50_000}),
        ("lightweight_max 1,000", {"lightweight_max": 1_000}),
        ("k_max 1", {"k_max": 1}),
        ("k_max 5", {"k_max": 5}),
    ]
    for k in (2, 3):
        for label, options in settings:
            result = solve(graph, k, method="vns", time_limit=seconds, **options)
            yield ("geometric-60", k, label, result.search.weight, result.weight, "{:,}".format(result.iterations))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--time-limit", type=int, default=5)
    parser.add_argument("--only", type=int, nargs="+", choices=(1, 2, 3), default=(1, 2, 3))
    args = parser.parse_args()
    if 1 in args.only:
        table(
            (
                "graph",
                "n",
                "k",
                "greedy",
                "search",
                "feasible",
                "+repair",
                "-tighten",
                "certified",
                "search s",
                "repair s",
                "tighten s",
            ),
            vns_rows(args.time_limit),
        )
    if 2 in args.only:
        table(
            ("graph", "k", "limits", "certified", "steps", "stopped by", "s past the limit"),
            stop_rule_rows(args.time_limit),
        )
    if 3 in args.only:
        table(("graph", "k", "vns options", "search", "certified", "steps"), sample_rows(args.time_limit))


if __name__ == "__main__":
    main()
