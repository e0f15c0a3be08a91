"""Progress of a batch on standard error: a bar on a terminal, else one line per finished run."""

import sys
from typing import Any

from quorvel_tools._printable import printable
from quorvel_tools.batch import BatchProgress

__all__ = ["BatchReporter"]

_LATEST_WIDTH = 80


class BatchReporter:
    """A :func:`quorvel_tools.batch.run` progress callback that shows the batch on standard error.

    Parameters
    ----------
    quiet : bool
        One line per finished run even on a terminal.

    Notes
    -----
    Use as a context manager, so that the bar is taken down however the
    batch ends.
    """

    def __init__(self, quiet: bool) -> None:
        self.bar = not quiet and sys.stderr.isatty()
        self.progress: Any = None
        self.task: Any = None

    def __enter__(self) -> "BatchReporter":
        return self

    def __exit__(self, *exception: Any) -> None:
        if self.progress is not None:
            self.progress.stop()
            self.progress = None

    def __call__(self, report: BatchProgress) -> None:
        """Show one report of the batch.

        Parameters
        ----------
        report : BatchProgress
            The counts, and the run just recorded with its outcome.
        """
        if report.run is None or report.outcome is None:
            if self.bar and self.progress is None:
                self._start(report.total)
            return
        outcome = report.outcome
        if outcome["status"] == "failed":
            result = "failed: {}".format(outcome.get("error"))
        else:
            result = "{} weight {} in {:.2f} s".format(
                outcome["status"], outcome.get("weight"), outcome.get("wall_time", 0.0)
            )
        latest = " ".join(printable("{}: {}".format(report.run.describe(), result)).split())
        if self.progress is not None:
            self.progress.update(self.task, advance=1, latest=latest[:_LATEST_WIDTH])
        else:
            print("[{}/{}] {}".format(report.done, report.total, latest), file=sys.stderr, flush=True)

    def _start(self, total: int) -> None:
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
