"""The module's search, :func:`quorvel.vns`, as a method of :func:`~quorvel_tools.solve.solve`."""

import contextlib
import io
import sys
from typing import Any, List

import quorvel
from quorvel_tools._native import StopReason
from quorvel_tools.memory import check_vns_memory
from quorvel_tools.methods.base import Watch
from quorvel_tools.methods.vns_lines import LineRelay, step_line_reader
from quorvel_tools.options import SearchOptions, vns_arguments
from quorvel_tools.result import SearchResult

__all__ = ["interrupted_start", "run_vns"]


def run_vns(neighbors: List[List[int]], k: int, options: SearchOptions, watch: Watch) -> SearchResult:
    """Run :func:`quorvel.vns` as a :class:`~quorvel_tools.methods.base.Runner`.

    Progress is read from the module's step lines on a helper thread
    (:class:`~quorvel_tools.methods.vns_lines.LineRelay`; an exception from
    ``progress`` ends the search at once); ``verbose`` also shows them on
    standard error.  Raises ``MemoryError``
    before the search when its attack sets would not fit
    (:func:`quorvel_tools.memory.check_vns_memory`).  Ctrl-C ends it with
    ``KeyboardInterrupt``: the module keeps its labelling to itself
    (:func:`interrupted_start` stands for it).
    """
    arguments = vns_arguments(options)
    check_vns_memory(neighbors, k, arguments)
    shown = sys.stderr if options.verbose else None
    with contextlib.ExitStack() as stack:
        # The module prints on sys.stdout: its lines go to standard error when asked for, else
        # nowhere.  Shown or read, they go through the relay: sys.stderr itself polls for
        # signals when flushed.
        target: Any = io.StringIO()
        if watch.progress is not None or shown is not None:
            arguments["verbose"] = True
            relay = LineRelay(step_line_reader(watch.lower_bound), watch.progress, echo=shown)
            target = stack.enter_context(relay).writer
        stack.enter_context(contextlib.redirect_stdout(target))
        labels, (count, weight), counter, total_time, time_to_best = quorvel.vns(neighbors, num_attacks=k, **arguments)
    # The module's counter also counts a step it abandons at the limit.
    performed = min(counter, arguments["iter_limit"])
    reason = StopReason.iteration_limit if performed >= arguments["iter_limit"] else StopReason.time_limit
    return SearchResult(
        labels, weight, performed, counter, total_time, time_to_best, [], reason, quasi_infeasibility=count
    )


def interrupted_start(neighbors: List[List[int]], k: int, seconds: float) -> SearchResult:
    """The module's search stopped by Ctrl-C after ``seconds``, as the labelling it started from.

    The module's search hands nothing back when interrupted; its start,
    :func:`quorvel.greedy_uncovered`, draws nothing from the module's
    generator, so building it again leaves every later draw as it was.  The
    steps made and the attacks sampled are lost with the search, so the
    result counts none.
    """
    labels, _ = quorvel.greedy_uncovered(neighbors, k)
    return SearchResult.at_start(labels, seconds)
