"""Time to a proven optimum with quorvel_tools.exact, or the gap at the time limit.

Graphs of 15 to 77 vertices (seeded random graphs, grids, networkx's social
networks, paths, cycles, stars, the DIMACS graphs of at most 100 vertices in
/work/shared/instances/dimacs when present), k = 1, 2, 3, and the 20x20 grid.
For each run the table shows the weight of the best certified labelling, the
lower bound, the time in seconds (to the proof, or the time limit), the gap
and the number of rows added to the model.

Usage: python bench/bench_exact.py [--time-limit S] [--only NAME] [--runs NAME:K,...] [--mode rounds|abort|stop]

--mode abort stops each HiGHS run as soon as it finds a labelling the
certificate rejects (instead of letting it finish), to compare the two ways of
adding rows.

--mode stop measures how soon ``exact`` and ``lower_bound`` return, on grids
of 20x20, 40x40 and 60x60 (--sides) and k = 1, 2, 3, each call in a child
process: "SIGINT" is the seconds from the signal reaching the child (sent
--delay seconds after the call starts, no time limit) to the call's return; "past limit" is the
call's wall time minus its time limit (--time-limit, no signal).  A child not
done --guard seconds after the signal is killed and shown as ">guard".
"""

import argparse
import json
import os
import signal
import subprocess
import sys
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


CHILD = """
import json, signal, sys, time
# A child of a process started in the background inherits SIGINT ignored.
signalled = []
def on_sigint(number, frame):
    signalled.append(time.monotonic())
    signal.default_int_handler(number, frame)
signal.signal(signal.SIGINT, on_sigint)
import networkx as nx
from quorvel_tools import exact, lower_bound
side, k, limit = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[4])
g = nx.grid_2d_graph(side, side)
call = exact if sys.argv[3] == "exact" else lower_bound
print("ready", flush=True)
start = time.monotonic()
r = call(g, k, time_limit=limit if limit > 0 else None) if call is exact else call(g, k, time_limit=limit if limit > 0 else 1e9)
bound = r.lower_bound if call is exact else r
done = time.monotonic()
print(json.dumps(dict(seconds=done - start, late=done - signalled[0] if signalled else None, bound=bound)), flush=True)
"""


def stop_run(side, k, name, limit, delay, guard):
    """Seconds from SIGINT to return (delay given) or past the limit (delay None)."""
    child = subprocess.Popen([sys.executable, "-c", CHILD, str(side), str(k), name, str(limit)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "ready\n"
        start = time.monotonic()
        if delay is not None:
            time.sleep(delay)
            child.send_signal(signal.SIGINT)
        try:
            out, err = child.communicate(timeout=guard + (limit if delay is None else 0))
        except subprocess.TimeoutExpired:
            return None
        if delay is None:
            return json.loads(out.strip().splitlines()[-1])["seconds"] - limit
        if child.returncode != 0:
            return float("nan")
        return json.loads(out.strip().splitlines()[-1])["late"]
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()


def stop_table(args):
    """The table of --mode stop."""
    print("SIGINT {:g} s after the start (no time limit); time limit {:g} s".format(args.delay, args.time_limit))
    header = "{:<8} {:>2} {:>13} {:>13} {:>14} {:>14}".format(
        "grid", "k", "exact SIGINT", "bound SIGINT", "exact past", "bound past")
    print(header)
    print("-" * len(header))

    def show(x):
        return ">{:g}".format(args.guard) if x is None else "{:.2f}".format(x)

    for side in args.sides:
        for k in args.k:
            cells = [stop_run(side, k, name, 0.0, args.delay, args.guard) for name in ("exact", "bound")]
            cells += [stop_run(side, k, name, args.time_limit, None, args.guard) for name in ("exact", "bound")]
            print("{:<8} {:>2} {:>13} {:>13} {:>14} {:>14}".format(
                "{0}x{0}".format(side), k, *map(show, cells)), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--time-limit", type=float, default=60.0)
    parser.add_argument("--only", default=None, help="run only graphs whose name contains this")
    parser.add_argument("--mode", choices=("rounds", "abort", "stop"), default="rounds")
    parser.add_argument("--delay", type=float, default=5.0, help="--mode stop: seconds before SIGINT")
    parser.add_argument("--guard", type=float, default=60.0, help="--mode stop: seconds to wait after it")
    parser.add_argument("--sides", type=int, nargs="*", default=[20, 40, 60], help="--mode stop: grid sides")
    parser.add_argument("--k", type=int, nargs="*", default=[1, 2, 3])
    parser.add_argument("--no-big-grid", action="store_true")
    parser.add_argument("--runs", default=None, help="only these runs, as NAME:K,NAME:K,...")
    args = parser.parse_args()
    if args.mode == "stop":
        stop_table(args)
        return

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
        "graph", "n", "edges", "k", "weight", "bound", "proven", "time", "gap", "rows")
    print("time limit {:g} s, mode {}".format(args.time_limit, args.mode))
    print(header)
    print("-" * len(header))
    total = time.monotonic()
    unproven = 0
    for name, g, k in runs:
        r = _Driver(g, k, args.time_limit, None, PhaseOptions(abort_uncertified=args.mode == "abort")).run()
        unproven += not r.proven
        edges = sum(len(row) for row in g) // 2
        print("{:<16} {:>4} {:>5} {:>2} {:>7} {:>7} {:>7} {:>8.2f} {:>6.1f}% {:>6}".format(
            name, len(g), edges, k, r.weight, r.lower_bound, "yes" if r.proven else "no", r.time,
            100 * r.gap, r.rows_added), flush=True)
    print("-" * len(header))
    print("{} runs, {} not proven, {:.1f} s in all".format(len(runs), unproven, time.monotonic() - total))


if __name__ == "__main__":
    main()
