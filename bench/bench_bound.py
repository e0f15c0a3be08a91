"""lower_bound against solve, before and after, each call in a child process.

Graphs (made by bench/_graphs.py, not stored): the 20x20 grid, random
geometric graphs of 1,000, 20,000 and 1,000,000 vertices (average degree
about 10), preferential attachment (2,000 vertices, 2 edges per new vertex),
a power-law cluster graph (5,000 vertices, 2 edges per new vertex, triangle
probability 0.3) and a random 4-regular graph (5,000 vertices); k = 1, 2, 3.

For each graph, k and time limit T (--limits, default 5 and 60; the
1,000,000-vertex graph takes --million-limit, default 30, instead of the
largest) each tree given with --tree NAME=PATH runs ``lower_bound(G, k,
time_limit=T)`` with its defaults in a fresh process: the table shows the
bound, the wall seconds of the call, the process's peak memory, the stop
reason (trees whose exact solver reports one) and the gap (weight - bound) /
weight to ``solve(G, k, time_limit=T)`` (defaults) run by the first tree.
The trees' own virtual environments run them (PATH/.venv/python3.8).

Usage: python bench/bench_bound.py [--tree NAME=PATH ...] [--graphs NAME ...] [--k 1 2 3]
       [--limits 5 60] [--million-limit 30] [--runs GRAPH:K:T,...] [--jobs N]
"""

import argparse
import concurrent.futures
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from _graphs import bound_graphs  # noqa: E402

CHILD = r"""
import json, resource, sys, time
sys.path.insert(0, sys.argv[1])
from _graphs import bound_graphs
name, k, limit, what = sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
g = bound_graphs()[name]()
began = time.monotonic()
reason = "-"
if what == "solve":
    from quorvel_tools import solve
    value = solve(g, k, time_limit=limit).weight
else:
    try:
        from quorvel_tools.exact.api import _Driver
        from quorvel_tools.exact.highs_run import PhaseOptions
        r = _Driver(g, k, limit, None, PhaseOptions(bound_only=True)).run()
        value, reason = r.lower_bound, getattr(r.stop_reason, "text", r.stop_reason)
    except ImportError:  # a tree before the exact package
        from quorvel_tools.exact import lower_bound
        value = lower_bound(g, k, time_limit=limit)
seconds = time.monotonic() - began
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
print(json.dumps(dict(value=value, seconds=seconds, peak=peak, reason=reason)))
"""


def child(python, name, k, limit, what):
    out = subprocess.run(
        [python, "-c", CHILD, HERE, name, str(k), str(limit), what],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    if out.returncode != 0:
        return dict(value=None, seconds=float("nan"), peak=float("nan"), reason="failed: " + out.stderr[-200:])
    return json.loads(out.stdout.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tree", action="append", default=None, help="NAME=PATH of a checkout with its venv")
    parser.add_argument("--graphs", nargs="*", default=list(bound_graphs()))
    parser.add_argument("--k", type=int, nargs="*", default=[1, 2, 3])
    parser.add_argument("--limits", type=float, nargs="*", default=[5.0, 60.0])
    parser.add_argument("--million-limit", type=float, default=30.0)
    parser.add_argument("--runs", default=None, help="only these, as GRAPH:K:T,...")
    parser.add_argument("--jobs", type=int, default=4, help="child processes at once")
    args = parser.parse_args()
    trees = [item.split("=", 1) for item in (args.tree or ["after=" + os.path.dirname(HERE)])]
    runs = []
    for name in args.graphs:
        limits = sorted(set(args.limits))
        if name == "rgg-1M":
            limits = sorted(set(limits[:-1] + [args.million_limit]))
        runs += [(name, k, limit) for k in args.k for limit in limits]
    if args.runs:
        wanted = {(g, int(k), float(t)) for g, k, t in (item.split(":") for item in args.runs.split(","))}
        runs = [run for run in runs if run in wanted]
    pythons = {tree: os.path.join(path, ".venv", "python3.8", "bin", "python") for tree, path in trees}
    jobs = {}
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for run in runs:
            jobs[run, "solve"] = pool.submit(child, pythons[trees[0][0]], *run, "solve")
            for tree, _ in trees:
                jobs[run, tree] = pool.submit(child, pythons[tree], *run, "bound")
        print(
            "lower_bound(G, k, time_limit=T) with its defaults, each in a fresh process; gap to "
            "solve(G, k, time_limit=T) with its defaults ({} tree); {} at once".format(trees[0][0], args.jobs)
        )
        header = "{:<11} {:>2} {:>5} {:>7} | {:<7} {:>8} {:>6} {:>8} {:>15} {:>6}".format(
            "graph", "k", "T", "solve", "tree", "bound", "s", "peak MB", "stop reason", "gap"
        )
        print(header)
        print("-" * len(header))
        for run in runs:
            weight = jobs[run, "solve"].result()["value"]
            for tree, _ in trees:
                r = jobs[run, tree].result()
                gap = (
                    "-"
                    if r["value"] is None or not weight
                    else "{:.1f}%".format(100.0 * (weight - r["value"]) / weight)
                )
                print(
                    "{:<11} {:>2} {:>5g} {:>7} | {:<7} {:>8} {:>6.1f} {:>8.0f} {:>15} {:>6}".format(
                        run[0],
                        run[1],
                        run[2],
                        weight,
                        tree,
                        str(r["value"]),
                        r["seconds"],
                        r["peak"],
                        r["reason"][:15],
                        gap,
                    ),
                    flush=True,
                )


if __name__ == "__main__":
    main()
