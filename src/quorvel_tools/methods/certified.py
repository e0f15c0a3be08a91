"""The certified search as a method of :func:`~quorvel_tools.solve.solve`."""

import time
from typing import List

from quorvel_tools import _native
from quorvel_tools.certified import certified_search
from quorvel_tools.methods.base import Watch
from quorvel_tools.options import SearchOptions
from quorvel_tools.result import SearchResult
from quorvel_tools.stop import BoundReached, TimeLimit

__all__ = ["FINISH_RESERVE", "run_certified"]

# The finish after the search (two certificates and the tightening, over the compact rows built
# beside the search's start) takes about as long as that start; the search leaves it a little more.
FINISH_RESERVE = 1.1


def run_certified(neighbors: List[List[int]], k: int, options: SearchOptions, watch: Watch) -> SearchResult:
    """Run :func:`quorvel_tools.certified.certified_search` as a :class:`~quorvel_tools.methods.base.Runner`.

    Progress goes to ``watch.progress`` in this thread, as the search reports
    it; the search stops at ``watch.lower_bound`` when one is known.
    """
    # Converted once for the search and every certificate after it, against the search's time.
    began = time.perf_counter()
    graph = _native.Graph(neighbors)
    stop = options.stop | TimeLimit(max(0.0, options.time_limit - (time.perf_counter() - began)))
    if watch.lower_bound is not None:
        stop = stop | BoundReached(watch.lower_bound)
    run = certified_search(
        graph,
        k,
        seed=options.seed or 0,
        stop=stop,
        callback=watch.search_callback(),
        finish_reserve=FINISH_RESERVE,
        threads=options.threads,
    )
    return SearchResult.from_search(run, graph)
