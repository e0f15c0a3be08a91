"""What the search returns and what repair and tighten make of it.

For each bundled example (and the public benchmark graphs beside the
repository when present) and k = 2 and 3: the search's own weight, whether
its labelling really defends every attack (exact certificate), the certified
weight after repair and tighten, the greedy labelling's weight for
reference, and the time of each step.

    python bench/bench_solve.py [--time-limit SECONDS]
"""
import argparse
import os
import time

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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--time-limit", type=int, default=5)
    args = parser.parse_args()
    header = ("graph", "n", "k", "greedy", "search", "feasible", "+repair", "-tighten", "certified",
              "search s", "repair s", "tighten s")
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for name, graph in graphs():
        for k in (2, 3):
            greedy = quorvel.greedy_uncovered(graph, k)[1]
            start = time.perf_counter()
            result = solve(graph, k, method="vns", time_limit=args.time_limit)
            row = (name, len(graph), k, greedy, result.search.weight,
                   "yes" if result.raw_certificate.defended else "no",
                   result.units_added, result.units_removed, result.weight,
                   "%.2f" % result.times.search, "%.4f" % result.times.repair, "%.4f" % result.times.tighten)
            print("| " + " | ".join(str(x) for x in row) + " |", flush=True)


if __name__ == "__main__":
    main()
