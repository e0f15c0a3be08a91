"""The Dask side of a batch: a client on a local cluster or an existing scheduler, and the runs sent to it.

A worker that dies during a run has the run retried by Dask (up to its
``distributed.scheduler.allowed-failures``, 3 by default); after that the run
comes back as ``failed`` with the error.
"""

import hashlib
import json
import logging
import os
import re
import signal
import sys
import threading
from concurrent.futures import CancelledError
from types import TracebackType
from typing import Any, Callable, Dict, List, Optional, Set, Tuple, Type

from quorvel_tools.batch.planning import PlannedRun
from quorvel_tools.batch.worker import bound_of, execute

__all__ = [
    "EXTRA_HINT",
    "Client",
    "ExtraMissing",
    "SchedulerUnreachable",
    "dask_setup",
    "dispatch",
    "import_distributed",
    "end_children",
    "left_running",
    "shared_bounds",
    "usable_cpus",
]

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
        one per CPU this process may run on).
    scheduler : str, optional
        Address of an existing scheduler (``tcp://HOST:PORT``) instead.
    """

    def __init__(self, distributed: Any, workers: Optional[int], scheduler: Optional[str]) -> None:
        self.distributed = distributed
        self.workers = workers
        self.scheduler = scheduler
        self.cluster: Any = None
        self.client: Any = None
        self._levels: Dict[str, int] = {}

    def __enter__(self) -> Any:
        # A lost scheduler or a closing cluster is told as one line by the batch: not by Dask's tracebacks.
        self._levels = _quiet_loggers()
        if self.scheduler is not None:
            try:
                self.client = _connect(self.distributed, self.scheduler)
            except BaseException:
                _restore_loggers(self._levels)
                raise
            return self.client
        try:
            self.cluster = _start_uninterrupted(
                lambda: self.distributed.LocalCluster(
                    n_workers=self.workers or usable_cpus(),
                    threads_per_worker=1,  # one run at a time per worker process
                    processes=True,
                    dashboard_address=None,
                    # their plain HTTP endpoints on any free port of this machine only, not the dashboard's 8787
                    scheduler_kwargs={"dashboard_address": "127.0.0.1:0"},
                    worker_dashboard_address="127.0.0.1:0",
                    silence_logs=logging.ERROR,
                    preload=[__name__],  # dask_setup above, in every worker process, restarted ones too
                )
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
        # Stopped by Ctrl-C: close briefly; a close cut short by a second press or a timeout leaves
        # processes that end with this one (Dask's workers leave with their parent).
        interrupted = kind is not None and issubclass(kind, KeyboardInterrupt)
        limit = {"timeout": CLOSE_SECONDS} if interrupted else {}
        try:
            if self.client is not None:
                self.client.close(**limit)
            if self.cluster is not None:
                self.cluster.close(**limit)
        except BaseException:
            _ABANDONED.append("close")
            if not interrupted:
                raise
        finally:
            # After a failure the client's reconnection attempts end later, on Dask's own thread,
            # each with a traceback: those stay quiet.
            if kind is None:
                _restore_loggers(self._levels)


def _quiet_loggers() -> Dict[str, int]:
    """Dask's loggers (those given levels of their own too) at CRITICAL; their levels before."""
    names = ["distributed"] + [name for name in logging.Logger.manager.loggerDict if name.startswith("distributed.")]
    levels = {}
    for name in names:
        logger = logging.getLogger(name)
        levels[name] = logger.level
        logger.setLevel(logging.CRITICAL)
    return levels


def _restore_loggers(levels: Dict[str, int]) -> None:
    for name, level in levels.items():
        logging.getLogger(name).setLevel(level)


class SchedulerUnreachable(ValueError):
    """An existing scheduler that cannot be used, or was lost, as one line."""


#: How long a connection to an existing scheduler may take.
CONNECT_SECONDS = 5.0
_ADDRESS = re.compile(r"(?:(?:tcp|tls|ws|wss)://)?(?:\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9_.-]+):[0-9]{1,5}")


def usable_cpus() -> int:
    """The CPUs this process may run on (its affinity mask), not all the machine has."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def _connect(distributed: Any, address: str) -> Any:
    if not _ADDRESS.fullmatch(address):
        raise SchedulerUnreachable("--scheduler {!r}: not a scheduler address (tcp://HOST:PORT)".format(address))
    try:
        return distributed.Client(address, set_as_default=False, timeout=CONNECT_SECONDS)
    except Exception as error:  # refused, unresolvable, timed out: Dask raises many kinds
        reason = str(error).splitlines()[0] if str(error) else type(error).__name__
        raise SchedulerUnreachable("cannot reach a Dask scheduler at {}: {}".format(address, reason)) from None


#: How long closing the cluster may take after Ctrl-C.
CLOSE_SECONDS = 1.0
_ABANDONED: List[Any] = []  # starts (threads) and closes ("close") that Ctrl-C cut short


def left_running() -> bool:
    """Whether Ctrl-C cut a cluster's start or close short: Dask's exit handlers would then wait for it."""
    return any(not isinstance(item, threading.Thread) or item.is_alive() for item in _ABANDONED)


class _ChildErrors:
    """The standard error of the processes a cluster start makes, relayed by a thread until muted.

    Ctrl-C at a terminal reaches every process of its group, half-started
    workers too, which would print their tracebacks; after it their words
    are dropped.  This process's own standard error is untouched.
    """

    def __init__(self) -> None:
        self.real = os.dup(2)
        self.muted = False
        read, write = os.pipe()
        os.dup2(write, 2)  # what the processes started from now on inherit
        os.close(write)
        threading.Thread(
            target=self._relay, args=(read, os.dup(self.real)), daemon=True, name="quorvel-worker-stderr"
        ).start()

    def _relay(self, read: int, out: int) -> None:
        while True:
            data = os.read(read, 1 << 16)
            if not data:  # every process holding the pipe has ended
                break
            if not self.muted:
                os.write(out, data)
        os.close(read)
        os.close(out)

    def detach(self) -> None:
        """Give this process its standard error back; the workers keep writing through the relay."""
        os.dup2(self.real, 2)
        os.close(self.real)

    def abandon(self) -> None:
        """Drop what the workers write from now on; this process's messages go to its standard error."""
        self.muted = True
        sys.stderr = open(self.real, "w", encoding=sys.stderr.encoding, errors="backslashreplace", closefd=False)


def end_children() -> None:
    """Kill this process's own child processes: a cluster half started or half closed.

    A worker process still being spawned would otherwise print a traceback
    when its parent leaves mid-way.
    """
    children: Set[int] = set()
    try:
        for task in os.listdir("/proc/self/task"):
            with open("/proc/self/task/{}/children".format(task)) as f:
                children.update(int(pid) for pid in f.read().split())
    except OSError:  # no /proc: the children leave with their parent
        return
    for pid in children:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def _start_resource_tracker() -> None:
    """Start multiprocessing's helper process here, blocking SIGINT as this thread does, and quiet.

    Its only words are warnings of the semaphores of a cluster cut short by
    Ctrl-C, at the exit of a batch that has already said it was interrupted.
    """
    from multiprocessing import resource_tracker

    tracker = resource_tracker._resource_tracker
    if getattr(tracker, "_fd", None) is not None:
        return
    saved = os.dup(2)
    try:
        with open(os.devnull, "wb") as devnull:
            os.dup2(devnull.fileno(), 2)
        resource_tracker.ensure_running()
    finally:
        os.dup2(saved, 2)
        os.close(saved)


def _start_uninterrupted(start: Callable[[], Any]) -> Any:
    """Run ``start`` on a thread that blocks SIGINT, and wait for it here, where Ctrl-C still lands.

    The threads and processes the start makes inherit the blocked signal: a
    Ctrl-C at the terminal then reaches this thread alone and ends the wait at
    once, instead of every half-started worker dying with a traceback.  A
    start left behind that way dies with this process (Dask's worker
    processes leave when their parent does).
    """
    done: Dict[str, Any] = {}

    def target() -> None:
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT, signal.SIGTERM})
        try:
            _start_resource_tracker()
            done["value"] = start()
        except BaseException as error:  # handed to the waiting thread
            done["error"] = error

    if threading.current_thread() is not threading.main_thread() or not hasattr(signal, "pthread_sigmask"):
        return start()
    relay = _ChildErrors()
    thread = threading.Thread(target=target, name="quorvel-cluster-start", daemon=True)
    thread.start()
    try:
        while thread.is_alive():
            thread.join(0.05)
    except BaseException:
        _ABANDONED.append(thread)
        relay.abandon()
        raise
    relay.detach()
    if "error" in done:
        raise done["error"]
    return done["value"]


def _token(planned: PlannedRun) -> str:
    digest = hashlib.sha256(json.dumps(planned.key).encode("utf-8")).hexdigest()[:16]
    return "{}-{}".format(digest, os.urandom(4).hex())


def shared_bounds(client: Any, todo: List[PlannedRun], seconds: float) -> Dict[Tuple[str, int], int]:
    """One lower bound per graph and ``k`` among the runs, computed on the cluster; by (graph hash, k)."""
    pending: Dict[Tuple[str, int], Any] = {}
    for planned in todo:
        key = (planned.graph_hash, planned.k)
        if key not in pending:
            pending[key] = client.submit(
                bound_of,
                planned.neighbors,
                planned.k,
                seconds,
                pure=False,
                key="quorvel-bound-{}-{}".format(planned.graph_hash[:16], planned.k),
            )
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
            "nodes": planned.nodes,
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
            except CancelledError as error:
                raise SchedulerUnreachable(
                    "lost the Dask scheduler during the batch ({})".format(error or "its runs were cancelled")
                ) from None
            except OSError as error:
                raise SchedulerUnreachable("lost the Dask scheduler during the batch: {}".format(error)) from None
            future.release()
            finished(planned, outcome)
    except BaseException:
        try:
            client.cancel(list(futures))
        except Exception:
            pass  # a lost scheduler takes its runs with it
        raise
