"""``quorvel solve`` and ``lower_bound`` on graphs of a million vertices, as a user runs them.

Graphs are generated into a temporary directory (or ``--dir``), never
stored: the 1,000 x 1,000 grid and a random geometric graph of 1,000,000
points in the unit square joined within the distance of average degree 10
(numpy over a grid of cells, seed 1), both as plain integer edge lists, and
a geometric graph of 20,000 vertices made the same way.  For each graph and
each k:

* ``quorvel solve FILE --attacks K --time-limit T --json OUT`` runs in a
  child process, with every other option at its default: the wall time of
  the whole command and its peak resident memory (measured by a fresh
  parent process per run), and from the JSON the certified weight, the stop
  reason, the seconds of each stage (search, certificates, repair,
  tighten), the seconds to the first certified labelling (the first point
  of the trajectory, counted from the start of the search, so after the
  graph is read) and the iterations;
* the baseline ``quorvel.greedy_uncovered`` -> ``quorvel_tools.repair`` ->
  ``quorvel_tools.tighten`` in a child process: its weight and seconds
  (the graph's reading not included);
* ``quorvel_tools.lower_bound(FILE, K, time_limit=T)`` in a child process:
  the bound, the wall seconds of the call (reading included) and the gap
  (weight - bound) / weight to the solve weight.

One markdown table gives the figures; a second one the stages of each
solve.  Each row is also printed as soon as it is done.

Options: ``--graphs`` (``grid``, ``rgg``, ``rgg20k``; default all),
``--k`` (default 1 2 3), ``--time-limit`` (default 30; several values run
each), ``--dir`` (keep the files there), ``--skip-bound``,
``--skip-baseline``, ``--command LABEL=PATH`` (repeatable: the ``quorvel``
command of another installation, so that two revisions are measured in one
run; default the one beside this interpreter) and ``--taskset CORES`` (every
child pinned to those cores, e.g. ``0,1``).

    python bench/bench_million.py [--graphs grid rgg rgg20k] [--k 1 2 3] [--time-limit 30 1]
        [--command before=/tmp/base/.venv/python3.8/bin/quorvel --command after=.venv/python3.8/bin/quorvel]
        [--taskset 0,1]
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from bench_read import geometric_edges, grid_edges, write_edge_list  # noqa: E402

GRAPHS = {
    "grid": ("grid 1000x1000", "grid-1000x1000.edges", lambda: grid_edges(1000, 1000)),
    "rgg": ("geometric 1M", "rgg-1000000.edges", lambda: geometric_edges(1_000_000, 10, seed=1)),
    "rgg20k": ("geometric 20k", "rgg-20000.edges", lambda: geometric_edges(20_000, 10, seed=1)),
}

# Runs one command and reports its wall seconds and the peak memory of its process tree.
RUNNER = r"""
import json, resource, subprocess, sys, time
start = time.perf_counter()
done = subprocess.run(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
wall = time.perf_counter() - start
print(json.dumps({"wall": wall, "status": done.returncode, "stdout": done.stdout, "stderr": done.stderr,
                  "peak_mib": resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024}))
"""

BASELINE = r"""
import json, resource, sys, time, warnings
warnings.simplefilter("ignore")
import quorvel
from quorvel_tools import repair, tighten
from quorvel_tools.formats import read_named_graph
neighbors, _ = read_named_graph(sys.argv[1])
k = int(sys.argv[2])
start = time.perf_counter()
greedy, _ = quorvel.greedy_uncovered(neighbors, k)
greedy_s = time.perf_counter() - start
repaired = repair(neighbors, greedy, k)
repair_s = time.perf_counter() - start - greedy_s
labels = tighten(neighbors, repaired, k)
total = time.perf_counter() - start
print(json.dumps({"weight": sum(labels), "greedy_weight": sum(greedy), "seconds": total, "greedy_s": greedy_s,
                  "repair_s": repair_s, "tighten_s": total - greedy_s - repair_s,
                  "peak_mib": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024}))
"""

BOUND = r"""
import json, resource, sys, time, warnings
warnings.simplefilter("ignore")
from quorvel_tools import lower_bound
start = time.perf_counter()
bound = lower_bound(sys.argv[1], int(sys.argv[2]), time_limit=float(sys.argv[3]))
print(json.dumps({"bound": int(bound), "seconds": time.perf_counter() - start,
                  "peak_mib": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024}))
"""


def quorvel_command():
    """The installed ``quorvel`` command beside this interpreter, else the one on PATH."""
    beside = os.path.join(os.path.dirname(sys.executable), "quorvel")
    found = beside if os.path.exists(beside) else shutil.which("quorvel")
    if found is None:
        sys.exit("bench_million: no 'quorvel' command beside {} nor on PATH".format(sys.executable))
    return found


PINNED = []  # taskset -c CORES, when asked for


def measured(command):
    """Run ``command`` under a fresh parent; its wall seconds, peak MiB, status and output."""
    done = subprocess.run(PINNED + [sys.executable, "-c", RUNNER] + command, capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def child(script, *args):
    """Run a Python ``script`` in a child process and parse the JSON it prints, or say why it failed."""
    done = subprocess.run(
        PINNED + [sys.executable, "-c", script] + [str(a) for a in args], capture_output=True, text=True
    )
    if done.returncode != 0:
        lines = done.stderr.strip().splitlines()
        return {"error": lines[-1] if lines else "exit {}".format(done.returncode)}
    return json.loads(done.stdout)


def solve_run(path, k, time_limit, directory, command=None):
    """``quorvel solve`` as the README shows it; figures from the run and its JSON."""
    out = os.path.join(directory, "result-{}.json".format(os.getpid()))  # runs beside others share the directory
    if os.path.exists(out):
        os.remove(out)
    run = measured(
        [
            command or quorvel_command(),
            "solve",
            path,
            "--attacks",
            str(k),
            "--time-limit",
            "{:g}".format(time_limit),
            "--json",
            out,
        ]
    )
    figures = {"wall": run["wall"], "peak_mib": run["peak_mib"], "status": run["status"]}
    if not os.path.exists(out):
        lines = run["stderr"].strip().splitlines()
        figures["error"] = lines[-1] if lines else "exit {}".format(run["status"])
        return figures
    with open(out) as f:
        document = json.load(f)
    os.remove(out)
    times = document["times"]
    figures.update(
        weight=document["weight"],
        defended=document["defended"],
        stop=document["stop_reason"],
        iterations=document["iterations"],
        times=times,
        overrun=document.get("overrun"),
        first=document["trajectory"][0][0] if document["trajectory"] else None,
        vertices=len(document["labels"]),
        outside=run["wall"] - sum(times.values()),
        past=[line for line in run["stdout"].splitlines() if line.startswith("Past the limit")],
    )
    return figures


def cell(value, form="{:.1f}"):
    """``value`` formatted, or ``-`` when there is none."""
    return "-" if value is None else form.format(value)


def row(name, k, solve, baseline, bound):
    """One line of the main table."""
    weight = solve.get("weight")
    base = baseline.get("weight") if baseline else None
    below = None if weight is None or not base else 100.0 * (base - weight) / base
    value = bound.get("bound") if bound else None
    gap = None if weight is None or value is None or not weight else 100.0 * (weight - value) / weight
    stop = solve.get("stop") or solve.get("error", "-")
    if weight is not None and not solve.get("defended"):
        stop += " (NOT defended)"
    return "| {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} | {} |".format(
        name,
        k,
        cell(solve.get("wall")),
        cell(solve.get("first"), "{:.2f}"),
        cell(solve["times"]["certify"], "{:.2f}") if "times" in solve else "-",
        cell(solve.get("peak_mib"), "{:.0f}"),
        cell(weight, "{}"),
        stop,
        cell(base, "{}") if baseline and "error" not in baseline else (baseline or {}).get("error", "-"),
        cell(below, "{:.1f}%"),
        cell(baseline.get("seconds") if baseline else None, "{:.2f}"),
        cell(value, "{}") if bound and "error" not in bound else (bound or {}).get("error", "-"),
        cell(bound.get("seconds") if bound else None),
        cell(gap, "{:.1f}%"),
    )


HEADER = (
    "| graph | k | wall s | first labelling s | final certificate s | peak MiB | weight | stop reason "
    "| baseline weight | % below baseline | baseline s | bound | bound s | gap |\n"
    "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
)

STAGES = (
    "| graph | k | outside solve s | search s | certify raw s | repair s | tighten s | certify s "
    "| iterations | overrun | baseline greedy/repair/tighten s |\n|---|---|---|---|---|---|---|---|---|---|---|"
)


def stage_row(name, k, solve, baseline):
    """One line of the stages table."""
    times = solve.get("times")
    if times is None:
        return "| {} | {} | {} |".format(name, k, solve.get("error", "-"))
    overrun = solve.get("overrun")
    parts = "-"
    if baseline and "error" not in baseline:
        parts = "{:.2f} / {:.2f} / {:.2f}".format(baseline["greedy_s"], baseline["repair_s"], baseline["tighten_s"])
    return "| {} | {} | {:.1f} | {:.1f} | {:.2f} | {:.2f} | {:.2f} | {:.2f} | {} | {} | {} |".format(
        name,
        k,
        solve["outside"],
        times["search"],
        times["certify_raw"],
        times["repair"],
        times["tighten"],
        times["certify"],
        solve["iterations"],
        "-" if not overrun else "{:.1f} s in {}".format(overrun["seconds"], overrun["stage"]),
        parts,
    )


def main():
    # Long on purpose: the options and the steps of one measured run, read top to bottom.
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument(
        "--graphs",
        nargs="+",
        choices=sorted(GRAPHS),
        default=["grid", "rgg", "rgg20k"],
        help="graphs to run (default: all)",
    )
    parser.add_argument("--k", nargs="+", type=int, default=[1, 2, 3], help="attack sizes (default: 1 2 3)")
    parser.add_argument(
        "--time-limit",
        type=float,
        nargs="+",
        default=[30.0],
        help="seconds for solve and lower_bound (default: 30); each value is run",
    )
    parser.add_argument("--dir", default=None, help="write the graph files here and keep them")
    parser.add_argument("--skip-bound", action="store_true", help="no lower_bound runs")
    parser.add_argument("--skip-baseline", action="store_true", help="no greedy -> repair -> tighten runs")
    parser.add_argument(
        "--command",
        action="append",
        default=[],
        metavar="LABEL=PATH",
        help="a quorvel command to measure (repeatable; default the one beside this interpreter)",
    )
    parser.add_argument("--taskset", default=None, metavar="CORES", help="pin every child to these cores")
    args = parser.parse_args()
    if any(limit <= 0 for limit in args.time_limit):
        parser.error("--time-limit must be positive")
    if args.taskset:
        PINNED[:] = ["taskset", "-c", args.taskset]
    commands = [(given.partition("=")[0], os.path.abspath(given.partition("=")[2])) for given in args.command]
    if not commands:
        commands = [("", quorvel_command())]
    if any(k < 1 for k in args.k):
        parser.error("every --k must be 1 or more")

    directory = args.dir or tempfile.mkdtemp(prefix="quorvel-bench-million-")
    os.makedirs(directory, exist_ok=True)
    try:
        for label, command in commands:
            print(
                "command{}: {} solve FILE --attacks K --time-limit T --json OUT{}".format(
                    " " + label if label else "",
                    command,
                    "" if not args.taskset else " (pinned: taskset -c {})".format(args.taskset),
                )
            )
        rows, stages = [], []
        for key in args.graphs:
            name, file_name, make = GRAPHS[key]
            path = os.path.join(directory, file_name)
            if not os.path.exists(path):
                start = time.perf_counter()
                write_edge_list(path, *make())
                print(
                    "{}: written in {:.1f} s ({:.0f} MB)".format(
                        name, time.perf_counter() - start, os.path.getsize(path) / 1e6
                    ),
                    flush=True,
                )
            for k in args.k:
                baseline = None if args.skip_baseline else child(BASELINE, path, k)
                for limit in args.time_limit:
                    bound = None if args.skip_bound else child(BOUND, path, k, limit)
                    for label, command in commands:
                        solve = solve_run(path, k, limit, directory, command)
                        title = "{} {}{:g} s".format(name, label + " " if label else "", limit)
                        rows.append(row(title, k, solve, baseline, bound))
                        stages.append(stage_row(title, k, solve, baseline))
                        print(rows[-1], flush=True)
                        print(stages[-1], flush=True)
                        for line in solve.get("past", []):
                            print("  " + line, flush=True)
        print()
        print(HEADER)
        print("\n".join(rows))
        print()
        print(STAGES)
        print("\n".join(stages))
        print()
        print(
            "wall s and peak MiB: the whole command; first labelling: seconds from the start of the search; "
            "outside solve: wall - the stages (start-up, reading, report, JSON); "
            "gap: (weight - bound) / weight; baseline s excludes reading; bound s includes it"
        )
    finally:
        if args.dir is None:
            shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
