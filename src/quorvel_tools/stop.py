"""When the certified search stops: small rules, combined with ``|``.

Each rule is one limit (:class:`TimeLimit`, :class:`IterationLimit`,
:class:`Stall`, :class:`BoundReached`); ``a | b`` stops as soon as either
holds, and of two rules of one kind the tighter counts.  ``AnyOf()`` holds
none: the search then runs until Ctrl-C.

>>> rule = TimeLimit(10.0) | IterationLimit(500) | TimeLimit(4.0)
>>> rule.limits()["time_limit"], rule.limits()["iter_limit"]
(4.0, 500)
"""

from dataclasses import dataclass, fields
from typing import Any, Callable, ClassVar, Dict, Tuple

__all__ = ["AnyOf", "BoundReached", "IterationLimit", "Stall", "StopRule", "TimeLimit"]

# Each kind of limit by the name the search's options give it, with the way two limits of that
# kind combine: the earlier time, the fewer steps, the higher bound.
_COMBINE: Dict[str, Callable[[Any, Any], Any]] = {
    "time_limit": min,
    "iter_limit": min,
    "stall": min,
    "lower_bound": max,
}


class StopRule:
    """A rule that ends the search; ``|`` joins rules into an :class:`AnyOf`."""

    def rules(self) -> Tuple["StopRule", ...]:
        """The single rules this one is made of."""
        return (self,)

    def limit(self) -> Tuple[str, Any]:
        """The option this rule sets, and its value."""
        raise NotImplementedError

    def __or__(self, other: "StopRule") -> "AnyOf":
        return AnyOf(*self.rules(), *other.rules())

    def limits(self) -> Dict[str, Any]:
        """The limits as the search's options hold them, the tightest of each kind (None: no limit).

        Returns
        -------
        dict
            ``time_limit``, ``iter_limit``, ``stall`` and ``lower_bound``.
        """
        found: Dict[str, Any] = dict.fromkeys(_COMBINE)
        for rule in self.rules():
            name, value = rule.limit()
            found[name] = value if found[name] is None else _COMBINE[name](found[name], value)
        return found


@dataclass(frozen=True)
class _OneLimit(StopRule):
    """A rule of one value, which sets the search's option ``option``."""

    option: ClassVar[str]

    def limit(self) -> Tuple[str, Any]:
        return self.option, getattr(self, fields(self)[0].name)


@dataclass(frozen=True)
class TimeLimit(_OneLimit):
    """Stop after ``seconds`` of search."""

    option = "time_limit"
    seconds: float


@dataclass(frozen=True)
class IterationLimit(_OneLimit):
    """Stop after ``iterations`` improvement attempts (the same seed then gives the same labelling)."""

    option = "iter_limit"
    iterations: int


@dataclass(frozen=True)
class Stall(_OneLimit):
    """Stop when the best labelling has not improved for ``seconds``."""

    option = "stall"
    seconds: float


@dataclass(frozen=True)
class BoundReached(_OneLimit):
    """Stop on reaching ``weight``, a weight no labelling goes below."""

    option = "lower_bound"
    weight: int


class AnyOf(StopRule):
    """Stop as soon as any of ``rules`` holds; with none, never."""

    def __init__(self, *rules: StopRule):
        self._rules = tuple(part for rule in rules for part in rule.rules())

    def rules(self) -> Tuple[StopRule, ...]:
        return self._rules

    def __eq__(self, other: object) -> bool:
        return isinstance(other, StopRule) and self.limits() == other.limits()

    def __hash__(self) -> int:
        return hash(tuple(self.limits().items()))

    def __repr__(self) -> str:
        return " | ".join(map(repr, self._rules)) if self._rules else "AnyOf()"
