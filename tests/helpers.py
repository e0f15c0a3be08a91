"""Pieces the tests share: a model of the module's random generator, random
graphs, fresh-process runners (one that presses Ctrl-C) and exact answers by
brute force.

The module's generator is shared by the whole process, so exact draws are
checked in a fresh interpreter, where it starts from its seed.
"""

import contextlib
import itertools
import json
import os
import pathlib
import random
import signal
import subprocess
import sys
import textwrap
import time

TESTS = pathlib.Path(__file__).resolve().parent
DATA = TESTS / "data"

MASK32 = 0xFFFFFFFF
MASK64 = 0xFFFFFFFFFFFFFFFF


class MT19937:
    """The 32-bit Mersenne Twister, seeded like the module's generator, with
    the uniform integer draw the module builds on it.  The state is seeded
    here from the engine's definition; Python's own Mersenne Twister (the same
    standard engine) then only steps it, many times faster than Python code."""

    def __init__(self, seed=123):
        mt = [seed & MASK32]
        for i in range(1, 624):
            mt.append((1812433253 * (mt[-1] ^ (mt[-1] >> 30)) + i) & MASK32)
        self._engine = random.Random()
        self._engine.setstate((3, tuple(mt) + (624,), None))

    def __call__(self):
        return self._engine.getrandbits(32)

    def offset(self, span):
        """Uniform integer in [0, span], for any span below 2^64."""
        m = span + 1
        if m < 2**32:
            threshold = 2**32 % m
            p = self() * m
            while p & MASK32 < threshold:
                p = self() * m
            return p >> 32
        if m == 2**32:
            return self()
        while True:
            t = (self.offset(span >> 32) << 32) & MASK64
            r = (t + self()) & MASK64
            if not (r > span or r < t):
                return r

    def uniform(self, lo, hi):
        """Uniform integer in [lo, hi]."""
        return lo + self.offset(hi - lo)


# Small graph families with known optima.


def path(n):
    return [[u for u in (v - 1, v + 1) if 0 <= u < n] for v in range(n)]


def cycle(n):
    return [[(v - 1) % n, (v + 1) % n] for v in range(n)]


def complete(n):
    return [[u for u in range(n) if u != v] for v in range(n)]


def star(leaves):
    return [list(range(1, leaves + 1))] + [[0] for _ in range(leaves)]


def grid(rows, cols):
    """The rows x cols grid, vertex r * cols + c, each list in increasing order."""

    def at(r, c):
        return r * cols + c

    return [
        [
            at(r + dr, c + dc)
            for dr, dc in ((-1, 0), (0, -1), (0, 1), (1, 0))
            if 0 <= r + dr < rows and 0 <= c + dc < cols
        ]
        for r in range(rows)
        for c in range(cols)
    ]


def random_graph(rng, n, p, one_way=False, repeats=False):
    """Adjacency lists joining each pair of the n vertices with probability p,
    drawn pair by pair in lexicographic order; with ``one_way``, the second
    vertex of a joined pair lists the first only half the time; with
    ``repeats``, about a third of the lists then name their first entry again."""
    neighbors = [[] for _ in range(n)]
    for a, b in itertools.combinations(range(n), 2):
        if rng.random() < p:
            neighbors[a].append(b)
            if not one_way or rng.random() < 0.5:
                neighbors[b].append(a)
    if repeats:
        for row in neighbors:
            if row and rng.random() < 0.3:
                row.append(row[0])
    return neighbors


def python_command(code):
    """The command that runs ``code`` (dedented) in a new interpreter that can
    import the modules of this folder and has ``json`` imported."""
    prelude = "import json, sys\nsys.path.insert(0, %r)\n" % str(TESTS)
    return [sys.executable, "-c", prelude + textwrap.dedent(code)]


def run_python(code, **kwargs):
    """Runs ``code`` as :func:`python_command` says; returns the finished
    process, which must have succeeded."""
    done = subprocess.run(python_command(code), capture_output=True, text=True, timeout=600, **kwargs)
    assert done.returncode == 0, done.stderr
    return done


def run_fresh(code, **kwargs):
    """Runs ``code`` like :func:`run_python`; returns the JSON document it printed last."""
    return json.loads(run_python(code, **kwargs).stdout.strip().splitlines()[-1])


def interrupt_when_ready(code, delay, timeout=60):
    """Starts ``code`` as :func:`python_command` says, presses Ctrl-C (SIGINT)
    ``delay`` seconds after the code has printed the line "ready", and waits
    for the process; returns (exit status, stdout after "ready", stderr)."""
    child = subprocess.Popen(python_command(code), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        line = child.stdout.readline()
        assert line == "ready\n", line + child.stderr.read()
        time.sleep(delay)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=timeout)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    return child.returncode, out, err


def draws_nothing(code):
    """Whether ``code``, run in a fresh interpreter, leaves the module's
    generator where it started: a shaking call after it must make the draws
    of a fresh generator, as the model's shaking does."""
    probe = (
        "import quorvel, search_model\n"
        "from helpers import MT19937\n"
        "print(json.dumps(quorvel.shaking([4, 0, 9], 3) == search_model.shaking(MT19937(), [4, 0, 9], 3)))\n"
    )
    return run_fresh(textwrap.dedent(code) + probe)


def defends_attack(neighbors, labels, attack, defenders=None):
    """Whether each attacked vertex with label <= 0 can get one unit from its own list,
    no vertex u sending more than labels[u] - 1 units; only ``defenders`` may send when
    given.  Plain backtracking over the choices, independent of the package."""
    unguarded = [v for v in attack if labels[v] <= 0]
    spare = [max(label - 1, 0) for label in labels]
    if defenders is not None:
        spare = [s if u in defenders else 0 for u, s in enumerate(spare)]

    def assign(i):
        if i == len(unguarded):
            return True
        for u in set(neighbors[unguarded[i]]):
            if spare[u] > 0:
                spare[u] -= 1
                found = assign(i + 1)
                spare[u] += 1
                if found:
                    return True
        return False

    return assign(0)


def defends_all(neighbors, labels, k):
    """Whether ``labels`` defends every attack of k distinct vertices, one by one."""
    n = len(neighbors)
    if k <= 0 or k > n:
        return True
    return all(defends_attack(neighbors, labels, attack) for attack in itertools.combinations(range(n), k))


def labellings_of_weight(n, weight, top):
    """Every labelling of n vertices with labels in 0..top summing to ``weight``."""
    if n == 0:
        if weight == 0:
            yield []
        return
    for first in range(min(weight, top), -1, -1):
        for rest in labellings_of_weight(n - 1, weight - first, top):
            yield [first] + rest


def brute_force_optimum(neighbors, k):
    """(weight, labelling) of a lightest labelling with labels <= k + 1 that defends
    every attack of k vertices, found by trying every labelling in order of weight."""
    n = len(neighbors)
    for weight in range(n * (k + 1) + 1):
        for labels in labellings_of_weight(n, weight, k + 1):
            if defends_all(neighbors, labels, k):
                return weight, labels
    raise AssertionError("all labels k + 1 defend every attack")


def run_on_terminal(args, react=None, timeout=60, prelude=None):
    """Run ``python -m quorvel_tools ARGS`` with standard error on a real pseudo-terminal.

    ``react(seen, process)`` is called with all terminal output so far (bytes)
    after each read, to press keys (send signals) at the right moment.
    ``prelude``, Python code, runs in the child before the command.
    Returns (exit status, stdout, terminal output).
    """
    import fcntl
    import os
    import select
    import struct
    import termios

    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 160, 0, 0))
    process = subprocess.Popen(
        [
            sys.executable,
            *(
                ["-c", prelude + "\nimport sys\nfrom quorvel_tools.cli import main\nsys.exit(main())"]
                if prelude
                else ["-m", "quorvel_tools"]
            ),
            *map(str, args),
        ],
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=slave,
        env=dict(os.environ, TERM="xterm"),
    )
    os.close(slave)
    seen = b""
    try:
        while True:
            ready, _, _ = select.select([master], [], [], timeout)
            if not ready:
                break
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the other end closed
                break
            if not chunk:
                break
            seen += chunk
            if react is not None:
                react(seen, process)
        stdout = process.stdout.read().decode()
        process.wait(timeout=timeout)
    finally:
        os.close(master)
        if process.poll() is None:
            process.kill()
            process.wait()
    return process.returncode, stdout, seen.decode("utf-8", "replace")


def k_refusal(k, n):
    """The package's refusal of an attack size outside 1..n, as a regex."""
    if n == 0:
        return "the graph has no vertices, so there is no attack of k = {} vertices".format(k)
    return "k = {} is out of range: an attack hits 1 to {} vertices on this graph".format(k, n)


def on_a_terminal(*args, interrupt=False):
    """Run the command with standard error on a real pseudo-terminal; return (status, stdout, terminal output).

    With ``interrupt``, press Ctrl-C once the status line has shown up.
    """
    pressed = []

    def react(seen, process):
        if interrupt and not pressed and b"iterations" in seen:
            pressed.append(1)
            time.sleep(0.3)
            process.send_signal(signal.SIGINT)

    return run_on_terminal(args, react)


@contextlib.contextmanager
def dask_processes(directory, nanny=True):
    """A scheduler and one worker started as processes of their own on
    127.0.0.1 (the worker without a nanny if asked); yields the address and
    the two processes, and stops them on leaving."""
    import distributed

    scheduler_file = str(pathlib.Path(directory) / "scheduler.json")
    dask_command = os.path.join(os.path.dirname(sys.executable), "dask")
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    scheduler = [dask_command, "scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard"]
    started = [subprocess.Popen(scheduler + ["--scheduler-file", scheduler_file], **quiet)]
    try:
        deadline = time.monotonic() + 30
        while not os.path.exists(scheduler_file):
            assert time.monotonic() < deadline, "the scheduler did not start"
            time.sleep(0.1)
        worker = [dask_command, "worker", "--nthreads", "1", "--nworkers", "1"] + ([] if nanny else ["--no-nanny"])
        worker += ["--no-dashboard", "--host", "127.0.0.1", "--scheduler-file", scheduler_file]
        started.append(subprocess.Popen(worker, **quiet))
        with distributed.Client(scheduler_file=scheduler_file, timeout=30) as client:
            client.wait_for_workers(1, timeout=30)
            address = client.scheduler.address
        yield address, started[0], started[1]
    finally:
        for process in reversed(started):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


#: The search options' defaults, as ``SearchOptions().to_dict()`` and a result's JSON write them.
DEFAULT_OPTIONS = {
    "time_limit": 10.0,
    "iter_limit": None,
    "seed": None,
    "stall": None,
    "threads": None,
    "k_min": 1,
    "k_max": 3,
    "move_prob": 0.5,
    "tries": 10,
    "alternatives_cutoff": 1000,
    "take_all_bound": 50_000,
    "intense_max": 2_000,
    "lightweight_max": 200,
    "verbose": False,
}


def fill(directory):
    """Write a file into ``directory`` until its file system has no block left."""
    fd = os.open(str(directory / "filler"), os.O_WRONLY | os.O_CREAT | os.O_APPEND)
    try:
        with contextlib.suppress(OSError):
            while True:
                os.write(fd, b"x" * 512)
    finally:
        os.close(fd)
