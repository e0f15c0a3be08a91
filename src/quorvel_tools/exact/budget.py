"""The exact solver's time: the deadline, what each stage is estimated to cost, the starting search's share.

Every stage that cannot answer an interrupt on its own (building the model in
Python, a HiGHS stage that does not poll) starts only when its estimated cost
fits the time left; otherwise the bound so far is the answer.  The costs are
rough figures on one core, measured by bench/bench_exact.py and
bench/bench_bound.py.
"""

import math
import time
from typing import Callable, Optional

from quorvel_tools._constants import EXACT_SEARCH_SHARE

__all__ = [
    "BUILD_SECONDS_PER_ITEM",
    "Budget",
    "CONVERT_SECONDS_PER_ENTRY",
    "OutOfTime",
    "PACKING_GRACE",
    "ROUND_COST",
    "ROW_SECONDS",
    "SEARCH_SHARE",
    "SEARCH_STEPS_PER_VERTEX",
    "Stopped",
    "TRIPLE_SECONDS",
]

# The share of the time limit the certified search may take to find the
# model's starting labelling, and its steps per vertex when the limit does
# not cut it.
SEARCH_SHARE = EXACT_SEARCH_SHARE
SEARCH_STEPS_PER_VERTEX = 1000
# Turning a Python list entry into a native one.
CONVERT_SECONDS_PER_ENTRY = 6e-8
# Building the model, per vertex and list entry.
BUILD_SECONDS_PER_ITEM = 5e-6
# Listing and ordering one triple of the starting family; writing one set's row.
TRIPLE_SECONDS = 3e-6
ROW_SECONDS = 1.1e-5
# The packing bound's least time: on small graphs it always finishes.
PACKING_GRACE = 0.5
# What a branching round may cost before it answers an interrupt, as a
# multiple of the relaxation's time by interior point (HiGHS re-solves the
# relaxation by the dual simplex and runs its cuts before polling).
ROUND_COST = 40.0


class OutOfTime(Exception):
    """The time limit passed, or a stage would outlast it."""


class Stopped(Exception):
    """The caller asked to stop (its ``should_stop`` answered True)."""


class Budget:
    """A deadline on the monotonic clock, and the checks the model's stages make against it.

    Parameters
    ----------
    seconds : float or None
        Seconds from now (None: no limit).
    should_stop : callable, optional
        Asked at every check; True ends the work with :class:`Stopped`.
    """

    def __init__(self, seconds: Optional[float], should_stop: Optional[Callable[[], bool]] = None) -> None:
        self.clock = time.monotonic()
        self.deadline = math.inf if seconds is None or not math.isfinite(seconds) else self.clock + seconds
        self.should_stop = should_stop

    def left(self) -> float:
        """Seconds until the deadline (inf without one)."""
        return self.deadline - time.monotonic()

    def expired(self) -> bool:
        return time.monotonic() >= self.deadline

    def check_time(self) -> None:
        """Raise :class:`OutOfTime` past the deadline, :class:`Stopped` when asked to stop."""
        if self.should_stop is not None and self.should_stop():
            raise Stopped
        if self.expired():
            raise OutOfTime

    def check_fits(self, seconds: float) -> None:
        """Raise :class:`OutOfTime` when a stage of ``seconds`` cannot end before the deadline."""
        self.check_time()
        if time.monotonic() + seconds >= self.deadline:
            raise OutOfTime

    def packing_seconds(self, entries: int) -> float:
        """The packing bound's share: what is left, less turning ``entries`` list entries into native ones.

        A small graph always gets its whole packing bound (the bound of a
        time-limited call is never below it); a large one stops at its best
        pass when the time is up.
        """
        left = self.left() - CONVERT_SECONDS_PER_ENTRY * entries
        return max(left, PACKING_GRACE) if math.isfinite(left) else math.inf

    def model_fits(self, n: int, entries: int) -> None:
        """Raise :class:`OutOfTime` when building the model (Python over every vertex and entry) cannot fit."""
        self.check_fits(BUILD_SECONDS_PER_ITEM * (n + entries))
