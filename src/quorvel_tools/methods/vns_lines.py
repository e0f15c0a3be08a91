"""Reading the module's own step lines as progress while its ``vns`` runs.

The module's search prints its progress on ``sys.stdout`` and offers no
callback.  Its lines go through a pipe, written by C code, and a helper
thread reads them: Python code running inside the search would take a
Ctrl-C as its own, where the module's output stream swallows it.
"""

import _thread
import contextlib
import io
import os
import re
import signal
import threading
import time
from typing import Any, Callable, List, Optional

from quorvel_tools.progress import Progress, ProgressCallback

__all__ = ["LineRelay", "step_line_reader"]

_STEP_LINE = re.compile(r"(\S+)s iter: ([0-9]+) k: [0-9]+ fit: [0-9]+ ([0-9]+) new_fit:")
_START_LINE = re.compile(r"Initial solution fitness: [0-9]+ ([0-9]+)")


def step_line_reader(lower_bound: Optional[int]) -> Callable[[str], Optional[Progress]]:
    """A reader of the module's step lines (and its starting line).

    Parameters
    ----------
    lower_bound : int or None
        The bound every status carries.

    Returns
    -------
    callable
        Turns one line into a :class:`Progress`, or None for a line that
        reports no step.  ``improved`` is True for the first weight and every
        lower one.
    """
    best: List[int] = []

    def parse(line: str) -> Optional[Progress]:
        step = _STEP_LINE.match(line)
        start = _START_LINE.match(line) if step is None else None
        if step is not None:
            seconds, iterations, weight = float(step.group(1)), int(step.group(2)), int(step.group(3))
        elif start is not None:
            seconds, iterations, weight = 0.0, 0, int(start.group(1))
        else:
            return None
        improved = not best or weight < best[0]
        if improved:
            best[:] = [weight]
        return Progress(seconds, iterations, weight, improved, lower_bound, certified=False)

    return parse


class LineRelay:
    """Carries the lines written to :attr:`writer` to ``progress`` on a helper thread.

    An exception from ``progress`` stops the calls and ends the search at
    once: the helper thread interrupts the main thread, whose search answers
    it as it answers Ctrl-C, and the relay raises that exception in its
    place when it closes.  Where that interrupt could not be told from the
    user's (the relay not entered on the main thread, or Ctrl-C not handled
    by Python's own handler), the exception waits for the search to end.

    Parameters
    ----------
    parse : callable
        Turns a line into a status, or None.
    progress : callable or None
        Called with each status.
    echo : text stream, optional
        Where each line is also written.
    """

    def __init__(
        self,
        parse: Callable[[str], Optional[Progress]],
        progress: Optional[ProgressCallback],
        echo: Optional[Any] = None,
    ):
        read_end, write_end = os.pipe()
        # Unbuffered on purpose: a buffered writer polls for signals after every write and would
        # raise Ctrl-C inside the search's output, where it is lost.  A line is shorter than
        # PIPE_BUF, so each is written whole.
        self.writer = io.TextIOWrapper(io.FileIO(write_end, "w"), encoding="utf-8", line_buffering=True)
        self._reader = io.TextIOWrapper(io.FileIO(read_end, "r"), encoding="utf-8")
        self._parse = parse
        self._progress = progress
        self._echo = echo
        self._error: Optional[BaseException] = None
        self._may_interrupt = False
        self._interrupt_sent = False
        self._thread = threading.Thread(target=self._relay, name="quorvel-progress", daemon=True)

    def __enter__(self) -> "LineRelay":
        self._may_interrupt = (
            threading.current_thread() is threading.main_thread()
            and signal.getsignal(signal.SIGINT) is signal.default_int_handler
        )
        self._thread.start()
        return self

    def __exit__(self, kind: Any, value: Any, traceback: Any) -> None:
        # The interrupt sent for a failed callback may land anywhere in this thread until it is
        # taken: in the search, on the way out of it, or here.
        interrupted = kind is not None and issubclass(kind, KeyboardInterrupt)
        self.writer.close()  # the reader sees the end of its input
        while True:
            try:
                self._thread.join()
                break
            except KeyboardInterrupt:
                if not self._interrupt_sent:
                    raise
                interrupted = True
        self._reader.close()
        if self._interrupt_sent and not interrupted:
            _take_interrupt()
        if self._error is not None and (kind is None or interrupted):
            self._error.__suppress_context__ = True
            raise self._error

    def _relay(self) -> None:
        for line in self._reader:
            if self._echo is not None:
                self._echo.write(line)
                self._echo.flush()
            if self._progress is None or self._error is not None:
                continue
            status = self._parse(line)
            if status is not None:
                try:
                    self._progress(status)
                except BaseException as error:
                    self._error = error
                    if self._may_interrupt:
                        self._interrupt_sent = True
                        _thread.interrupt_main()


def _take_interrupt(patience: float = 1.0) -> None:
    """Wait for an interrupt already sent to this thread, so that it cannot land later."""
    deadline = time.monotonic() + patience
    with contextlib.suppress(KeyboardInterrupt):
        while time.monotonic() < deadline:
            time.sleep(0.001)
