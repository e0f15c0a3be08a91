"""The exact method as a method of :func:`~quorvel_tools.solve.solve`."""

from typing import Any, Dict, List

from quorvel_tools.installation import required_module
from quorvel_tools.methods.base import MethodRun, Watch
from quorvel_tools.result import SearchResult

__all__ = ["run_exact"]


def run_exact(neighbors: List[List[int]], k: int, options: Dict[str, Any], watch: Watch) -> MethodRun:
    """Run :func:`quorvel_tools.exact.exact` as a :class:`~quorvel_tools.methods.base.Runner`.

    Only ``time_limit`` applies, and nothing is reported while it runs (HiGHS
    gives nothing the status line could show); the result carries the bound
    the model proved and whether it proved optimality.
    """
    exact = required_module("exact", "the exact method")
    found = exact.exact(neighbors, k, time_limit=options["time_limit"])
    labels = list(found.labels)
    search = SearchResult(labels, None, sum(labels), 0, float(found.time), float(found.time))
    if found.interrupted:
        reason = "Ctrl-C"
    elif found.proven:
        reason = "proven optimal"
    else:
        reason = "time limit"
    return MethodRun(
        search, 0, [(float(found.time), sum(labels))], bool(found.interrupted), reason, found.lower_bound, found.proven
    )
