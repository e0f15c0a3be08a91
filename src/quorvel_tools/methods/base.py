"""What every method runner takes and returns.

A runner turns adjacency lists, ``k`` and the :class:`~quorvel_tools.options.SearchOptions` into a
:class:`MethodRun`; :func:`~quorvel_tools.solve.solve` builds its result
from that in one step.  Progress reaches the caller as :class:`SearchStatus`
values through the :class:`Watch`.
"""

from typing import Any, Callable, List, NamedTuple, Optional, Protocol

from quorvel_tools import _native
from quorvel_tools._native import StopReason
from quorvel_tools.options import SearchOptions
from quorvel_tools.result import SearchResult, Trajectory

__all__ = ["MethodRun", "Runner", "SearchStatus", "Watch"]


class SearchStatus(NamedTuple):
    """What the ``progress`` callback of :func:`~quorvel_tools.solve.solve` learns while a search runs."""

    seconds: float  # since the search began
    iterations: int
    weight: int  # of the best labelling so far
    improved: bool  # True when this call reports a new best
    lower_bound: Optional[int]  # when ``bound`` asked for one
    certified: bool = True  # False: the module's search, whose labellings are checked on samples only


class Watch(NamedTuple):
    """Who follows a method's progress, the lower bound known before it started, and where it starts."""

    progress: Optional[Callable[[SearchStatus], None]]
    lower_bound: Optional[int]
    start: Optional[List[int]] = None  # a labelling by position, for the methods that take one

    def search_callback(self) -> Optional[Callable[[Any], None]]:
        """The certified search's progress callback: its snapshots as :class:`SearchStatus`; None without ``progress``."""
        progress = self.progress
        if progress is None:
            return None
        lower_bound = self.lower_bound

        def callback(p: Any) -> None:
            progress(SearchStatus(p.elapsed, p.iterations, p.best_weight, p.improved, lower_bound))

        return callback


class MethodRun(NamedTuple):
    """What a runner hands back."""

    search: SearchResult
    iterations: int  # as performed
    trajectory: Trajectory
    interrupted: bool
    stop_reason: StopReason
    lower_bound: Optional[int] = None  # a bound the method proved itself
    proven: Optional[bool] = None
    graph: Optional[_native.Graph] = None  # the lists as the method converted them, for the certificates after it


class Runner(Protocol):
    """The one shape of a method runner."""

    def __call__(self, neighbors: List[List[int]], k: int, options: SearchOptions, watch: Watch) -> MethodRun:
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
        MethodRun
        """
