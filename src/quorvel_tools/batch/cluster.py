"""The Dask side of a batch: a client on a local cluster or an existing scheduler, and the runs sent to it.

A worker that dies during a run has the run retried by Dask (up to its
``distributed.scheduler.allowed-failures``, 3 by default); after that the run
comes back as ``failed`` with the error.
"""

import hashlib
import json
import logging
import os
import signal
import threading
from types import TracebackType
from typing import Any, Callable, Dict, List, Optional, Tuple, Type

from quorvel_tools.batch.planning import PlannedRun
from quorvel_tools.batch.worker import bound_of, execute

__all__ = ["EXTRA_HINT", "Client", "ExtraMissing", "dask_setup", "dispatch", "import_distributed", "shared_bounds"]

EXTRA_HINT = "pip install 'quorvel[experiments]'"


class ExtraMissing(ImportError):
    """The optional dependencies of batches are not installed."""


def import_distributed() -> Any:
    """The ``distributed`` package.

    Returns
    -------
    module
        ``distributed``.

    Raises
    ------
    ExtraMissing
        When it is not installed, naming the extra to install.
    """
    try:
        import distributed
    except ImportError as error:
        raise ExtraMissing("batches need the 'experiments' extra ({}): {}".format(EXTRA_HINT, error)) from None
    return distributed


def dask_setup(worker: Any) -> None:
    """Preload hook of the local cluster's workers: leave Ctrl-C to the client.

    Ctrl-C at a terminal signals every process of the foreground group; the
    client cancels the batch and closes the cluster, so the workers need
    neither die of it nor print tracebacks.

    Parameters
    ----------
    worker : distributed.Worker
        The worker being started (unused).
    """
    if threading.current_thread() is threading.main_thread():
        signal.signal(signal.SIGINT, signal.SIG_IGN)


class Client:
    """A Dask client on a new local cluster or an existing scheduler, closed on leaving.

    Parameters
    ----------
    distributed : module
        From :func:`import_distributed`.
    workers : int, optional
        Single-threaded worker processes of a new local cluster (default:
        one per core).
    scheduler : str, optional
        Address of an existing scheduler (``tcp://HOST:PORT``) instead.
    """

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
                preload=[__name__],  # dask_setup above, in every worker process, restarted ones too
            )
            self.client = self.distributed.Client(self.cluster, set_as_default=False)
        except BaseException:  # Ctrl-C while starting
            self.__exit__(None, None, None)
            raise
        return self.client

    def __exit__(
        self, kind: Optional[Type[BaseException]], value: Optional[BaseException], traceback: Optional[TracebackType]
    ) -> None:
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


def _token(planned: PlannedRun) -> str:
    digest = hashlib.sha256(json.dumps(planned.key).encode("utf-8")).hexdigest()[:16]
    return "{}-{}".format(digest, os.urandom(4).hex())


def shared_bounds(client: Any, todo: List[PlannedRun], seconds: float) -> Dict[Tuple[str, int], int]:
    """One lower bound per graph and ``k`` among the runs, computed on the cluster; by (graph hash, k)."""
    pending: Dict[Tuple[str, int], Any] = {}
    for planned in todo:
        key = (planned.graph_hash, planned.k)
        if key not in pending:
            pending[key] = client.submit(bound_of, planned.neighbors, planned.k, seconds, pure=False,
                                         key="quorvel-bound-{}-{}".format(planned.graph_hash[:16], planned.k))
    try:
        return {key: int(future.result()) for key, future in pending.items()}
    except BaseException:
        client.cancel(list(pending.values()))
        raise


def dispatch(
    client: Any,
    distributed: Any,
    todo: List[PlannedRun],
    finished: Callable[[PlannedRun, Dict[str, Any]], None],
    search_trajectories: bool,
) -> None:
    """Send every run to the cluster; call ``finished`` with each outcome as it arrives.

    Parameters
    ----------
    client : distributed.Client
        The client.
    distributed : module
        From :func:`import_distributed`.
    todo : list of PlannedRun
        The runs.
    finished : callable
        Called in this thread with the run and its outcome (the fields of
        its row).  A run whose every worker died comes back ``failed``.
    search_trajectories : bool
        Keep the improvements each search reports while it runs.

    Raises
    ------
    KeyboardInterrupt
        After cancelling what was still to run; so does any error of the
        cluster itself, whose run stays unrecorded.
    """
    futures: Dict[Any, PlannedRun] = {}
    for planned in todo:
        job = {
            "neighbors": planned.neighbors,
            "k": planned.k,
            "method": planned.method,
            "seed": planned.seed,
            "options": json.loads(planned.options),
            "search_trajectory": search_trajectories,
        }
        futures[client.submit(execute, job, pure=False, key="quorvel-run-" + _token(planned))] = planned
    try:
        for future in distributed.as_completed(list(futures), loop=client.loop):
            planned = futures[future]
            try:
                outcome = future.result()
            except distributed.KilledWorker as error:
                # Every worker that ran it died: the run itself may be the cause (memory, a crash).
                outcome = {
                    "status": "failed",
                    "error": "KilledWorker: the worker running it died each time it was tried ({})".format(error),
                }
            future.release()
            finished(planned, outcome)
    except BaseException:
        client.cancel(list(futures))
        raise
