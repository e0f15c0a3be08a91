"""How soon a failing progress callback ends the module's search.

For each graph, runs ``solve(method="vns")`` with a progress callback that
raises after a few steps and prints the seconds from the raise to the
moment ``solve`` gave the exception back, once from the main thread (where
the search is interrupted at once) and once from another thread (where
nothing can interrupt it and the exception waits for the time limit, as
it did from every thread before).  The search's own options are solve's
defaults but the time limit.

Run from the repository root: python bench/bench_callback_stop.py
"""

import threading
import time
from typing import Any, Dict, List, Tuple

import networkx as nx

from quorvel_tools import solve

GRAPHS: Dict[str, Any] = {
    "geometric-60": "geometric-60",
    "grid-20x20": nx.grid_2d_graph(20, 20),
    "geometric-300": nx.random_geometric_graph(300, 0.1, seed=1),
}
CASES = (("geometric-60", 3), ("grid-20x20", 2), ("geometric-300", 2))
TIME_LIMIT = 5
AFTER = 3  # steps before the callback raises


def stop_delay(graph: str, k: int) -> float:
    """Seconds from the callback's raise to solve's return."""
    raised: List[float] = []

    def progress(status: object) -> None:
        if status.iterations >= AFTER:
            raised.append(time.monotonic())
            raise RuntimeError("stop")

    try:
        solve(GRAPHS[graph], k, method="vns", time_limit=TIME_LIMIT, progress=progress)
    except RuntimeError:
        return time.monotonic() - raised[0]
    raise AssertionError("the callback never raised")


def in_a_thread(graph: str, k: int) -> float:
    """:func:`stop_delay` run from a thread other than the main one."""
    found: List[float] = []
    worker = threading.Thread(target=lambda: found.append(stop_delay(graph, k)))
    worker.start()
    worker.join()
    return found[0]


def main() -> None:
    rows: List[Tuple[str, int, float, float]] = []
    for graph, k in CASES:
        rows.append((graph, k, stop_delay(graph, k), in_a_thread(graph, k)))
    print("seconds from the callback's raise to solve's return (time limit {} s)".format(TIME_LIMIT))
    print("{:<16}{:>3}{:>14}{:>16}".format("graph", "k", "main thread", "other thread"))
    for graph, k, main_thread, other in rows:
        print("{:<16}{:>3}{:>14.3f}{:>16.3f}".format(graph, k, main_thread, other))


if __name__ == "__main__":
    main()
