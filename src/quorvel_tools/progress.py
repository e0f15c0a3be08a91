"""The one progress report every search hands to its caller's callback."""

from typing import Callable, NamedTuple, Optional

__all__ = ["Progress", "ProgressCallback"]


class Progress(NamedTuple):
    """What a search reports while it runs (:func:`~quorvel_tools.solve.solve`'s ``progress`` callback).

    Attributes
    ----------
    seconds : float
        Since the search began.
    iterations : int
        Steps made so far (0 for a method that makes none of its own).
    weight : int or None
        Of the best labelling so far (None before the first).
    improved : bool
        True when this report brings a new best (or a new bound).
    lower_bound : int or None
        The best bound known, when there is one.
    certified : bool
        False for the module's search, whose labellings are checked on
        samples only.
    """

    seconds: float
    iterations: int
    weight: Optional[int]
    improved: bool
    lower_bound: Optional[int] = None
    certified: bool = True


#: Called with a :class:`Progress` while a search runs.
ProgressCallback = Callable[[Progress], object]
