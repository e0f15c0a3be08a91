"""Ctrl-C reaches every long native call, and long companion calls let other threads run.

Each case starts a fresh interpreter that prepares its input, says "ready"
and enters one call that would run for many seconds (most of them for
minutes).  Half a second later the test sends a real SIGINT; the call must
end with KeyboardInterrupt within half a second more, leaving the
interpreter usable (the child makes one more small call afterwards).
"""

import json
import os
import signal
import threading
import time

import pytest

from helpers import interrupt_when_ready, run_on_terminal

GEOMETRIC = """
def geometric(n, radius, seed):
    import random
    rng = random.Random(seed)
    pos = [(rng.random(), rng.random()) for _ in range(n)]
    return [[u for u in range(n) if u != v and (pos[v][0] - pos[u][0]) ** 2 + (pos[v][1] - pos[u][1]) ** 2
             <= radius ** 2] for v in range(n)]
"""

# Unguarded cells of a C x C grid, each listing its four corners, every
# corner holding 2 units: defended for every k, yet the certificate has to
# look at every cluster of cells whose corners hold fewer than k spare units
# (seconds for C = 12 and k = 21, minutes for k = 24).
CELLS = """
def cells(C):
    n = C * C + (C + 1) ** 2
    nb = [[] for _ in range(n)]
    for r in range(C):
        for c in range(C):
            for dr in (0, 1):
                for dc in (0, 1):
                    w = C * C + (r + dr) * (C + 1) + (c + dc)
                    nb[r * C + c].append(w)
                    nb[w].append(r * C + c)
    return nb, [0] * (C * C) + [2] * ((C + 1) ** 2)
"""

# family -> (set-up code, the long call)
CASES = {
    "shaking with a huge label": ("", "quorvel.shaking([0, 2147483647, 3, 1, 4, 4], 6)"),
    # Vertex 2 has no neighbour, so an undefended attack remains and every
    # split of the 2^30 units between vertices 0 and 1 is tried.
    "local search with huge labels": (
        "",
        "quorvel.local_search_swap_first_impr([2 ** 30, 0, 0], [[1], [0], []], [[1], [2]], 1, 1000)",
    ),
    "binomial count near 2^31": ("", "quorvel.calc_num_combinations(2147483647, 2147483647)"),
    # 44 million combinations: still being built when the signal comes on a
    # fast machine (12 million took less than the half second before it).
    "combination enumeration": ("", "quorvel.generate_combinations_new(list(range(90)), 5)"),
    "neighbourhood attacks": (
        GEOMETRIC + "nb = geometric(700, 0.09, 1)",
        "quorvel.make_attacks_Ns(700, 4, nb, 3)",
    ),
    "vns building its attack sets": (
        GEOMETRIC + "nb = geometric(700, 0.09, 1)",
        "quorvel.vns(nb, 0, 100, 100, 4, 3600, 10, 1, 3, 0.5, 5, 100)",
    ),
    # k_min above k_max: the driver spins at its loop head until the time limit.
    "vns spinning at the loop head": ("", "quorvel.vns([[1], [0]], 10, 10, 10, 1, 60, 1000, 2, 1, 0.5, 5, 100)"),
    "vns main loop": (
        "nb = [[(v + 1) % 60, (v - 1) % 60, (v + 7) % 60, (v - 7) % 60] for v in range(60)]",
        "quorvel.vns(nb, 10 ** 6, 2000, 200, 2, 3600, 2 ** 31 - 1, 1, 3, 0.5, 5, 100)",
    ),
    "roulette defence check": (
        # 17 attacked vertices share 8 defenders of 2 spare units each: more
        # alternatives than the cutoff, and no attempt can succeed.
        "nb = [list(range(17, 25))] * 17 + [[]] * 8",
        "quorvel.is_attack_defended([0] * 17 + [3] * 8, nb, list(range(17)), 2 ** 31 - 1, 1000)",
    ),
    "binary verification": (
        "nb = [[(v + 1) % 400, (v - 1) % 400] for v in range(400)]",
        "quorvel.binary_solution_quasi_infeasibility_roulette_lazy_combinations([1] * 400, nb, 4, 2 ** 40, 1, 1000)",
    ),
    "instance reader on an endless file": ("", "quorvel.read_instance(FIFO)"),
    "certify": (CELLS + "nb, labels = cells(12)", "_native.certify(nb, labels, 24)"),
    "repair": (CELLS + "nb, labels = cells(12)", "_native.repair(nb, labels, 24)"),
    "tighten": (CELLS + "nb, labels = cells(12)", "_native.tighten(nb, labels, 24)"),
}

CHILD = """
import contextlib, io, os, sys, time
import quorvel
from quorvel_tools import _native
FIFO = {fifo!r}
{setup}
print("ready", flush=True)
start = time.perf_counter()
try:
    with contextlib.redirect_stdout(io.StringIO()):
        {call}
except KeyboardInterrupt:
    seconds = time.perf_counter() - start
    assert quorvel.calc_num_combinations(5, 2) == 10  # the module is still usable
    print("interrupted after %.3f s" % seconds, flush=True)
    sys.exit(0)
print("finished after %.3f s" % (time.perf_counter() - start), flush=True)
sys.exit(3)
"""


def _feed_forever(path):
    """Writes matrix rows into the FIFO until the reader goes away."""
    row = ("0," * 999 + "1\n").encode()
    try:
        with open(path, "wb") as f:
            while True:
                f.write(row * 64)
    except (BrokenPipeError, OSError):
        pass


def run_interrupted(setup, call, fifo=None, delay=0.5):
    """Runs `call` in a fresh interpreter, sends SIGINT `delay` s after it starts; returns the child's last line."""
    if fifo is not None:  # the writer waits in open() until the child reads
        threading.Thread(target=_feed_forever, args=(fifo,), daemon=True).start()
    code, out, err = interrupt_when_ready(CHILD.format(setup=setup, call=call, fifo=fifo), delay, timeout=30)
    return code, out.strip(), err


@pytest.mark.parametrize("family", sorted(CASES))
def test_long_call_ends_on_sigint(family, tmp_path):
    setup, call = CASES[family]
    fifo = None
    if "FIFO" in call:
        fifo = str(tmp_path / "endless.csv")
        os.mkfifo(fifo)
    code, out, err = run_interrupted(setup, call, fifo)
    assert code == 0, (out, err)
    assert out.startswith("interrupted after"), out
    # Half a second before the signal, at most half a second after it (the
    # child's own clock, so start-up and input building do not count).
    assert float(out.split()[2]) < 1.0, out


def test_certify_and_repair_let_other_threads_run():
    """A counter thread keeps counting while a multi-second certificate and repair run."""
    from quorvel_tools import _native

    scope = {}
    exec(CELLS, scope)
    nb, labels = scope["cells"](12)
    counts = []
    done = threading.Event()

    def count():
        n = 0
        while not done.is_set():
            n += 1
            if n % 1000 == 0:
                counts.append(time.perf_counter())

    result = {}

    def long_calls():
        result["certify"] = _native.certify(nb, labels, 21)
        result["repair"] = _native.repair(nb, labels, 20)

    counter = threading.Thread(target=count)
    counter.start()
    worker = threading.Thread(target=long_calls)
    start = time.perf_counter()
    worker.start()
    worker.join()
    end = time.perf_counter()
    done.set()
    counter.join()
    during = [t for t in counts if start < t < end]
    assert result["certify"].defended and result["repair"] == labels  # already defended: nothing to add
    assert end - start > 0.5, "the calls ended too soon to tell"
    # The counter ran throughout, not only before or after the call.
    assert during and during[0] < start + 0.2 and during[-1] > end - 0.2


def test_second_ctrl_c_still_prints_and_writes_the_certified_labelling(tmp_path):
    """``quorvel solve`` on a terminal: Ctrl-C once the search shows, again once the finish is announced."""
    from quorvel_tools import SolveResult, certify

    # The finish is milliseconds on any graph this small, so the child's
    # tighten first waits (in Python, where a signal lands at once) long
    # enough for the second press to cut it short.
    slow_tighten = (
        "import sys, time\nimport quorvel_tools.solve\ns = sys.modules['quorvel_tools.solve']\n_tighten = s.tighten\n"
        "def tighten(*args):\n    time.sleep(30)\n    return _tighten(*args)\ns.tighten = tighten"
    )
    scope = {}
    exec(CELLS, scope)
    neighbors, _ = scope["cells"](12)
    graph = tmp_path / "cells.edges"
    graph.write_text("".join("{} {}\n".format(u, v) for u in range(len(neighbors)) for v in neighbors[u] if u < v))
    out = tmp_path / "result.json"
    presses, announced = [], []

    def react(seen, process):
        if not presses and b"iterations" in seen:
            time.sleep(0.5)
            process.send_signal(signal.SIGINT)
            presses.append(1)
        elif len(presses) == 1 and b"Stopping: certifying the best labelling found (Ctrl-C again to stop now)" in seen:
            announced.append(time.monotonic())
            time.sleep(0.05)
            process.send_signal(signal.SIGINT)
            presses.append(2)

    status, stdout, terminal = run_on_terminal(
        ["solve", graph] + "-k 18 --seed 1 --time-limit 600 --stall 600 --show-labels --json".split() + [out],
        react,
        prelude=slow_tighten,
    )
    ended = time.monotonic()
    assert len(presses) == 2 and status == 130, terminal
    assert "quorvel: interrupted" not in terminal
    report = dict(line.split(":", 1) for line in stdout.splitlines() if not line.startswith(" ") and ":" in line)
    labels = json.loads(report["Labels"])
    written = SolveResult.from_dict(json.loads(out.read_text()))
    assert written.labels == labels and written.interrupted and written.stop_reason.text == "Ctrl-C"
    assert certify(neighbors, labels, 18).defended
    # The second press cut the finish short: the report says which stage, and it came at once.
    assert written.unfinished in ("certify_raw", "repair", "tighten", "certify")
    assert report["Unfinished"].strip().startswith("a second Ctrl-C stopped ")
    assert ended - announced[0] < 2.0


def test_a_second_ctrl_c_on_the_way_out_of_the_module_search_ends_the_command():
    """The second press lands before the finish begins; it is kept for it, not absorbed."""
    from quorvel_tools.cli.cmd_solve import STOPPING_VNS

    # The way out of the module's search, drawn out so that the second press lands on it.
    slow_exit = (
        "import time\nfrom quorvel_tools.methods import RUNNERS\n_vns = RUNNERS['vns']\n"
        "def vns(*args):\n    try:\n        return _vns(*args)\n    except KeyboardInterrupt:\n"
        "        time.sleep(1.0)\n        raise\nRUNNERS['vns'] = vns"
    )
    presses = []

    def react(seen, process):
        if not presses and b"searching" in seen:
            process.send_signal(signal.SIGINT)
            presses.append(time.monotonic())
        elif len(presses) == 1 and STOPPING_VNS.encode() in seen:
            time.sleep(0.2)
            process.send_signal(signal.SIGINT)
            presses.append(time.monotonic())

    args = ["solve", "geometric-60", "-k", "3", "--method", "vns", "--time-limit", "600"]
    status, stdout, terminal = run_on_terminal(args, react, prelude=slow_exit)
    assert len(presses) == 2 and status == 130, terminal
    assert "Interrupted:" not in stdout and "quorvel: interrupted" in terminal
