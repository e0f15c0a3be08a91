"""Time to a proven optimum with quorvel_tools.exact, or the gap at the time limit.

Graphs of 15 to 77 vertices (seeded random graphs, grids, networkx's social
networks, paths, cycles, stars, the DIMACS graphs of at most 100 vertices in
/work/shared/instances/dimacs when present), k = 1, 2, 3, and the 20x20 grid.
For each run the table shows the weight of the best certified labelling, the
lower bound, the time in seconds (to the proof, or the time limit), the gap
and the number of rows added to the model.

Usage: python bench/bench_exact.py [--time-limit S] [--only NAME] [--runs NAME:K,...] [--mode rounds|stop]

--mode stop measures how soon ``exact`` and ``lower_bound`` answer Ctrl-C and
their time limit (bench/_stop.py says how): SIGINT --delays seconds into each
call on a --sides grid (default 40) at --k (default 3) with --time-limit
(default 120), then the seconds past --limits without a signal; --python adds
another build's interpreter to compare in the same run.  --in-process instead
shows how long HiGHS goes without polling when the phase runs in the calling
process, on small graphs.
"""

import argparse
import os
import time

import networkx as nx

from quorvel_tools.exact.api import _Driver
from quorvel_tools.exact.highs_run import PhaseOptions
from quorvel_tools.formats import read_graph
from quorvel_tools.graphs import to_adjacency_lists

DIMACS = "/work/shared/instances/dimacs"


def graphs():
    def nxg(g):
        return to_adjacency_lists(g)[0]

    out = []
    for n in (20, 35, 50):
        for p in (0.1, 0.2):
            out.append(("er-{}-p{}".format(n, p), nxg(nx.gnp_random_graph(n, p, seed=n))))
    for n in (30, 50):
        out.append(("geometric-{}".format(n), nxg(nx.random_geometric_graph(n, 0.25, seed=n))))
    out.append(("grid-5x5", nxg(nx.grid_2d_graph(5, 5))))
    out.append(("grid-8x8", nxg(nx.grid_2d_graph(8, 8))))
    out.append(("karate", nxg(nx.karate_club_graph())))
    out.append(("davis", nxg(nx.davis_southern_women_graph())))
    out.append(("florentine", nxg(nx.florentine_families_graph())))
    out.append(("les-miserables", nxg(nx.les_miserables_graph())))
    for n in (30, 50):
        out.append(("path-{}".format(n), nxg(nx.path_graph(n))))
        out.append(("cycle-{}".format(n), nxg(nx.cycle_graph(n))))
    out.append(("star-30", nxg(nx.star_graph(29))))
    if os.path.isdir(DIMACS):
        for name in sorted(os.listdir(DIMACS)):
            g = read_graph(os.path.join(DIMACS, name))
            if len(g) <= 100:
                out.append((os.path.splitext(name)[0], g))
    return out


def main():
    # Long on purpose: the options and one table's rows in print order.
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--time-limit", type=float, default=None, help="default 60 (--mode stop: 120)")
    parser.add_argument("--only", default=None, help="run only graphs whose name contains this")
    parser.add_argument("--mode", choices=("rounds", "stop"), default="rounds")
    parser.add_argument(
        "--delays", type=float, nargs="*", default=[1.0, 5.0, 10.0, 40.0], help="--mode stop: seconds before SIGINT"
    )
    parser.add_argument(
        "--limits", type=float, nargs="*", default=[5.0, 30.0], help="--mode stop: time limits without a signal"
    )
    parser.add_argument("--guard", type=float, default=60.0, help="--mode stop: seconds to wait after it")
    parser.add_argument("--sides", type=int, nargs="*", default=None, help="--mode stop: grid side (40)")
    parser.add_argument("--python", nargs="*", default=None, help="--mode stop: other builds' interpreters")
    parser.add_argument("--in-process", action="store_true", help="--mode stop: the in-process table")
    parser.add_argument("--k", type=int, nargs="*", default=None, help="default 1 2 3 (--mode stop: 3)")
    parser.add_argument("--no-big-grid", action="store_true")
    parser.add_argument("--runs", default=None, help="only these runs, as NAME:K,NAME:K,...")
    args = parser.parse_args()
    if args.mode == "stop":
        import _stop

        _stop.main(args)
        return
    args.time_limit = 60.0 if args.time_limit is None else args.time_limit
    args.k = args.k or [1, 2, 3]

    runs = [(name, g, k) for name, g in graphs() for k in args.k]
    if not args.no_big_grid:
        big = to_adjacency_lists(nx.grid_2d_graph(20, 20))[0]
        runs += [("grid-20x20", big, k) for k in args.k]
    if args.only:
        runs = [r for r in runs if args.only in r[0]]
    if args.runs:
        wanted = {(name, int(k)) for name, k in (item.split(":") for item in args.runs.split(","))}
        runs = [r for r in runs if (r[0], r[2]) in wanted]
    header = "{:<16} {:>4} {:>5} {:>2} {:>7} {:>7} {:>7} {:>8} {:>7} {:>6}".format(
        "graph", "n", "edges", "k", "weight", "bound", "proven", "time", "gap", "rows"
    )
    print("time limit {:g} s, mode {}".format(args.time_limit, args.mode))
    print(header)
    print("-" * len(header))
    total = time.monotonic()
    unproven = 0
    for name, g, k in runs:
        r = _Driver(g, k, args.time_limit, None, PhaseOptions()).run()
        unproven += not r.proven
        edges = sum(len(row) for row in g) // 2
        print(
            "{:<16} {:>4} {:>5} {:>2} {:>7} {:>7} {:>7} {:>8.2f} {:>6.1f}% {:>6}".format(
                name,
                len(g),
                edges,
                k,
                r.weight,
                r.lower_bound,
                "yes" if r.proven else "no",
                r.time,
                100 * r.gap,
                r.rows_added,
            ),
            flush=True,
        )
    print("-" * len(header))
    print("{} runs, {} not proven, {:.1f} s in all".format(len(runs), unproven, time.monotonic() - total))


if __name__ == "__main__":
    main()
