"""The live status line on standard error while a search runs on a terminal."""

import sys
import time
from types import TracebackType
from typing import Optional, TextIO, Type

from rich.console import Console
from rich.live import Live
from rich.text import Text

from quorvel_tools.cli.parser import plural, show
from quorvel_tools.progress import Progress

_REFRESH = 0.25  # seconds between redraws, except for a new best


def wanted(stream: TextIO, quiet: bool) -> bool:
    """A status line only on a terminal, and not when asked to be quiet.

    Parameters
    ----------
    stream : text stream
        Where the line would go.
    quiet : bool
        Whether ``--quiet`` was given.

    Returns
    -------
    bool
    """
    if quiet:
        return False
    try:
        return stream.isatty()
    except (AttributeError, ValueError):
        return False


class StatusLine:
    """One line, redrawn in place: elapsed time, iterations, best weight, lower bound.

    Used as a context manager around the search; :meth:`update` is the
    ``progress`` callback of :func:`quorvel_tools.solve`.  The line is
    removed when the search ends, before the report is printed.
    """

    def __init__(self, time_limit: float, stream: Optional[TextIO] = None, first: str = "starting the search..."):
        self._time_limit = time_limit
        self._first = first
        self._console = Console(file=stream if stream is not None else sys.stderr, highlight=False)
        # The search holds the interpreter while it runs, so redraws happen in update(), not on a timer.
        self._live = Live(
            console=self._console, auto_refresh=False, transient=True, redirect_stdout=False, redirect_stderr=False
        )
        self._shown = 0.0
        self._stopped = False

    def __enter__(self) -> "StatusLine":
        self._live.start()
        self._live.update(Text(self._first), refresh=True)
        return self

    def __exit__(
        self,
        kind: Optional[Type[BaseException]],
        error: Optional[BaseException],
        trace: Optional[TracebackType],
    ) -> None:
        self.stop()

    def stop(self) -> None:
        """Remove the line for good (later updates are ignored)."""
        self._stopped = True
        self._live.stop()

    def update(self, status: Progress) -> None:
        """Redraw with ``status`` (a new best at once, otherwise a few times a second).

        Parameters
        ----------
        status : Progress
            What the search reports.
        """
        now = time.monotonic()
        if self._stopped or (not status.improved and now - self._shown < _REFRESH):
            return
        self._shown = now
        self._live.update(Text(self.text(status)), refresh=True)

    def text(self, status: Progress) -> str:
        """The line for ``status``.

        Parameters
        ----------
        status : Progress
            What the search reports.

        Returns
        -------
        str
        """
        parts = [
            "{:.1f} s of {:g} s".format(status.seconds, self._time_limit),
            plural(status.iterations, "iteration"),
            "best certified weight {}".format(show(status.weight))
            if status.certified
            else "search's weight {} (checked on samples)".format(show(status.weight)),
        ]
        if status.lower_bound is not None:
            parts.append("lower bound {}".format(show(status.lower_bound)))
        return "searching: " + ", ".join(parts)
