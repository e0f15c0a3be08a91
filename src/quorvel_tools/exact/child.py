"""Run a function in a child process that can be stopped at once, its reports streamed back as they come.

HiGHS asks its interrupt callbacks inside most of a solve, but not in every
stage (presolve, the root LP of a branch-and-bound run, its cuts): a thread
asking it to stop may wait there for many seconds.  A process can always be
ended.  So :class:`Child` runs ``function(*args, report=..., should_stop=...)``
in a fresh interpreter: each ``report(event)`` is pickled back to the parent
at once, and the parent, which waits for them at most :data:`POLL_SECONDS`
at a time, answers Ctrl-C, its own ``should_stop`` and the deadline.  A stop
first asks the function to stop (its ``should_stop()`` turns True), gives it
:data:`GRACE_SECONDS` to return, then terminates the process and kills it if
it lingers.  Whatever was reported before is kept, and all of the child's
memory goes back to the system when it ends.

How the child starts: a fresh ``python -c`` through :mod:`subprocess`, not
:mod:`multiprocessing`.  A fork copies a parent that may hold threads (a Dask
worker, the certified search's helpers), which Python 3.12 warns about and
which can leave locks held in the copy; spawn and forkserver import the
caller's main script again in the child, so a script without a main guard
would run twice.  A plain new interpreter has neither problem, and since it
starts when the caller creates the :class:`Child` (before its other work),
the imports of numpy and highspy there overlap with the caller's.  The child
runs in a session of its own, so a terminal's Ctrl-C goes to the parent alone,
which decides.  It dies with its parent: on Linux the kernel kills it when
the parent goes (``PR_SET_PDEATHSIG``), and everywhere a thread of the child
ends it when the parent's end of the control pipe closes.

:func:`run_here` runs the same function in the calling thread instead, with
the same outcome, for inputs so small that every stage answers in time.
"""

import importlib
import json
import math
import os
import pickle
import selectors
import signal
import struct
import subprocess
import sys
import threading
import time
import traceback
from typing import Any, Callable, Dict, List, NamedTuple, Optional, Sequence, Tuple

__all__ = ["Child", "ChildError", "GRACE_SECONDS", "Outcome", "POLL_SECONDS", "available", "run_here"]

#: The longest the parent waits for the child's reports before it looks at
#: Ctrl-C, ``should_stop`` and the deadline again.
POLL_SECONDS = 0.05
#: After asking the child to stop: how long it may take to return by itself.
GRACE_SECONDS = 0.25
#: After terminating it: how long before it is killed.
KILL_SECONDS = 0.2

_HEADER = struct.Struct("<Q")
_STOP = b"S"
_PATH_VARIABLE = "QUORVEL_CHILD_SYS_PATH"
# Exit status of a child whose parent went away.
_ORPHANED = 3

# The child's first steps, before it can import anything of the caller's:
# ignore SIGINT, take the parent's import path, then serve.
_BOOT = (
    "import json, os, signal, sys\n"
    "signal.signal(signal.SIGINT, signal.SIG_IGN)\n"
    "sys.path[:] = json.loads(os.environ.pop({!r}))\n"
    "import importlib\n"
    "importlib.import_module(sys.argv[1])._serve(*map(int, sys.argv[2:5]), sys.argv[5:])\n"
).format(_PATH_VARIABLE)


class ChildError(RuntimeError):
    """The child process failed: an exception there (its traceback is the message) or an end nobody asked for."""


class Outcome(NamedTuple):
    """How a run ended.

    Attributes
    ----------
    stopped : str or None
        None when the function returned by itself; else why it was stopped:
        "Ctrl-C" (a KeyboardInterrupt or the caller's ``should_stop``) or
        "time limit".
    value : object
        What the function returned, when it did (None otherwise).
    ended : bool
        True when the child did not return in time after the stop and was
        terminated.
    """

    stopped: Optional[str]
    value: Any
    ended: bool


def available() -> bool:
    """Whether a child can be started here (POSIX, and an interpreter to start)."""
    return os.name == "posix" and bool(sys.executable)


class _Job(NamedTuple):
    function: Callable[..., Any]
    args: Tuple[Any, ...]
    kwargs: Dict[str, Any]
    on_event: Callable[[Any], None]
    deadline: float
    should_stop: Optional[Callable[[], bool]]


class _Host:
    """Where a function runs: :meth:`run` is the same call for a child process and the calling thread."""

    def run(
        self,
        function: Callable[..., Any],
        args: Sequence[Any] = (),
        kwargs: Optional[Dict[str, Any]] = None,
        *,
        on_event: Callable[[Any], None],
        seconds: Optional[float] = None,
        should_stop: Optional[Callable[[], bool]] = None,
    ) -> Outcome:
        """Run ``function(*args, report=..., should_stop=..., **kwargs)``; a child ends with it.

        Parameters
        ----------
        function : callable
            A module-level function (it is pickled by name).
        args, kwargs
            Its picklable arguments.
        on_event : callable
            Called in this thread with each event the function reports, in
            order, as it arrives.  An exception from it ends the child and
            propagates.
        seconds : float, optional
            The run is stopped this long after the call (None: never).
        should_stop : callable, optional
            Asked every :data:`POLL_SECONDS`; True stops the run ("Ctrl-C").

        Returns
        -------
        Outcome

        Raises
        ------
        ChildError
            When the function raised an exception in a child that cannot be
            passed back as it is, or the child ended unasked.  An exception
            that can be passed back is raised itself, with a
            :class:`ChildError` holding the child's traceback as its cause.
        """
        deadline = math.inf if seconds is None else time.monotonic() + max(seconds, 0.0)
        return self._run(_Job(function, tuple(args), dict(kwargs or {}), on_event, deadline, should_stop))

    def _run(self, job: _Job) -> Outcome:
        raise NotImplementedError


class Child(_Host):
    """A fresh interpreter, started at once, that runs one function when :meth:`run` gives it.

    Parameters
    ----------
    preload : sequence of str
        Modules the child imports while it waits for its function.
    """

    def __init__(self, preload: Sequence[str] = ()) -> None:
        control_read, self._control = os.pipe()
        self._events, events_write = os.pipe()
        environment = dict(os.environ)
        environment[_PATH_VARIABLE] = json.dumps(sys.path)
        try:
            self._process = subprocess.Popen(
                [
                    sys.executable,
                    "-c",
                    _BOOT,
                    __name__,
                    str(os.getpid()),
                    str(control_read),
                    str(events_write),
                    *preload,
                ],
                stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL,
                pass_fds=(control_read, events_write),
                env=environment,
                start_new_session=True,
            )
        except BaseException:
            os.close(self._control)
            os.close(self._events)
            raise
        finally:
            os.close(control_read)
            os.close(events_write)
        self._writer: Optional[threading.Thread] = None
        self._used = False

    @property
    def pid(self) -> int:
        """The child's process id."""
        return int(self._process.pid)

    def __enter__(self) -> "Child":
        return self

    def __exit__(self, *exception: Any) -> None:
        self.close()

    def _run(self, job: _Job) -> Outcome:
        if self._used:
            raise RuntimeError("a Child runs one function")
        self._used = True
        deadline, should_stop = job.deadline, job.should_stop
        data = pickle.dumps((job.function, job.args, job.kwargs), protocol=pickle.HIGHEST_PROTOCOL)
        # A large job is written by a thread, so that this one keeps answering Ctrl-C.
        self._writer = threading.Thread(target=self._write, args=(_HEADER.pack(len(data)) + data,), daemon=True)
        self._writer.start()
        stopped: Optional[str] = None
        give_up = math.inf
        pending = bytearray()
        ended = False
        selector = selectors.DefaultSelector()
        selector.register(self._events, selectors.EVENT_READ)
        try:
            while True:
                try:
                    now = time.monotonic()
                    if stopped is None:
                        if should_stop is not None and should_stop():
                            stopped = "Ctrl-C"
                        elif now >= deadline:
                            stopped = "time limit"
                        if stopped is not None:
                            give_up = self._ask_to_stop(now)
                    if now >= give_up:
                        ended = True
                        break
                    wait = min(POLL_SECONDS, max((deadline if stopped is None else give_up) - now, 0.0))
                    if not selector.select(wait):
                        continue
                    data = os.read(self._events, 1 << 20)
                    if not data:  # the child is gone
                        self._process.wait()
                        if stopped is not None:
                            ended = True
                            break
                        raise ChildError(
                            "the child process ended with status {} before its function returned".format(
                                self._process.returncode
                            )
                        )
                    pending += data
                    finished, value = _dispatch(pending, job.on_event)
                    if finished:
                        return Outcome(stopped, value, False)
                except KeyboardInterrupt:
                    if stopped is None:
                        stopped = "Ctrl-C"
                        give_up = self._ask_to_stop(time.monotonic())
                    else:  # a second Ctrl-C while waiting for it: end it now
                        give_up = -math.inf
            return Outcome(stopped, None, ended)
        finally:
            selector.close()
            try:
                self.close()
            except KeyboardInterrupt:
                pass  # close() has killed it already

    def close(self) -> None:
        """End the child if it still runs (terminate, then kill), and release its pipes."""
        process = self._process
        try:
            if process.poll() is None:
                process.terminate()
                process.wait(KILL_SECONDS)
        except subprocess.TimeoutExpired:
            pass
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            for fd in (self._control, self._events):
                if fd >= 0:
                    os.close(fd)
            self._control = self._events = -1

    def _ask_to_stop(self, now: float) -> float:
        """Ask the function to stop; the time to end the child if it has not returned."""
        if self._writer is not None and self._writer.is_alive():
            return now  # its job is still being written: nothing to stop politely
        try:
            os.write(self._control, _STOP)
        except OSError:
            return now
        return now + GRACE_SECONDS

    def _write(self, data: bytes) -> None:
        view = memoryview(data)
        try:
            while view:
                view = view[os.write(self._control, view) :]
        except OSError:  # the child is gone; its end is seen by the reader
            pass


def _dispatch(pending: bytearray, on_event: Callable[[Any], None]) -> Any:
    """Hand on every whole frame in ``pending`` (consumed); (True, value) once the function returned."""
    while len(pending) >= _HEADER.size:
        (size,) = _HEADER.unpack_from(pending)
        if len(pending) < _HEADER.size + size:
            break
        message = pickle.loads(bytes(pending[_HEADER.size : _HEADER.size + size]))
        del pending[: _HEADER.size + size]
        kind = message[0]
        if kind == "event":
            on_event(message[1])
        elif kind == "returned":
            return True, message[1]
        else:
            error, text = message[1], message[2]
            if error is None:
                raise ChildError(text)
            raise error from ChildError(text)
    return False, None


class _Here(_Host):
    """:meth:`Child.run` in the calling thread: the function itself asks for Ctrl-C, the deadline and ``should_stop``.

    A KeyboardInterrupt that reaches here stops the run ("Ctrl-C"); one the
    function takes itself still counts when it comes before it returns.
    """

    def _run(self, job: _Job) -> Outcome:
        reasons: List[str] = []

        def stop() -> bool:
            if not reasons:
                if job.should_stop is not None and job.should_stop():
                    reasons.append("Ctrl-C")
                elif time.monotonic() >= job.deadline:
                    reasons.append("time limit")
            return bool(reasons)

        try:
            value = job.function(*job.args, report=job.on_event, should_stop=stop, **job.kwargs)
        except KeyboardInterrupt:
            return Outcome("Ctrl-C", None, False)
        return Outcome(reasons[0] if reasons else None, value, False)


#: :meth:`Child.run` in the calling thread (see :class:`_Here`), for inputs so
#: small that every stage answers in time.
run_here = _Here().run


# -- in the child -----------------------------------------------------------------


def _serve(parent: int, control: int, events: int, preload: List[str]) -> None:
    """The child's life: preload, take the job, run it, send back what it returned or raised."""
    _die_with_parent(parent)
    lock = threading.Lock()

    def send(message: Any) -> None:
        data = pickle.dumps(message, protocol=pickle.HIGHEST_PROTOCOL)
        with lock:
            view = memoryview(_HEADER.pack(len(data)) + data)
            try:
                while view:
                    view = view[os.write(events, view) :]
            except OSError:  # the parent went away
                os._exit(_ORPHANED)

    stop = threading.Event()
    try:
        for name in preload:
            importlib.import_module(name)
        function, args, kwargs = pickle.loads(_read_frame(control))
        threading.Thread(target=_watch, args=(control, stop), daemon=True).start()
        value = function(*args, report=lambda event: send(("event", event)), should_stop=stop.is_set, **kwargs)
        send(("returned", value))
    except BaseException as error:  # noqa: B902 - everything goes back to the parent
        text = traceback.format_exc()
        try:
            pickle.loads(pickle.dumps(error))
            send(("error", error, text))
        except Exception:
            send(("error", None, text))
    # Nothing of the child's needs tearing down, and a large model's would take a while.
    sys.stderr.flush()
    os._exit(0)


def _read_frame(fd: int) -> bytes:
    header = _read_exactly(fd, _HEADER.size)
    return _read_exactly(fd, _HEADER.unpack(header)[0])


def _read_exactly(fd: int, size: int) -> bytes:
    parts: List[bytes] = []
    while size:
        part = os.read(fd, min(size, 1 << 20))
        if not part:
            os._exit(_ORPHANED)
        parts.append(part)
        size -= len(part)
    return b"".join(parts)


def _watch(control: int, stop: threading.Event) -> None:
    """Set ``stop`` when the parent asks; end the process when the parent's end closes (it went away)."""
    while True:
        data = os.read(control, 64)
        if not data:
            os._exit(_ORPHANED)
        if _STOP in data:
            stop.set()


def _die_with_parent(parent: int) -> None:
    if sys.platform.startswith("linux"):
        try:
            import ctypes

            libc = ctypes.CDLL(None, use_errno=True)
            libc.prctl(1, signal.SIGKILL, 0, 0, 0)  # PR_SET_PDEATHSIG
        except (OSError, AttributeError):
            pass
    if os.getppid() != parent:  # it went before the kernel was told
        os._exit(_ORPHANED)
