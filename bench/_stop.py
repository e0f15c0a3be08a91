"""How soon the exact solver answers Ctrl-C and its time limit: the tables of ``bench_exact.py --mode stop``.

Each call runs in a fresh interpreter (``--python``, so that another
checkout's build can be measured in the same run) that says "ready" and
enters ``exact`` or ``lower_bound`` on a grid; the parent sends a real SIGINT
``delay`` seconds later.  "return" is the seconds from the signal reaching
the child to the call's return, by the child's clock; "done" marks a call
that returned before the signal came.  The table is made with the time
limit given and again without one.  A child still running ``guard``
seconds after the signal is killed and shown as ">guard".

The last table (``--in-process``, this checkout only) runs the HiGHS phase
in the calling process on small graphs and shows the longest stretch HiGHS
went without asking whether to stop: a Ctrl-C there waits that long.  It is
what bounds the graphs the solver keeps in process (IN_PROCESS_ITEMS).
"""

import json
import signal
import subprocess
import sys
import time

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
side, k, name, limit = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], float(sys.argv[4])
g = nx.grid_2d_graph(side, side)
print("ready", flush=True)
start = time.monotonic()
if name == "exact":
    r = exact(g, k, time_limit=limit if limit > 0 else None)
    weight, bound, interrupted = r.weight, r.lower_bound, r.interrupted
else:
    weight, bound, interrupted = None, lower_bound(g, k, time_limit=limit if limit > 0 else 1e9), None
done = time.monotonic()
print(json.dumps(dict(seconds=done - start, late=done - signalled[0] if signalled else None, weight=weight,
                      bound=bound, interrupted=interrupted)), flush=True)
"""


def call(python, side, k, name, limit, delay, guard):
    """One call in a fresh interpreter: its JSON line, None when it had to be killed."""
    child = subprocess.Popen(
        [python, "-c", CHILD, str(side), str(k), name, str(limit)],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    try:
        line = child.stdout.readline()
        assert line == "ready\n", line + child.stderr.read()
        if delay is not None:
            time.sleep(delay)
            child.send_signal(signal.SIGINT)
        try:
            out, err = child.communicate(timeout=guard + (limit if delay is None else 0))
        except subprocess.TimeoutExpired:
            return None
        lines = out.strip().splitlines()
        if lines and lines[-1].startswith("{"):  # a signal just after the call may still end the process
            return json.loads(lines[-1])
        return dict(failed=child.returncode, error=err.strip().splitlines()[-1:])
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()


def _late(found, guard):
    if found is None:
        return ">{:g}".format(guard)
    if "failed" in found:
        return "status {}".format(found["failed"])
    if found["late"] is None:
        return "done {:.1f}".format(found["seconds"])
    return "{:.2f}".format(found["late"])


def sigint_table(pythons, side, k, limit, delays, guard):
    """SIGINT ``delay`` s into exact and lower_bound, for each interpreter."""
    print(
        "SIGINT into exact / lower_bound ({0}x{0} grid, k = {1}, time_limit = {2}, defaults otherwise)".format(
            side, k, "{:g} s".format(limit) if limit > 0 else "none"
        )
    )
    header = "{:<8} {:>7} {:>13} {:>7} {:>7} {:>13} {:>7}".format(
        "build", "SIGINT", "exact return", "weight", "bound", "bound return", "bound"
    )
    print(header)
    print("-" * len(header))
    for label, python in pythons:
        for delay in delays:
            found = call(python, side, k, "exact", limit, delay, guard)
            bound = call(python, side, k, "bound", limit, delay, guard)
            print(
                "{:<8} {:>6g}s {:>13} {:>7} {:>7} {:>13} {:>7}".format(
                    label,
                    delay,
                    _late(found, guard),
                    found.get("weight", "-") if found else "-",
                    found.get("bound", "-") if found else "-",
                    _late(bound, guard),
                    bound.get("bound", "-") if bound else "-",
                ),
                flush=True,
            )
            for failed in (found, bound):
                if failed and "failed" in failed:
                    print("  ", *failed["error"])
    print()


def limit_table(pythons, side, k, limits, guard):
    """Seconds past the time limit, no signal."""
    print("Past the time limit ({0}x{0} grid, k = {1}, no signal)".format(side, k))
    header = "{:<8} {:>7} {:>12} {:>12}".format("build", "limit", "exact past", "bound past")
    print(header)
    print("-" * len(header))
    for label, python in pythons:
        for limit in limits:
            cells = []
            for name in ("exact", "bound"):
                found = call(python, side, k, name, limit, None, guard)
                cells.append(
                    _late(found, guard)
                    if found is None or "failed" in found
                    else "{:.2f}".format(found["seconds"] - limit)
                )
            print("{:<8} {:>6g}s {:>12} {:>12}".format(label, limit, *cells), flush=True)
    print()


def in_process_table(limit):
    """The longest stretch without a poll when the HiGHS phase runs in this process, on small graphs."""
    import networkx as nx

    from quorvel_tools.exact import api, highs_run
    from quorvel_tools.graphs import to_adjacency_lists

    graphs = [("er-{}-p{:g}".format(n, p), nx.gnp_random_graph(n, p, seed=n)) for n in (20, 35, 50) for p in (0.1, 0.2)]
    graphs += [("grid-{0}x{0}".format(s), nx.grid_2d_graph(s, s)) for s in (5, 8, 10)]
    graphs += [("karate", nx.karate_club_graph())]
    stamps = []
    phase = highs_run._Phase
    poll, poll_mip, run = phase._poll, phase._poll_mip, phase._run

    def timed(original, first, last):
        def wrapper(self, *args):
            stamps.append((first, time.monotonic()))
            result = original(self, *args)
            if last:
                stamps.append((last, time.monotonic()))
            return result

        return wrapper

    # Only the stretches inside a HiGHS run count: between runs the phase is
    # Python or native code that answers Ctrl-C itself.
    phase._poll, phase._poll_mip = timed(poll, "poll", None), timed(poll_mip, "poll", None)
    phase._run = timed(run, "start", "end")
    kept = api.IN_PROCESS_ITEMS
    api.IN_PROCESS_ITEMS = float("inf")
    print("Longest wait for HiGHS to poll with the phase in process (time_limit = {:g} s)".format(limit))
    header = "{:<12} {:>9} {:>2} {:>10} {:>8} {:>7}".format(
        "graph", "n+entries", "k", "worst wait", "seconds", "proven"
    )
    print(header)
    print("-" * len(header))
    try:
        for name, g in graphs:
            neighbors = to_adjacency_lists(g)[0]
            items = len(neighbors) + sum(map(len, neighbors))
            for k in (1, 2, 3):
                del stamps[:]
                r = api.exact(neighbors, k, time_limit=limit)
                worst = max((b - a for (kind, a), (_, b) in zip(stamps, stamps[1:]) if kind != "end"), default=0.0)
                print(
                    "{:<12} {:>9} {:>2} {:>10.3f} {:>8.2f} {:>7}".format(
                        name, items, k, worst, r.time, "yes" if r.proven else "no"
                    ),
                    flush=True,
                )
    finally:
        phase._poll, phase._poll_mip, phase._run = poll, poll_mip, run
        api.IN_PROCESS_ITEMS = kept
    print()


def main(args):
    """``--mode stop`` of bench_exact.py."""
    pythons = [("this", sys.executable)] + [("other{}".format(i + 1), p) for i, p in enumerate(args.python or [])]
    if args.in_process:
        in_process_table(args.time_limit or 10.0)
        return
    side = args.sides[0] if args.sides else 40
    k = args.k[0] if args.k else 3
    print("builds: " + ", ".join("{} = {}".format(label, python) for label, python in pythons))
    print()
    sigint_table(pythons, side, k, args.time_limit or 120.0, args.delays, args.guard)
    # Without a limit every HiGHS stage runs, also those a limit would not start.
    sigint_table(pythons, side, k, 0.0, args.delays, args.guard)
    limit_table(pythons, side, k, args.limits, args.guard)
