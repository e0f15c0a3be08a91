"""Whole numbers as users hand them over: ints, numpy integers, floats with whole values."""

import math
import numbers
from typing import Any, List, Optional, Sequence

from quorvel_tools._constants import INT32

__all__ = ["LABEL_RANGE", "judged_labels", "whole_number"]

#: The labels the native functions hold (a C++ ``int``); a negative label counts as 0.
LABEL_RANGE = (-INT32 - 1, INT32)


def whole_number(value: Any, name: str, low: Optional[int] = None, high: Optional[int] = None) -> int:
    """``value`` as an ``int``, refused in words naming ``name`` when it is no whole number or out of range.

    Parameters
    ----------
    value : object
        An ``int``, a numpy integer, or a float (numpy's too) with a whole value.
    name : str
        The argument as messages name it (``"k"``, ``"labels[3]"``).
    low, high : int, optional
        The range ``value`` must lie in, both ends included.

    Returns
    -------
    int

    Raises
    ------
    TypeError
        For a bool, a fraction, a string or anything else that is not a whole number.
    ValueError
        For a whole number outside ``low .. high``.
    """
    number = _as_int(value)
    if number is None:
        raise TypeError("{} must be a whole number, not {!r}".format(name, value))
    if (low is not None and number < low) or (high is not None and number > high):
        raise ValueError(
            "{} is {}, out of range: it must be from {:,} to {:,}".format(
                name, number, low if low is not None else -math.inf, high if high is not None else math.inf
            )
        )
    return number


def _as_int(value: Any) -> Optional[int]:
    if isinstance(value, bool) or type(value).__name__ in ("bool_", "bool"):  # numpy's bool too
        return None
    if isinstance(value, numbers.Integral):
        return int(value)
    if isinstance(value, numbers.Real) and not isinstance(value, numbers.Rational):
        number = float(value)
        if math.isfinite(number) and number.is_integer():
            return int(number)
    return None


def judged_labels(labels: Sequence[Any], name: str = "labels") -> List[int]:
    """A positional labelling as plain ints, each judged by :func:`whole_number` in the label range.

    Parameters
    ----------
    labels : sequence
        One label per vertex.
    name : str
        The argument as messages name it; an entry is ``name[i]``.

    Returns
    -------
    list of int

    Raises
    ------
    TypeError
        For something that is not a sequence, or an entry that is not a whole number.
    ValueError
        For a label outside the range a native label holds.
    """
    if isinstance(labels, (str, bytes)) or not isinstance(labels, Sequence) and not hasattr(labels, "__array__"):
        raise TypeError(
            "{} must be a sequence of whole numbers or a mapping from vertex to label, not {}".format(
                name, type(labels).__name__
            )
        )
    low, high = LABEL_RANGE
    return [whole_number(label, "{}[{}]".format(name, i), low, high) for i, label in enumerate(labels)]
