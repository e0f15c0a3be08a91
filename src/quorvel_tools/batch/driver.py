"""A whole batch: plan it, skip what the database already holds, run the rest, record each run."""

import os
import sqlite3
import time
from typing import Any, Callable, Dict, Iterable, List, NamedTuple, Optional

from quorvel_tools._printable import printable
from quorvel_tools.batch.cluster import Client, dispatch, import_distributed, shared_bounds
from quorvel_tools.batch.database import DatabaseRefused, claim, open_database, recorded, release, store
from quorvel_tools.batch.planning import GraphsInput, PlannedRun, plan, seed_notes
from quorvel_tools.batch.schema import STATUSES

__all__ = ["BatchProgress", "BatchSummary", "run", "summary_line"]


class BatchProgress(NamedTuple):
    """What the ``progress`` callback of :func:`run` learns.

    Called once with ``done`` 0 when the runs have been sent (``run`` and
    ``outcome`` None), then after each row is written.
    """

    done: int
    total: int  # runs to make now (those already recorded are not counted)
    run: Optional[PlannedRun]
    outcome: Optional[Dict[str, Any]]


class BatchSummary(NamedTuple):
    """What :func:`run` did: runs planned, skipped as already recorded, and recorded now by status."""

    planned: int
    skipped: int
    ok: int
    failed: int
    interrupted: int
    seconds: float
    db: str
    notes: List[str]  # e.g. the methods run once for all seeds

    @property
    def recorded(self) -> int:
        """Runs recorded by this call."""
        return self.ok + self.failed + self.interrupted


def run(
    graphs: GraphsInput,
    attacks: Iterable[int],
    seeds: Iterable[int],
    methods: Iterable[str],
    *,
    db: str,
    options: Optional[Dict[str, Any]] = None,
    workers: Optional[int] = None,
    scheduler: Optional[str] = None,
    retry_failed: bool = False,
    format: Optional[str] = None,
    progress: Optional[Callable[[BatchProgress], None]] = None,
    search_trajectories: bool = False,
    bound: Optional[float] = None,
) -> BatchSummary:
    """Run every combination of ``graphs`` x ``attacks`` x ``methods`` x ``seeds``; record each in ``db``.

    Only this process writes the database, one transaction per run, in WAL
    mode: a batch stopped by Ctrl-C or killed leaves whole rows only, and the
    same call again skips every run already recorded, so it resumes where it
    stopped.  Drivers started on one database share its plan: a run another
    living driver has taken is left to it.  A method without a seed (see
    :data:`~quorvel_tools.result.SEEDED_METHODS`) runs once per graph
    and ``k``; ``summary.notes`` says so.

    Parameters
    ----------
    graphs : iterable or mapping
        Graph files (glob patterns allowed) or bundled example names, and
        in-memory graphs: ``(name, graph)`` pairs, graphs named by their
        ``name`` attribute (networkx) or their place, or a mapping from name
        to graph (anything :func:`~quorvel_tools.solve.solve` takes).
    attacks : iterable of int
        Attack sizes, each from 1 to the number of vertices of every graph.
    seeds : iterable of int
        Seeds of the methods that take one.
    methods : iterable of str
        Names from :data:`~quorvel_tools.result.METHODS`.
    db : str
        The SQLite file, created if needed.
    options : dict, optional
        Options of every :func:`~quorvel_tools.solve.solve` call.
    workers : int, optional
        Single-threaded worker processes of a new local cluster (default:
        one per CPU this process may run on).
    scheduler : str, optional
        Address of an existing Dask scheduler (``tcp://HOST:PORT``) instead.
    retry_failed : bool
        Run again the runs recorded as ``failed`` (``interrupted`` ones
        always run again).
    format : str, optional
        Format of every graph file (by extension when None).
    progress : callable, optional
        Called with a :class:`BatchProgress` when the runs are sent and after
        each row is written.
    search_trajectories : bool
        Also record the improvements each search reports while it runs
        (column ``search_trajectory``): the only weights over time of a
        method that certifies its final labelling only.  The module's search
        reports through its step lines, which costs it about a third of its
        steps in a given time.
    bound : float, optional
        Seconds for one :func:`~quorvel_tools.exact.lower_bound` per graph
        and ``k`` (computed on the cluster before the runs), shared by their
        methods: each run's ``lower_bound`` column is the larger of it and
        the run's own.

    Returns
    -------
    BatchSummary
        Counts of the runs planned, skipped and recorded by status.

    Raises
    ------
    ExtraMissing
        Without the ``experiments`` extra.
    ValueError
        For a bad batch (see :func:`~quorvel_tools.batch.planning.plan`) or a
        database that cannot be used
        (:class:`~quorvel_tools.batch.database.DatabaseRefused`), before
        anything runs; a database that stops taking rows during the batch.
    OSError
        The errors of reading the graphs.
    KeyboardInterrupt
        After cancelling what was still to run; every finished run is
        recorded.

    Notes
    -----
    The local cluster's workers are new Python processes that import the
    main module, so a script calling this needs the
    ``if __name__ == "__main__":`` guard.
    """
    _check_cluster(workers, scheduler)
    distributed = import_distributed()
    started = time.perf_counter()
    seeds, methods = list(seeds), list(methods)
    planned = plan(graphs, attacks, seeds, methods, options, format)
    connection = open_database(db)
    token = os.urandom(8).hex()
    notes = seed_notes(methods, seeds)
    try:
        todo = _claim(connection, planned, retry_failed, token, db, notes)
        recorder = _Recorder(connection, db, len(todo), progress)
        if todo:
            with Client(distributed, workers, scheduler) as client:
                if progress is not None:
                    progress(BatchProgress(0, len(todo), None, None))
                if bound is not None:
                    recorder.bounds.update(shared_bounds(client, todo, bound))
                dispatch(client, distributed, todo, recorder.finished, search_trajectories)
    finally:
        try:
            release(connection, token)
        except sqlite3.Error:
            pass  # claims of a driver that has ended are void anyway
        connection.close()
    counts = recorder.counts
    return BatchSummary(
        planned=len(planned),
        skipped=len(planned) - len(todo),
        ok=counts["ok"],
        failed=counts["failed"],
        interrupted=counts["interrupted"],
        seconds=time.perf_counter() - started,
        db=db,
        notes=notes,
    )


def _check_cluster(workers: Optional[int], scheduler: Optional[str]) -> None:
    if workers is not None and scheduler is not None:
        raise ValueError("give either workers (a local cluster) or scheduler (an existing one), not both")
    if workers is not None and workers < 1:
        raise ValueError("workers must be 1 or more, not {}".format(workers))


def _claim(
    connection: sqlite3.Connection,
    planned: List[PlannedRun],
    retry_failed: bool,
    token: str,
    db: str,
    notes: List[str],
) -> List[PlannedRun]:
    """The planned runs this driver makes: not recorded (or to run again), not taken by another living driver."""
    rerun = ("interrupted", "failed") if retry_failed else ("interrupted",)
    known = recorded(connection)
    todo = claim(connection, planned, rerun, token)
    elsewhere = sum(1 for p in planned if known.get(p.key, "interrupted") in rerun) - len(todo)
    if elsewhere:
        notes.append("{} runs are being made by another batch on {}".format(elsewhere, db))
    return todo


class _Recorder:
    """Each finished run written as it comes, with the shared lower bound, counted and reported."""

    def __init__(
        self,
        connection: sqlite3.Connection,
        db: str,
        total: int,
        progress: Optional[Callable[[BatchProgress], None]],
    ):
        self.connection, self.db, self.total, self.progress = connection, db, total, progress
        self.counts = {status: 0 for status in STATUSES}
        self.bounds: Dict[Any, int] = {}  # by graph hash and k

    def finished(self, done: PlannedRun, outcome: Dict[str, Any]) -> None:
        shared = self.bounds.get((done.graph_hash, done.k))
        if shared is not None and outcome.get("status") == "ok":
            own = outcome.get("lower_bound")
            outcome["lower_bound"] = shared if own is None else max(int(own), shared)
        try:
            store(self.connection, done, outcome)
        except sqlite3.Error as error:
            raise DatabaseRefused("{}: cannot record a run: {}".format(self.db, error)) from None
        self.counts[outcome["status"]] += 1
        if self.progress is not None:
            self.progress(BatchProgress(sum(self.counts.values()), self.total, done, outcome))


def summary_line(summary: BatchSummary) -> str:
    """One line for the end of a batch.

    Parameters
    ----------
    summary : BatchSummary
        What :func:`run` returned.

    Returns
    -------
    str
        The counts, the time taken and the database.
    """
    return "{} runs: {} already recorded, {} ok, {} failed, {} interrupted ({:.1f} s); results in {}".format(
        summary.planned,
        summary.skipped,
        summary.ok,
        summary.failed,
        summary.interrupted,
        summary.seconds,
        printable(summary.db),
    )
