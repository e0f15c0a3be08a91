"""One run on a worker: :func:`execute`, in a fresh Python process for the module's search.

The ``vns`` method draws from the module's generator, which is seeded once
per process and never reseeded: each such run gets a fresh Python process,
so its result does not depend on the runs before it on that worker.
"""

import datetime
import json
import os
import platform
import signal
import socket
import subprocess
import sys
import threading
import time
from typing import TYPE_CHECKING, Any, Dict, List, Optional

from quorvel_tools.batch.schema import result_row
from quorvel_tools.options import USED_BY

if TYPE_CHECKING:
    from quorvel_tools.progress import Progress

__all__ = ["child_main", "execute"]

# Methods whose draws come from the module's process-wide generator.
_FRESH_PROCESS_METHODS = frozenset({"vns"})

_CHILD_COMMAND = "from quorvel_tools.batch.worker import child_main; child_main()"
_PR_SET_PDEATHSIG = 1
# How often a worker waiting for its run's process asks whether the run was cancelled.
_WATCH_SECONDS = 0.25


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
    from quorvel_tools.formats import NamedGraph
    from quorvel_tools.solve import solve

    improvements: List[List[float]] = []

    def note(status: "Progress") -> None:
        if status.improved and status.weight is not None:
            improvements.append([float(status.seconds), int(status.weight)])

    # A worker runs one search at a time on one core (a local cluster has a worker per core):
    # the certified search gets one thread unless the batch's options say otherwise.
    options = dict({"threads": 1}, **job["options"])
    try:
        # Each method gets the options it uses: one batch's options serve all its methods.
        used = USED_BY[job["method"]]
        options = {name: value for name, value in options.items() if name in used}
        if "seed" in used:
            options["seed"] = job["seed"]
        graph = NamedGraph(job["neighbors"], job.get("nodes"))
        result = solve(
            graph, job["k"], method=job["method"], progress=note if job["search_trajectory"] else None, **options
        )
    except KeyboardInterrupt:
        return {"status": "interrupted", "error": "interrupted before the run gave a result"}
    except Exception as error:
        return {"status": "failed", "error": "{}: {}".format(type(error).__name__, error)}
    outcome = result_row(result)
    if job["search_trajectory"]:
        outcome["search_trajectory"] = improvements
    return outcome


def _die_with_parent(parent: int) -> None:
    """End this process when ``parent`` ends, even while the module's search holds the interpreter."""
    try:
        import ctypes

        libc = ctypes.CDLL(None, use_errno=True)
        if libc.prctl(_PR_SET_PDEATHSIG, int(signal.SIGKILL), 0, 0, 0) == 0:
            if os.getppid() != parent:  # it ended before the signal was asked for
                os._exit(1)
            return
    except (OSError, AttributeError):
        pass

    def leave_with_parent() -> None:  # elsewhere: a thread that looks, between the search's steps
        while True:
            time.sleep(0.2)
            if os.getppid() != parent:
                os._exit(1)

    threading.Thread(target=leave_with_parent, daemon=True).start()


def child_main() -> None:
    """Entry of the fresh process a ``vns`` run gets: the job on stdin, the outcome on stdout."""
    job = json.loads(sys.stdin.buffer.read().decode("utf-8"))
    # The worker may be killed; a search left running would hold its core.
    _die_with_parent(job.get("parent", os.getppid()))
    # The module prints on file descriptor 1; keep that off the channel the result goes through.
    sys.stdout.flush()
    channel = os.fdopen(os.dup(1), "w", encoding="utf-8")
    os.dup2(2, 1)
    outcome = _solve_here(job)
    channel.write(json.dumps(outcome))
    channel.flush()


def _cancelled() -> bool:
    """Whether the Dask task running in this thread was cancelled (its client gone or interrupted)."""
    try:
        import importlib

        from distributed import get_worker

        # thread_state is not in distributed's typed interface; its key is set for each task.
        key = getattr(importlib.import_module("distributed.worker"), "thread_state").key  # noqa: B009
        task = get_worker().state.tasks.get(key)
    except Exception:  # not on a worker, or another release's internals: never cancelled
        return False
    return task is None or task.state in ("cancelled", "released", "forgotten")


def _solve_in_fresh_process(job: Dict[str, Any]) -> Dict[str, Any]:
    child = subprocess.Popen(
        [sys.executable, "-c", _CHILD_COMMAND],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        start_new_session=True,  # Ctrl-C at the terminal is for the client, which cancels the batch
    )
    data: Optional[bytes] = json.dumps(dict(job, parent=os.getpid())).encode("utf-8")
    try:
        while True:
            try:
                out, err = child.communicate(data, timeout=_WATCH_SECONDS)
                break
            except subprocess.TimeoutExpired:
                data = None
                if _cancelled():
                    child.kill()
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    if child.returncode != 0 or not out:
        tail = err.decode("utf-8", "replace").strip().splitlines()[-5:]
        return {
            "status": "failed",
            "error": "the run's process ended with status {}{}".format(
                child.returncode, ": " + " | ".join(tail) if tail else ""
            ),
        }
    try:
        outcome: Dict[str, Any] = json.loads(out.decode("utf-8"))
    except ValueError as error:
        return {"status": "failed", "error": "the run's process gave no readable result: {}".format(error)}
    return outcome


def bound_of(neighbors: List[List[int]], k: int, seconds: float) -> int:
    """``lower_bound(neighbors, k, time_limit=seconds)``, on a worker: the bound a graph's runs at ``k`` share."""
    from quorvel_tools.exact import lower_bound

    return int(lower_bound(neighbors, k, time_limit=seconds))


def execute(job: Dict[str, Any]) -> Dict[str, Any]:
    """Run one planned run and return the fields of its row.

    Parameters
    ----------
    job : dict
        ``neighbors``, ``k``, ``method``, ``seed``, ``options`` (a dict) and
        ``search_trajectory`` (whether to keep the improvements the search
        reports).

    Returns
    -------
    dict
        The row's fields by column name (at least ``status``, ``started``,
        ``host``, ``versions`` and ``wall_time``).  Errors of the run itself
        come back as a ``failed`` status; only the death of the process
        reaches Dask.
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
