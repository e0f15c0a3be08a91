"""Pausing Python's cyclic garbage collector around work on large graphs."""

import contextlib
import gc
from typing import Iterator

__all__ = ["collector_paused"]


@contextlib.contextmanager
def collector_paused() -> Iterator[None]:
    """Pause the cyclic collector for the block, then restore its state.

    A million adjacency lists, new or held, make every collection walk all
    of them, and the allocations of the work around them set collections off
    again and again (on a million vertices, seconds of a thirty-second
    solve).  Lists of ints hold no cycles: reference counting still frees
    everything they are.
    """
    collecting = gc.isenabled()
    gc.disable()
    try:
        yield
    finally:
        if collecting:
            gc.enable()
