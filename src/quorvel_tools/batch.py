"""Many runs of :func:`~quorvel_tools.solve.solve` on a Dask cluster, one SQLite row each.

:func:`run` takes every combination of graph files, attack sizes ``k``,
seeds and methods, sends the runs not yet in the database to Dask workers and
writes each result as it arrives.  Only the client writes the database, one
transaction per run, in WAL mode: a batch stopped by Ctrl-C or killed outright
leaves whole rows only, and running the same batch again skips every run
already recorded (the key is graph content hash, ``k``, method, seed and
options), so it resumes where it stopped and never records a run twice.

The ``vns`` method draws from the module's generator, which is seeded once
per process and never reseeded: each such run gets a fresh Python process on
its worker, so its result does not depend on the runs before it.

A worker that dies during a run has the run retried by Dask (up to its
``distributed.scheduler.allowed-failures``, 3 by default); after that the run
is recorded as ``failed`` with the error.  A run whose search was cut short
(Ctrl-C reaching the worker) is recorded as ``interrupted`` and runs again
when the batch is resumed.

Needs the ``experiments`` extra: ``pip install 'quorvel[experiments]'``.
"""

import datetime
import glob
import hashlib
import json
import logging
import os
import platform
import signal
import socket
import sqlite3
import subprocess
import sys
import threading
import time
from typing import TYPE_CHECKING, Any, Callable, Dict, Iterable, List, NamedTuple, Optional, Sequence, Tuple

if TYPE_CHECKING:
    from quorvel_tools.solve import SolveResult

__all__ = [
    "EXTRA_HINT",
    "METHODS",
    "BatchSummary",
    "ExtraMissing",
    "PlannedRun",
    "execute",
    "open_database",
    "plan",
    "result_row",
    "run",
    "store",
]

METHODS = ("certified", "vns", "exact")
STATUSES = ("ok", "failed", "interrupted")
EXTRA_HINT = "pip install 'quorvel[experiments]'"

# Methods whose draws come from the module's process-wide generator.
_FRESH_PROCESS_METHODS = frozenset({"vns"})

_SCHEMA = """
CREATE TABLE IF NOT EXISTS runs (
    id INTEGER PRIMARY KEY,
    graph TEXT NOT NULL,            -- the file name as given (or example name)
    graph_hash TEXT NOT NULL,       -- sha256 of the adjacency lists
    n INTEGER NOT NULL,
    m INTEGER NOT NULL,
    k INTEGER NOT NULL,
    method TEXT NOT NULL,
    seed INTEGER NOT NULL,
    options TEXT NOT NULL,          -- JSON, sorted keys: the options given to solve
    effective_options TEXT,         -- JSON: every option as the run used it
    versions TEXT NOT NULL,         -- JSON: package versions on the worker
    host TEXT,
    started TEXT NOT NULL,          -- UTC, ISO 8601
    status TEXT NOT NULL CHECK (status IN ('ok', 'failed', 'interrupted')),
    error TEXT,
    weight INTEGER,                 -- certified weight
    raw_weight INTEGER,             -- the method's own labelling, before repair
    lower_bound INTEGER,
    proven INTEGER,
    defended INTEGER,
    time_to_best REAL,
    total_time REAL,
    wall_time REAL,                 -- seconds on the worker, process start-up included
    iterations INTEGER,
    trajectory TEXT,                -- JSON [[seconds, weight], ...]
    labels TEXT,                    -- JSON list, one label per vertex
    UNIQUE (graph_hash, k, method, seed, options)
);
"""

_COLUMNS = (
    "graph", "graph_hash", "n", "m", "k", "method", "seed", "options", "effective_options", "versions",
    "host", "started", "status", "error", "weight", "raw_weight", "lower_bound", "proven", "defended",
    "time_to_best", "total_time", "wall_time", "iterations", "trajectory", "labels",
)

_log = logging.getLogger("quorvel_tools.batch")


class ExtraMissing(ImportError):
    """The optional dependencies of batches are not installed."""


class PlannedRun(NamedTuple):
    """One run of a batch: what is sent to a worker, and its key in the database."""

    graph: str
    graph_hash: str
    n: int
    m: int
    k: int
    method: str
    seed: int
    options: str  # JSON with sorted keys
    neighbors: List[List[int]]

    @property
    def key(self) -> Tuple[str, int, str, int, str]:
        return (self.graph_hash, self.k, self.method, self.seed, self.options)

    def describe(self) -> str:
        return "{} k={} {} seed={}".format(self.graph, self.k, self.method, self.seed)


class BatchSummary(NamedTuple):
    """What :func:`run` did: runs planned, skipped as already recorded, and recorded now by status."""

    planned: int
    skipped: int
    ok: int
    failed: int
    interrupted: int
    seconds: float
    db: str

    @property
    def recorded(self) -> int:
        return self.ok + self.failed + self.interrupted


# ------------------------------------------------------------ the adapter


def result_row(result: "SolveResult") -> Dict[str, Any]:
    """The database fields of one :class:`~quorvel_tools.solve.SolveResult`."""
    return {
        "weight": result.weight,
        "raw_weight": result.raw_weight,
        "lower_bound": result.lower_bound,
        "proven": None if result.proven is None else int(result.proven),
        "defended": int(result.certificate.defended),
        "iterations": result.iterations,
        "time_to_best": result.time_to_best,
        "total_time": result.total_time,
        "trajectory": [[float(seconds), int(w)] for seconds, w in result.trajectory],
        "labels": [int(label) for label in result.labels],
        "effective_options": dict(result.options),
        "interrupted": bool(result.interrupted),
    }


def _call_solve(neighbors: List[List[int]], k: int, method: str, seed: int, options: Dict[str, Any]) -> "SolveResult":
    from quorvel_tools.solve import solve

    return solve(neighbors, k, method=method, seed=seed, **options)


# ------------------------------------------------------------ on the worker


def _versions() -> Dict[str, str]:
    from importlib.metadata import PackageNotFoundError, version

    found = {"python": platform.python_version()}
    for name in ("quorvel", "distributed", "highspy"):
        try:
            found[name] = version(name)
        except PackageNotFoundError:
            pass
    return found


def _solve_here(job: Dict[str, Any]) -> Dict[str, Any]:
    """Run one solve in this process; the outcome as a JSON-safe dict."""
    try:
        result = _call_solve(job["neighbors"], job["k"], job["method"], job["seed"], job["options"])
    except KeyboardInterrupt:
        return {"status": "interrupted", "error": "interrupted before the run gave a result"}
    except Exception as error:
        return {"status": "failed", "error": "{}: {}".format(type(error).__name__, error)}
    fields = result_row(result)
    interrupted = fields.pop("interrupted")
    fields["status"] = "interrupted" if interrupted else "ok"
    return fields


def _child_main() -> None:
    """Entry of the fresh process a ``vns`` run gets: job on stdin, outcome on stdout."""
    job = json.loads(sys.stdin.buffer.read().decode("utf-8"))
    parent = os.getppid()

    def leave_with_parent() -> None:
        # The worker may be killed; a search left running would hold its core.
        while True:
            time.sleep(0.2)
            if os.getppid() != parent:
                os._exit(1)

    threading.Thread(target=leave_with_parent, daemon=True).start()
    # The module prints on file descriptor 1; keep that off the channel the result goes through.
    sys.stdout.flush()
    channel = os.fdopen(os.dup(1), "w", encoding="utf-8")
    os.dup2(2, 1)
    outcome = _solve_here(job)
    channel.write(json.dumps(outcome))
    channel.flush()


def _solve_in_fresh_process(job: Dict[str, Any]) -> Dict[str, Any]:
    completed = subprocess.run(
        [sys.executable, "-c", "from quorvel_tools.batch import _child_main; _child_main()"],
        input=json.dumps(job).encode("utf-8"),
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        start_new_session=True,  # Ctrl-C at the terminal is for the client, which cancels the batch
    )
    if completed.returncode != 0 or not completed.stdout:
        tail = completed.stderr.decode("utf-8", "replace").strip().splitlines()[-5:]
        return {
            "status": "failed",
            "error": "the run's process ended with status {}{}".format(
                completed.returncode, ": " + " | ".join(tail) if tail else ""
            ),
        }
    try:
        outcome: Dict[str, Any] = json.loads(completed.stdout.decode("utf-8"))
    except ValueError as error:
        return {"status": "failed", "error": "the run's process gave no readable result: {}".format(error)}
    return outcome


def execute(job: Dict[str, Any]) -> Dict[str, Any]:
    """Run one planned run (on a worker) and return its row fields.

    ``job`` holds ``neighbors``, ``k``, ``method``, ``seed`` and ``options``.
    Errors of the run itself become a ``failed`` outcome; only the death of
    the process reaches Dask.
    """
    started = datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="milliseconds")
    clock = time.perf_counter()
    if job["method"] in _FRESH_PROCESS_METHODS:
        outcome = _solve_in_fresh_process(job)
    else:
        outcome = _solve_here(job)
    outcome["wall_time"] = time.perf_counter() - clock
    outcome["started"] = started
    outcome["host"] = socket.gethostname()
    outcome["versions"] = _versions()
    return outcome


# ------------------------------------------------------------ planning


def graph_hash(neighbors: Sequence[Sequence[int]]) -> str:
    """A content hash of a graph that does not depend on its file's format or spacing."""
    canonical = json.dumps([list(row) for row in neighbors], separators=(",", ":"))
    return hashlib.sha256(canonical.encode("ascii")).hexdigest()


def options_key(options: Dict[str, Any]) -> str:
    """The options as stored and compared: JSON with sorted keys, whole floats as ints."""

    def plain(value: Any) -> Any:
        if isinstance(value, float) and value.is_integer():
            return int(value)
        return value

    return json.dumps({name: plain(value) for name, value in options.items()}, sort_keys=True)


def expand_graphs(graphs: Iterable[str]) -> List[str]:
    """File names from paths and glob patterns, in the order given, each once.

    A name without wildcards is kept as it is (it may name a bundled example);
    a pattern that matches nothing is an error.
    """
    names: List[str] = []
    for pattern in graphs:
        pattern = os.fspath(pattern)
        if glob.has_magic(pattern):
            matches = sorted(path for path in glob.glob(pattern) if os.path.isfile(path))
            if not matches:
                raise FileNotFoundError("no graph file matches {!r}".format(pattern))
        else:
            matches = [pattern]
        names.extend(name for name in matches if name not in names)
    return names


def plan(
    graphs: Iterable[str],
    attacks: Iterable[int],
    seeds: Iterable[int],
    methods: Iterable[str],
    options: Optional[Dict[str, Any]] = None,
    format: Optional[str] = None,
) -> List[PlannedRun]:
    """Every run of a batch, graphs read and hashed (errors of unreadable files surface here)."""
    from quorvel_tools.formats import count_edges
    from quorvel_tools.graphs import to_adjacency_lists

    attacks, seeds, methods = list(attacks), list(seeds), list(methods)
    unknown = [method for method in methods if method not in METHODS]
    if unknown:
        raise ValueError("unknown method(s) {}; choose from {}".format(", ".join(unknown), ", ".join(METHODS)))
    for name, values in (("k", attacks), ("seed", seeds)):
        for value in values:
            if not isinstance(value, int) or isinstance(value, bool) or value < 0:
                raise ValueError("every {} must be a whole number of 0 or more, not {!r}".format(name, value))
    clash = sorted({"seed", "method"} & set(options or {}))
    if clash:
        raise ValueError("{} belong(s) to the batch's own lists (seeds, methods), not to options".format(
            ", ".join(clash)))
    key = options_key(dict(options or {}))
    runs: Dict[Tuple[str, int, str, int, str], PlannedRun] = {}
    for name in expand_graphs(graphs):
        neighbors, _ = to_adjacency_lists(name, format=format)
        digest, m = graph_hash(neighbors), count_edges(neighbors)
        for k in dict.fromkeys(attacks):
            for method in dict.fromkeys(methods):
                for seed in dict.fromkeys(seeds):
                    planned = PlannedRun(name, digest, len(neighbors), m, k, method, seed, key, neighbors)
                    runs.setdefault(planned.key, planned)  # the same graph under two names runs once
    return list(runs.values())


# ------------------------------------------------------------ the database


def open_database(path: str) -> sqlite3.Connection:
    """Open (creating if needed) a batch database in WAL mode."""
    connection = sqlite3.connect(path, timeout=30.0, isolation_level=None)
    connection.execute("PRAGMA journal_mode=WAL")
    connection.execute("PRAGMA synchronous=NORMAL")  # with WAL: a crash loses no committed row
    connection.executescript(_SCHEMA)
    return connection


def _recorded(connection: sqlite3.Connection) -> Dict[Tuple[str, int, str, int, str], str]:
    rows = connection.execute("SELECT graph_hash, k, method, seed, options, status FROM runs")
    return {(h, k, method, seed, options): status for h, k, method, seed, options, status in rows}


def _json_or_none(value: Any) -> Optional[str]:
    return None if value is None else json.dumps(value)


def store(connection: sqlite3.Connection, planned: PlannedRun, outcome: Dict[str, Any]) -> None:
    """Write one run's row in one transaction, replacing an earlier interrupted or failed one."""
    row = {
        "graph": planned.graph,
        "graph_hash": planned.graph_hash,
        "n": planned.n,
        "m": planned.m,
        "k": planned.k,
        "method": planned.method,
        "seed": planned.seed,
        "options": planned.options,
        "effective_options": _json_or_none(outcome.get("effective_options")),
        "versions": json.dumps(outcome.get("versions", {}), sort_keys=True),
        "host": outcome.get("host"),
        "started": outcome.get("started") or datetime.datetime.now(datetime.timezone.utc).isoformat(),
        "status": outcome["status"],
        "error": outcome.get("error"),
        "weight": outcome.get("weight"),
        "raw_weight": outcome.get("raw_weight"),
        "lower_bound": outcome.get("lower_bound"),
        "proven": outcome.get("proven"),
        "defended": outcome.get("defended"),
        "time_to_best": outcome.get("time_to_best"),
        "total_time": outcome.get("total_time"),
        "wall_time": outcome.get("wall_time"),
        "iterations": outcome.get("iterations"),
        "trajectory": _json_or_none(outcome.get("trajectory")),
        "labels": _json_or_none(outcome.get("labels")),
    }
    with _transaction(connection):
        connection.execute(
            "DELETE FROM runs WHERE graph_hash = ? AND k = ? AND method = ? AND seed = ? AND options = ?",
            planned.key,
        )
        connection.execute(
            "INSERT INTO runs ({}) VALUES ({})".format(", ".join(_COLUMNS), ", ".join("?" * len(_COLUMNS))),
            [row[column] for column in _COLUMNS],
        )


class _transaction:
    def __init__(self, connection: sqlite3.Connection) -> None:
        self.connection = connection

    def __enter__(self) -> None:
        self.connection.execute("BEGIN IMMEDIATE")

    def __exit__(self, kind: Any, value: Any, traceback: Any) -> None:
        self.connection.execute("COMMIT" if kind is None else "ROLLBACK")


# ------------------------------------------------------------ progress


class _Reporter:
    """A progress bar on a terminal (counts, ETA, latest result), or one log line per run."""

    def __init__(self, total: int, quiet: bool) -> None:
        self.total = total
        self.done = 0
        self.progress: Any = None
        if not quiet and sys.stderr.isatty():
            from rich.console import Console
            from rich.progress import (
                BarColumn,
                MofNCompleteColumn,
                Progress,
                TextColumn,
                TimeElapsedColumn,
                TimeRemainingColumn,
            )

            self.progress = Progress(
                TextColumn("runs"),
                BarColumn(),
                MofNCompleteColumn(),
                TimeElapsedColumn(),
                TextColumn("eta"),
                TimeRemainingColumn(),
                TextColumn("{task.fields[latest]}", markup=False),  # error texts hold brackets
                console=Console(stderr=True),
            )
            self.task = self.progress.add_task("runs", total=total, latest="")
            self.progress.start()

    def ran(self, planned: PlannedRun, outcome: Dict[str, Any]) -> None:
        self.done += 1
        if outcome["status"] == "failed":
            result = "failed: {}".format(outcome.get("error"))
        else:
            result = "{} weight {} in {:.2f} s".format(outcome["status"], outcome.get("weight"), outcome.get("wall_time", 0.0))
        latest = " ".join("{}: {}".format(planned.describe(), result).split())
        if self.progress is not None:
            self.progress.update(self.task, advance=1, latest=latest[:80])
        else:
            print("[{}/{}] {}".format(self.done, self.total, latest), file=sys.stderr, flush=True)

    def close(self) -> None:
        if self.progress is not None:
            self.progress.stop()


# ------------------------------------------------------------ the batch


def dask_setup(worker: Any) -> None:
    """Preload hook of the local cluster's workers: leave Ctrl-C to the client.

    Ctrl-C at a terminal signals every process of the foreground group; the
    client cancels the batch and closes the cluster, so the workers need
    neither die of it nor print tracebacks.
    """
    if threading.current_thread() is threading.main_thread():
        signal.signal(signal.SIGINT, signal.SIG_IGN)


def _import_distributed() -> Any:
    try:
        import distributed
    except ImportError as error:
        raise ExtraMissing(
            "batches need the 'experiments' extra ({}): {}".format(EXTRA_HINT, error)
        ) from None
    return distributed


def _failure_text(error: BaseException) -> str:
    return "KilledWorker: the worker running it died each time it was tried ({})".format(error)


def run(
    graphs: Iterable[str],
    attacks: Iterable[int],
    seeds: Iterable[int],
    methods: Iterable[str],
    *,
    db: str,
    options: Optional[Dict[str, Any]] = None,
    workers: Optional[int] = None,
    scheduler: Optional[str] = None,
    quiet: bool = False,
    retry_failed: bool = False,
    format: Optional[str] = None,
    on_result: Optional[Callable[[PlannedRun, Dict[str, Any]], None]] = None,
) -> BatchSummary:
    """Run every combination of ``graphs`` x ``attacks`` x ``methods`` x ``seeds``; record each in ``db``.

    ``graphs`` are graph files (glob patterns allowed) or bundled example
    names, read with ``format`` (by extension when None); ``options`` go to
    every :func:`~quorvel_tools.solve.solve` call.  Runs already in ``db``
    are skipped, except ``interrupted`` ones (and ``failed`` ones with
    ``retry_failed``), which run again and replace their row.

    The runs go to a new local Dask cluster of ``workers`` single-threaded
    worker processes (default: one per core), or to the scheduler at
    ``scheduler`` (``"tcp://HOST:PORT"``).  Progress goes to stderr: a bar on
    a terminal, else (or with ``quiet``) one line per finished run.
    ``on_result(run, outcome)`` is called after each row is written.

    Raises :class:`ExtraMissing` without the ``experiments`` extra, the errors
    of reading the graphs, and ``KeyboardInterrupt`` after cancelling what
    was still to run (every finished run is recorded).  The local cluster's
    workers are new Python processes that import the main module, so a
    script calling this needs the ``if __name__ == "__main__":`` guard.
    """
    if workers is not None and scheduler is not None:
        raise ValueError("give either workers (a local cluster) or scheduler (an existing one), not both")
    if workers is not None and workers < 1:
        raise ValueError("workers must be 1 or more, not {}".format(workers))
    distributed = _import_distributed()
    started = time.perf_counter()
    planned = plan(graphs, attacks, seeds, methods, options, format)
    connection = open_database(db)
    try:
        recorded = _recorded(connection)
        rerun = {"interrupted", "failed"} if retry_failed else {"interrupted"}
        todo = [p for p in planned if recorded.get(p.key, "interrupted") in rerun]
        counts = {status: 0 for status in STATUSES}
        if todo:
            with _client(distributed, workers, scheduler) as client:
                _run_on(client, distributed, todo, connection, counts, quiet, on_result)
    finally:
        connection.close()
    return BatchSummary(
        planned=len(planned),
        skipped=len(planned) - len(todo),
        ok=counts["ok"],
        failed=counts["failed"],
        interrupted=counts["interrupted"],
        seconds=time.perf_counter() - started,
        db=db,
    )


class _client:
    """A Dask client on a new local cluster or an existing scheduler, closed on leaving."""

    def __init__(self, distributed: Any, workers: Optional[int], scheduler: Optional[str]) -> None:
        self.distributed = distributed
        self.workers = workers
        self.scheduler = scheduler
        self.cluster: Any = None
        self.client: Any = None

    def __enter__(self) -> Any:
        if self.scheduler is not None:
            self.client = self.distributed.Client(self.scheduler, set_as_default=False)
            return self.client
        try:
            self.cluster = self.distributed.LocalCluster(
                n_workers=self.workers or os.cpu_count() or 1,
                threads_per_worker=1,  # one run at a time per worker process
                processes=True,
                dashboard_address=None,
                # its plain HTTP endpoints on any free port, not the dashboard's 8787
                scheduler_kwargs={"dashboard_address": "127.0.0.1:0"},
                silence_logs=logging.ERROR,
                preload=[__name__],  # dask_setup below, in every worker process, restarted ones too
            )
            self.client = self.distributed.Client(self.cluster, set_as_default=False)
        except BaseException:  # Ctrl-C while starting
            self.__exit__(None, None, None)
            raise
        return self.client

    def __exit__(self, kind: Any, value: Any, traceback: Any) -> None:
        # Closing in the middle of a batch makes the scheduler complain of the
        # results it can no longer fetch: nothing the user can act on.
        logger = logging.getLogger("distributed")
        level = logger.level
        if kind is not None:
            logger.setLevel(logging.CRITICAL)
        try:
            if self.client is not None:
                self.client.close()
        finally:
            try:
                if self.cluster is not None:
                    self.cluster.close()
            finally:
                logger.setLevel(level)


def _run_on(
    client: Any,
    distributed: Any,
    todo: List[PlannedRun],
    connection: sqlite3.Connection,
    counts: Dict[str, int],
    quiet: bool,
    on_result: Optional[Callable[[PlannedRun, Dict[str, Any]], None]],
) -> None:
    futures: Dict[Any, PlannedRun] = {}
    for planned in todo:
        job = {
            "neighbors": planned.neighbors,
            "k": planned.k,
            "method": planned.method,
            "seed": planned.seed,
            "options": json.loads(planned.options),
        }
        futures[client.submit(execute, job, pure=False, key="quorvel-run-" + _token(planned))] = planned
    reporter = _Reporter(len(todo), quiet)
    try:
        for future in distributed.as_completed(list(futures), loop=client.loop):
            planned = futures[future]
            try:
                outcome = future.result()
            except distributed.KilledWorker as error:
                # Every worker that ran it died: the run itself may be the cause (memory, a crash).
                outcome = {"status": "failed", "error": _failure_text(error)}
            # Anything else is the cluster's trouble, not the run's: it ends the batch and the
            # run stays unrecorded, to run again on resuming.
            future.release()
            store(connection, planned, outcome)
            counts[outcome["status"]] += 1
            reporter.ran(planned, outcome)
            if on_result is not None:
                on_result(planned, outcome)
    except BaseException:
        client.cancel(list(futures))
        raise
    finally:
        reporter.close()


def _token(planned: PlannedRun) -> str:
    digest = hashlib.sha256(json.dumps(planned.key).encode("utf-8")).hexdigest()[:16]
    return "{}-{}".format(digest, os.urandom(4).hex())


def summary_line(summary: BatchSummary) -> str:
    """One line for the end of a batch."""
    return "{} runs: {} already recorded, {} ok, {} failed, {} interrupted ({:.1f} s); results in {}".format(
        summary.planned, summary.skipped, summary.ok, summary.failed, summary.interrupted, summary.seconds, summary.db
    )
