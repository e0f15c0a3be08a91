"""What every method runner takes and returns.

A runner turns adjacency lists, ``k`` and the
:class:`~quorvel_tools.options.SearchOptions` into one
:class:`~quorvel_tools.result.SearchResult`, which
:func:`~quorvel_tools.solve.solve` embeds in its result as it is.  Progress
reaches the caller as :class:`~quorvel_tools.progress.Progress` values
through the :class:`Watch`.
"""

from typing import List, NamedTuple, Optional, Protocol

from quorvel_tools.options import SearchOptions
from quorvel_tools.progress import Progress, ProgressCallback
from quorvel_tools.result import SearchResult

__all__ = ["Runner", "Watch"]


class Watch(NamedTuple):
    """Who follows a method's progress, the lower bound known before it started, and where it starts."""

    progress: Optional[ProgressCallback]
    lower_bound: Optional[int]
    start: Optional[List[int]] = None  # a labelling by position, for the methods that take one

    def search_callback(self) -> Optional[ProgressCallback]:
        """The certified search's callback: its reports with the known bound; None without ``progress``."""
        progress, lower_bound = self.progress, self.lower_bound
        if progress is None or lower_bound is None:
            return progress

        def callback(p: Progress) -> None:
            progress(p._replace(lower_bound=lower_bound))

        return callback


class Runner(Protocol):
    """The one shape of a method runner."""

    def __call__(self, neighbors: List[List[int]], k: int, options: SearchOptions, watch: Watch) -> SearchResult:
        """Run the method.

        Parameters
        ----------
        neighbors : list of list of int
            Adjacency lists.
        k : int
            The attack size, already checked against the graph.
        options : SearchOptions
            The search options.
        watch : Watch
            Who follows the progress, and a lower bound known beforehand.

        Returns
        -------
        SearchResult
        """
