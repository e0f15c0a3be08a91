"""The certified search against greedy -> repair -> tighten and vns -> repair -> tighten.

For each graph and k = 1, 2, 3 it prints one row: the certified weight of
the greedy labelling after repair and tighten; of the vns search (10 s)
after repair and tighten; and of the certified search after 10 s and after
60 s for three seeds (10 s figures are read off each 60 s run's own
trajectory unless --separate is given: the search decides nothing by the
clock, so its best weight at 10 s is what a 10 s run would return on the
same machine load).  Graphs: the 20x20 grid, random_geometric_graph(1000,
0.06, seed=1), the bundled examples, the public DIMACS graphs beside the
repository, and random_geometric_graph(100000, 0.006, seed=1) (k = 2 only;
built here with networkx's own point draws, as networkx would need scipy).
Graphs of at most 100 vertices stop after --small-stall seconds without
improvement (their times to best show they are long settled by then).
A second table checks small graphs of known optimum (paths and cycles for
k = 1: ceil(2n/3); complete graphs and stars: min(n, k + 1); and the graphs of
at most 50 vertices of bench_exact.py with the optimum the exact solver
proves, unless --no-exact-optima).

With --families DIR, a table of its own instead (``families``): the graphs
of bench/family_graphs.py (written to DIR when missing), k = 1, 2, 3, each
run as the README shows the command, ``quorvel solve FILE --attacks K
--time-limit T --seed S --json OUT`` with every other option at its default,
for every ``--command LABEL=PATH`` (the ``quorvel`` of an installation, so
that two revisions run side by side in one run) and every
``--family-limits`` time (or only the pairs ``--columns LABEL:LIMIT``); each run pinned to a pair of cores of ``--cores``
(``taskset -c A,B``: several runs at once on disjoint pairs).  A row gives
the baseline greedy -> repair -> tighten and, per command and limit, the
best weight over ``--seeds``, every seed's weight, stop reason, search
seconds and iterations per second.  ``--cache FILE`` keeps every run's
figures (one JSON line each) and reuses them: long reference runs made
once need not be repeated in a later run.

Every certified row also gives the iterations made by the short limit and
in all, the CPU seconds of the runs and the iterations per CPU-second, so
that figures from a loaded machine stay comparable; --iterations SHORT LONG
replaces the time limits by iteration limits (quality per iteration).

--rate prints only the steps per second of the certified search (its
defaults otherwise: seeds as given, --short seconds each) on the 20x20 grid
and the 1,000-vertex geometric graph, k = 1, 2, 3: run it with two builds'
interpreters in one session to compare them (the script speaks the search's
older keywords as well as its stop rules).

    python bench/bench_certified.py [--short 10] [--long 60] [--seeds 1 2 3] [--separate]
        [--only NAME ...] [--no-vns] [--no-big] [--no-small] [--no-main] [--k-scan] [--rate]
        [--iterations SHORT LONG] [--no-bound] [--no-exact-optima] [--exact-limit 60]
    python bench/bench_certified.py --families DIR --command today=/tmp/base/.venv/python3.8/bin/quorvel
        --command new=.venv/python3.8/bin/quorvel [--family-limits 10 120] [--cores 0,1 2,3 4,5]
        [--seeds 1 2] [--cache runs.jsonl] [--only NAME ...] [--k 1 2 3]
"""

import argparse
import inspect
import itertools
import json
import math
import os
import queue
import resource
import subprocess
import sys
import tempfile
import threading
import time

import networkx as nx

import quorvel
from quorvel_tools import read_graph, repair, solve, tighten
from quorvel_tools.certified import certified_search
from quorvel_tools.examples import names as example_names
from quorvel_tools.graphs import to_adjacency_lists

from _graphs import random_geometric

HERE = os.path.dirname(os.path.abspath(__file__))
DIMACS = os.path.join(HERE, "..", "..", "shared", "instances", "dimacs")


def search(graph, k, seed=0, time_limit=None, iterations=None, stall=None, **kwargs):
    """certified_search with these limits, as the stop rules of this build or the keywords of an older one."""
    if "stop" not in inspect.signature(certified_search).parameters:
        return certified_search(
            graph, k, seed=seed, time_limit=time_limit, iteration_limit=iterations, stall_limit=stall, **kwargs
        )
    from quorvel_tools.stop import AnyOf, IterationLimit, Stall, TimeLimit

    given = zip((time_limit, iterations, stall), (TimeLimit, IterationLimit, Stall))
    stop = AnyOf(*(rule(value) for value, rule in given if value is not None))
    return certified_search(graph, k, seed=seed, stop=stop, **kwargs)


def graphs(args):
    yield "grid20x20", to_adjacency_lists(nx.grid_2d_graph(20, 20))[0]
    yield "geometric1000", to_adjacency_lists(nx.random_geometric_graph(1000, 0.06, seed=1))[0]
    for name in example_names():
        yield name, read_graph(name)
    if os.path.isdir(DIMACS):
        for file in sorted(os.listdir(DIMACS)):
            yield file, read_graph(os.path.join(DIMACS, file))
    if not args.no_big:
        yield "geometric100000", random_geometric(100000, 0.006, 1)


def vns_certified(graph, k, seconds):
    kwargs = {"time_limit": int(seconds) if float(seconds).is_integer() else seconds}  # older solve takes int
    if "method" in inspect.signature(solve).parameters:
        kwargs["method"] = "vns"
    start = time.perf_counter()
    # The search reports its attack lists on the process's standard output;
    # keep them out of the table.
    sys.stdout.flush()
    saved = os.dup(1)
    with open(os.devnull, "w") as devnull:
        os.dup2(devnull.fileno(), 1)
        try:
            result = solve(graph, k, **kwargs)
        finally:
            os.dup2(saved, 1)
            os.close(saved)
    return result.weight, time.perf_counter() - start


def weight_at(run, seconds):
    return min((w for t, w in run.trajectory if t <= seconds), default=run.trajectory[0][1])


class Progress:
    """A callback keeping (seconds, iterations, weight) of every call, so
    that a run can be read off at an iteration count as well as at a time."""

    def __init__(self):
        self.calls = []

    def __call__(self, progress):
        self.calls.append((progress.elapsed, progress.iterations, progress.best_weight))

    def weight_at_iteration(self, iterations):
        return min(w for _, i, w in self.calls if i <= iterations)

    def iterations_at(self, seconds):
        return max((i for t, i, _ in self.calls if t <= seconds), default=0)


def timed_search(graph, k, **kwargs):
    """A certified search with the CPU seconds it took: on a loaded machine
    the wall clock says little, iterations per CPU-second still do."""
    progress = Progress()
    cpu = time.process_time()
    run = search(graph, k, callback=progress, **kwargs)
    return run, time.process_time() - cpu, progress


def certified_runs(graph, k, args, small):
    """[(weight after short, weight after long, seconds to best, iterations
    by short, iterations in all, CPU seconds)] per seed.  With --iterations
    the limits are iteration counts instead of seconds."""
    rows = []
    for seed in args.seeds:
        stall = args.small_stall if small else None
        if args.iterations:
            short_it, long_it = args.iterations
            long_run, cpu, progress = timed_search(graph, k, seed=seed, iterations=long_it, stall=stall)
            short = progress.weight_at_iteration(short_it)
            rows.append(
                (
                    short,
                    long_run.weight,
                    long_run.time_to_best,
                    min(short_it, long_run.iterations),
                    long_run.iterations,
                    cpu,
                )
            )
            continue
        long_run, cpu, progress = timed_search(graph, k, seed=seed, time_limit=args.long, stall=stall)
        if args.separate:
            short = search(graph, k, seed=seed, time_limit=args.short, stall=stall).weight
        else:
            short = weight_at(long_run, args.short)
        rows.append(
            (
                short,
                long_run.weight,
                long_run.time_to_best,
                progress.iterations_at(args.short),
                long_run.iterations,
                cpu,
            )
        )
    return rows


def throughput(rows):
    """Iterations per CPU-second over the runs of one row."""
    cpu = sum(r[5] for r in rows)
    return "%.0f" % (sum(r[4] for r in rows) / cpu) if cpu > 0 else "-"


def lower_bound(graph, k):
    try:
        from quorvel_tools.exact import lower_bound as bound  # the exact solver, when present
    except ImportError:
        return "-"
    try:
        return bound(graph, k, time_limit=10)
    except Exception:
        return "-"


def main_table(args):
    # Long on purpose: one table's rows in print order: splitting would scatter its columns.
    short, long = (
        ("%d it" % args.iterations[0], "%d it" % args.iterations[1])
        if args.iterations
        else ("%gs" % args.short, "%gs" % args.long)
    )
    header = (
        "graph",
        "n",
        "k",
        "greedy+r+t",
        "vns %gs+r+t" % args.short,
        "cert %s (seeds %s)" % (short, " ".join(map(str, args.seeds))),
        "cert %s" % long,
        "below greedy (%s, worst..best seed)" % short,
        "t best (s)",
        "bound",
        "iterations by %s" % short,
        "iterations in all",
        "CPU s",
        "it per CPU-s",
    )
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    notes = []
    for name, graph in graphs(args):
        if args.only and name not in args.only:
            continue
        n = len(graph)
        big = n > 20000
        for k in (2,) if big else (1, 2, 3):
            greedy = sum(tighten(graph, repair(graph, quorvel.greedy_uncovered(graph, k)[0], k), k)) if not big else "-"
            vns = "-"
            if not args.no_vns and not big:
                weight, seconds = vns_certified(graph, k, args.short)
                vns = "%d (%.0fs)" % (weight, seconds)
            if big:
                memory_before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
                limits = {"iterations": args.iterations[1]} if args.iterations else {"time_limit": args.long}
                run, cpu, progress = timed_search(graph, k, seed=args.seeds[0], **limits)
                first = progress.calls[:1]
                if args.iterations:
                    rows = [
                        (
                            progress.weight_at_iteration(args.iterations[0]),
                            run.weight,
                            run.time_to_best,
                            min(args.iterations[0], run.iterations),
                            run.iterations,
                            cpu,
                        )
                    ]
                else:
                    rows = [
                        (
                            weight_at(run, args.short),
                            run.weight,
                            run.time_to_best,
                            progress.iterations_at(args.short),
                            run.iterations,
                            cpu,
                        )
                    ]
                peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
                notes.append(
                    "%s, k = %d: first certified labelling (weight %d) after %.2f s; peak RSS of the "
                    "process %.0f MiB (%.0f MiB before the search, the graph's Python lists included)"
                    % (name, k, first[0][2], first[0][0], peak, memory_before / 1024.0)
                )
            else:
                rows = certified_runs(graph, k, args, small=n <= 100)
            shorts = [r[0] for r in rows]
            longs = [r[1] for r in rows]
            ratio = "-"
            if isinstance(greedy, int):
                ratio = "%.1f..%.1f%%" % (
                    100.0 * (greedy - max(shorts)) / greedy,
                    100.0 * (greedy - min(shorts)) / greedy,
                )
            row = (
                name,
                n,
                k,
                greedy,
                vns,
                " ".join(map(str, shorts)),
                " ".join(map(str, longs)),
                ratio,
                " ".join("%.1f" % r[2] for r in rows),
                lower_bound(graph, k) if n <= 1000 and not args.no_bound else "-",
                " ".join(str(r[3]) for r in rows),
                " ".join(str(r[4]) for r in rows),
                " ".join("%.1f" % r[5] for r in rows),
                throughput(rows),
            )
            print("| " + " | ".join(str(x) for x in row) + " |", flush=True)
            assert all(later <= short for short, later in zip(shorts, longs)), "a longer run ended heavier"
    for note in notes:
        print()
        print(note)


def adjacency(graph):
    return to_adjacency_lists(graph)[0]


def known_optima():
    for n in (10, 25, 50):
        yield "path%d" % n, adjacency(nx.path_graph(n)), 1, math.ceil(2 * n / 3)
    for n in (12, 31, 50):
        yield "cycle%d" % n, adjacency(nx.cycle_graph(n)), 1, math.ceil(2 * n / 3)
    for n in (10, 30):
        for k in (1, 2, 3):
            yield "complete%d" % n, adjacency(nx.complete_graph(n)), k, min(n, k + 1)
    for leaves in (19, 49):
        for k in (1, 2, 3):
            yield "star%d" % (leaves + 1), adjacency(nx.star_graph(leaves)), k, min(leaves + 1, k + 1)


def proven_optima(args):
    """The graphs of at most 50 vertices of bench_exact.py, with the optimum
    the exact solver proves within --exact-limit seconds (unproven pairs are
    left out)."""
    sys.path.insert(0, HERE)
    from bench_exact import graphs as exact_graphs

    from quorvel_tools.exact import exact

    for name, graph in exact_graphs():
        if len(graph) > 50:
            continue
        for k in (1, 2, 3):
            result = exact(graph, k, time_limit=args.exact_limit)
            if result.proven:
                yield name, graph, k, result.weight


def small_table(args):
    print()
    print(
        "| graph | k | optimum | certified search %ds (seeds %s) | t best (s) |"
        % (args.short, " ".join(map(str, args.seeds)))
    )
    print("|---|---|---|---|---|")
    pairs = hits = worst = 0
    known = known_optima()
    if not args.no_exact_optima:
        known = itertools.chain(known, proven_optima(args))
    for name, graph, k, optimum in known:
        runs = [search(graph, k, seed=s, time_limit=args.short, stall=args.small_stall) for s in args.seeds]
        for run in runs:
            pairs += 1
            hits += run.weight == optimum
            worst = max(worst, run.weight - optimum)
        print(
            "| %s | %d | %d | %s | %s |"
            % (
                name,
                k,
                optimum,
                " ".join(str(r.weight) for r in runs),
                " ".join("%.2f" % r.time_to_best for r in runs),
            ),
            flush=True,
        )
    print()
    print("optimum reached in %d of %d runs (%.0f%%); at most %d above" % (hits, pairs, 100.0 * hits / pairs, worst))


def k_scan(args):
    print()
    print("| graph | k | first certified (s) | steps per second | weight after %ds |" % args.short)
    print("|---|---|---|---|---|")
    for name, graph in (
        ("grid20x20", to_adjacency_lists(nx.grid_2d_graph(20, 20))[0]),
        ("geometric1000", to_adjacency_lists(nx.random_geometric_graph(1000, 0.06, seed=1))[0]),
    ):
        for k in (1, 2, 3, 4, 6, 8, 12, 16):
            run = search(graph, k, seed=1, time_limit=args.short)
            print(
                "| %s | %d | %.3f | %d | %d |"
                % (name, k, run.trajectory[0][0], run.iterations / run.total_time, run.weight),
                flush=True,
            )


def family_run(command, path, k, limit, seed, cores):
    """One ``quorvel solve`` pinned to ``cores``: its figures from the JSON document."""
    with tempfile.TemporaryDirectory() as directory:
        out = os.path.join(directory, "result.json")
        started = time.perf_counter()
        done = subprocess.run(
            [
                "taskset",
                "-c",
                cores,
                command,
                "solve",
                path,
                "--attacks",
                str(k),
                "--time-limit",
                "%g" % limit,
                "--seed",
                str(seed),
                "--quiet",
                "--json",
                out,
            ],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            text=True,
        )
        wall = time.perf_counter() - started
        if not os.path.exists(out):
            lines = done.stderr.strip().splitlines()
            return {"error": lines[-1] if lines else "exit %d" % done.returncode, "wall": wall}
        with open(out) as f:
            document = json.load(f)
    search = document["times"]["search"]
    return {
        "weight": document["weight"],
        "stop": document["stop_reason"],
        "search": search,
        "wall": wall,
        "iterations": document["iterations"],
        "defended": document["defended"],
    }


def family_baseline(path, k):
    """greedy -> repair -> tighten with this interpreter's package."""
    graph = read_graph(path)
    return sum(tighten(graph, repair(graph, quorvel.greedy_uncovered(graph, k)[0], k), k))


def families_table(args):
    # Long on purpose: one table's rows in print order: splitting would scatter its columns.
    sys.path.insert(0, HERE)
    from family_graphs import make

    paths = make(args.families, args.only)
    commands = []
    for given in args.command:
        label, _, path = given.partition("=")
        commands.append((label, os.path.abspath(path)))
    cache = {}
    if args.cache and os.path.exists(args.cache):
        with open(args.cache) as f:
            for line in f:
                entry = json.loads(line)
                cache[tuple(entry["key"])] = entry["figures"]
    wanted = {tuple(given.split(":")) for given in args.columns} if args.columns else None
    columns = [
        (label, limit)
        for label, _ in commands
        for limit in sorted(args.family_limits)
        if wanted is None or (label, "%g" % limit) in wanted
    ]
    jobs = [
        (label, command, name, k, limit, seed)
        for limit in sorted(args.family_limits, reverse=True)  # the long runs first: they set the pace
        for name in paths
        for k in args.k
        for label, command in commands
        for seed in args.seeds
        if (label, limit) in columns
    ]
    results = {}
    todo = queue.Queue()
    for job in jobs:
        key = (job[0], job[2], job[3], job[4], job[5])
        if key in cache:
            results[key] = cache[key]
        else:
            todo.put(job)
    lock = threading.Lock()

    def worker(cores):
        while True:
            try:
                label, command, name, k, limit, seed = todo.get_nowait()
            except queue.Empty:
                return
            figures = family_run(command, paths[name], k, limit, seed, cores)
            key = (label, name, k, limit, seed)
            with lock:
                results[key] = figures
                print(
                    "  %s %s k=%d %gs seed %d on %s: %s"
                    % (label, name, k, limit, seed, cores, figures.get("weight", figures.get("error"))),
                    file=sys.stderr,
                    flush=True,
                )
                if args.cache and "error" not in figures:
                    with open(args.cache, "a") as f:
                        f.write(json.dumps({"key": list(key), "figures": figures}) + "\n")

    threads = [threading.Thread(target=worker, args=(cores,)) for cores in args.cores]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()

    header = ["graph", "n", "k", "greedy+r+t"]
    for label, limit in columns:
        header += [
            "%s %gs best" % (label, limit),
            "%s %gs (seeds %s): weight, stop, search s, it/s" % (label, limit, " ".join(map(str, args.seeds))),
        ]
    print(
        "command: QUORVEL solve FILE --attacks K --time-limit T --seed S --quiet --json OUT, "
        "pinned to 2 cores (taskset -c A,B), %d runs at once" % len(args.cores)
    )
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for name in paths:
        n = len(read_graph(paths[name]))
        for k in args.k:
            row = [name, str(n), str(k), str(family_baseline(paths[name], k))]
            for label, limit in columns:
                runs = [results.get((label, name, k, limit, seed)) for seed in args.seeds]
                weights = [r["weight"] for r in runs if r and "weight" in r]
                row.append(str(min(weights)) if weights else "-")
                row.append(
                    "; ".join(
                        "-"
                        if not r
                        else r.get("error")
                        if "error" in r
                        else "%d, %s, %.1f, %.0f"
                        % (r["weight"], r["stop"], r["search"], r["iterations"] / max(r["search"], 1e-9))
                        + ("" if r.get("defended", True) else " NOT DEFENDED")
                        for r in runs
                    )
                )
            print("| " + " | ".join(row) + " |", flush=True)


def rate_table(args):
    """Steps per second of the certified search as solve runs it by default (no stall rule here)."""
    print()
    print("| graph | k | seed | steps | seconds | steps per second | weight |")
    print("|---|---|---|---|---|---|---|")
    for name, graph in (
        ("grid20x20", to_adjacency_lists(nx.grid_2d_graph(20, 20))[0]),
        ("geometric1000", to_adjacency_lists(nx.random_geometric_graph(1000, 0.06, seed=1))[0]),
    ):
        for k in (1, 2, 3):
            for seed in args.seeds:
                run = search(graph, k, seed=seed, time_limit=args.short)
                print(
                    "| %s | %d | %d | %d | %.2f | %.0f | %d |"
                    % (name, k, seed, run.iterations, run.total_time, run.iterations / run.total_time, run.weight),
                    flush=True,
                )


def main():
    # Long on purpose: the options and the order of the tables, read top to bottom.
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--short", type=float, default=10.0)
    parser.add_argument("--long", type=float, default=60.0)
    parser.add_argument("--seeds", type=int, nargs="+", default=[1, 2, 3])
    parser.add_argument(
        "--small-stall", type=float, default=3.0, help="stall limit (s) for graphs of at most 100 vertices"
    )
    parser.add_argument("--separate", action="store_true", help="separate runs for the short limit")
    parser.add_argument("--only", nargs="+", default=None)
    parser.add_argument("--no-vns", action="store_true")
    parser.add_argument("--no-big", action="store_true")
    parser.add_argument("--no-small", action="store_true")
    parser.add_argument("--no-main", action="store_true", help="skip the main table")
    parser.add_argument("--k-scan", action="store_true")
    parser.add_argument("--rate", action="store_true", help="only the steps per second on two graphs")
    parser.add_argument(
        "--iterations",
        type=int,
        nargs=2,
        metavar=("SHORT", "LONG"),
        default=None,
        help="iteration limits instead of --short/--long: quality per iteration, comparable on a loaded machine",
    )
    parser.add_argument("--no-bound", action="store_true", help="skip the exact lower bound")
    parser.add_argument(
        "--no-exact-optima",
        action="store_true",
        help="small table: closed forms only, no optima proven by the exact solver",
    )
    parser.add_argument(
        "--exact-limit",
        type=float,
        default=60.0,
        help="time limit (s) of the exact solver for the small table's optima",
    )
    parser.add_argument(
        "--families", metavar="DIR", default=None, help="the families table only, its graph files in DIR"
    )
    parser.add_argument(
        "--command",
        action="append",
        default=[],
        metavar="LABEL=PATH",
        help="a quorvel command to run on the families (repeatable)",
    )
    parser.add_argument("--family-limits", type=float, nargs="+", default=[10.0])
    parser.add_argument(
        "--columns",
        nargs="+",
        default=None,
        metavar="LABEL:LIMIT",
        help="only these commands and limits (default: every command at every limit)",
    )
    parser.add_argument("--cores", nargs="+", default=["0,1"], help="core pairs, one run at a time on each")
    parser.add_argument("--k", type=int, nargs="+", default=[1, 2, 3])
    parser.add_argument("--cache", default=None, help="JSON lines of runs made, reused when present")
    args = parser.parse_args()
    if args.families:
        if not args.command:
            parser.error("--families needs at least one --command LABEL=PATH")
        families_table(args)
        return
    if args.rate:
        rate_table(args)
        return
    if not args.no_main:
        main_table(args)
    if not args.no_small:
        small_table(args)
    if args.k_scan:
        k_scan(args)


if __name__ == "__main__":
    main()
