"""The certified search as a method of :func:`~quorvel_tools.solve.solve`."""

import time
from typing import Any, Dict, List

from quorvel_tools import _native
from quorvel_tools.installation import required_module
from quorvel_tools.methods.base import MethodRun, Watch
from quorvel_tools.options import certified_arguments
from quorvel_tools.result import SearchResult

__all__ = ["FINISH_RESERVE", "run_certified"]

# After the search, solve certifies its labelling, tightens it (a certificate
# and the tightening) and certifies it again, all over one compact copy of
# the graph converted here (built beside the search's start), each on two
# threads: on a million vertices together 0.9 to 1.1 times the search's own
# start (compact copies, cover, certificate, tightening), as busy as the
# machine is; the search leaves 1.1 times its start to them.
FINISH_RESERVE = 1.1


def run_certified(neighbors: List[List[int]], k: int, options: Dict[str, Any], watch: Watch) -> MethodRun:
    """Run :func:`quorvel_tools.certified.certified_search` as a :class:`~quorvel_tools.methods.base.Runner`.

    Progress goes to ``watch.progress`` in this thread, as the search reports
    it; the search stops at ``watch.lower_bound`` when one is known.
    """
    certified = required_module("certified", "the certified search")
    arguments = certified_arguments(options)
    # Converted here once for the search and every certificate after it; on
    # a million vertices that takes about 0.2 s (two threads), which the search's
    # limit gives up.
    began = time.perf_counter()
    graph = _native.Graph(neighbors)
    if arguments["time_limit"] is not None:
        arguments["time_limit"] = max(0.0, arguments["time_limit"] - (time.perf_counter() - began))
    arguments["finish_reserve"] = FINISH_RESERVE
    if watch.lower_bound is not None:
        arguments["lower_bound"] = watch.lower_bound
    run = certified.certified_search(graph, k, callback=watch.search_callback(), **arguments)
    search = SearchResult(list(run.labels), None, run.weight, run.iterations, run.total_time, run.time_to_best)
    trajectory = [(float(seconds), int(weight)) for seconds, weight in run.trajectory]
    return MethodRun(search, run.iterations, trajectory, bool(run.interrupted), run.stop_reason, graph=graph)
