"""One run on a worker: :func:`execute`, in a fresh Python process for the module's search.

The ``vns`` method draws from the module's generator, which is seeded once
per process and never reseeded: each such run gets a fresh Python process,
so its result does not depend on the runs before it on that worker.
"""

import datetime
import json
import os
import platform
import socket
import subprocess
import sys
import threading
import time
from typing import TYPE_CHECKING, Any, Dict, List

from quorvel_tools.batch.schema import result_row

if TYPE_CHECKING:
    from quorvel_tools.progress import Progress

__all__ = ["child_main", "execute"]

# Methods whose draws come from the module's process-wide generator.
_FRESH_PROCESS_METHODS = frozenset({"vns"})

_CHILD_COMMAND = "from quorvel_tools.batch.worker import child_main; child_main()"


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
    from quorvel_tools.solve import solve

    improvements: List[List[float]] = []

    def note(status: "Progress") -> None:
        if status.improved and status.weight is not None:
            improvements.append([float(status.seconds), int(status.weight)])

    # A worker runs one search at a time on one core (a local cluster has a worker per core):
    # the certified search gets one thread unless the batch's options say otherwise.
    options = dict({"threads": 1}, **job["options"])
    try:
        result = solve(job["neighbors"], job["k"], method=job["method"], seed=job["seed"],
                       progress=note if job["search_trajectory"] else None, **options)
    except KeyboardInterrupt:
        return {"status": "interrupted", "error": "interrupted before the run gave a result"}
    except Exception as error:
        return {"status": "failed", "error": "{}: {}".format(type(error).__name__, error)}
    outcome = result_row(result)
    if job["search_trajectory"]:
        outcome["search_trajectory"] = improvements
    return outcome


def child_main() -> None:
    """Entry of the fresh process a ``vns`` run gets: the job on stdin, the outcome on stdout."""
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
        [sys.executable, "-c", _CHILD_COMMAND],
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
