"""The module's own check of a labelling, on an evenly spaced sample of the attacks.

:func:`sampled_check` runs ``quorvel``'s lazy check over every
``step``-th attack of ``k`` vertices in the module's order, a second opinion
beside the exact :func:`~quorvel_tools.certificate.certify`.
"""

import contextlib
import io
import time
from typing import Any, Dict, List, NamedTuple, Optional, Sequence

import quorvel

__all__ = ["SampledCheck", "sampled_check"]

# The module's check compares each attack's shortfall with this cutoff; the
# largest value keeps every comparison exact.
_EXACT_CUTOFF = 2**32 - 1


class SampledCheck(NamedTuple):
    """What :func:`sampled_check` found.

    Attributes
    ----------
    budget : int
        How many attacks were asked to be examined at least.
    attacks : int
        How many attacks of ``k`` vertices there are.
    checked : int or None
        How many attacks were examined; None when an undefended one ended
        the check early.
    defended : bool
        Whether every examined attack is defended.
    attack : list of int or None
        The undefended attack found, None when there is none.
    time : float
        Seconds the check took.
    """

    budget: int
    attacks: int
    checked: Optional[int]
    defended: bool
    attack: Optional[List[int]]
    time: float

    def to_dict(self) -> Dict[str, Any]:
        """The check as the JSON documents of the command line write it.

        Returns
        -------
        dict
            ``method`` (always ``"sampled"``) followed by the fields.
        """
        return dict(method="sampled", **self._asdict())


def sampled_check(neighbors: Sequence[Sequence[int]], labels: Sequence[int], k: int, budget: int) -> SampledCheck:
    """Check ``labels`` against an evenly spaced sample of all attacks on ``k`` vertices.

    Every ``max(C(n, k) // budget, 1)``-th attack is examined, so at least
    ``budget`` of them (all when there are no more), until one is found
    undefended.  The module's printed lines are swallowed.

    Parameters
    ----------
    neighbors, labels, k
        As :func:`~quorvel_tools.certificate.certify`.
    budget : int
        How many attacks to examine at least; 1 or more.

    Returns
    -------
    SampledCheck
        The verdict, the first undefended attack met and the counts.

    Raises
    ------
    MemoryError
        When the module cannot list all the attacks; the message says how
        many there are.
    """
    total = quorvel.calc_num_combinations(len(neighbors), k)
    started = time.perf_counter()
    try:
        with contextlib.redirect_stdout(io.StringIO()):
            found, attack = quorvel.binary_solution_quasi_infeasibility_roulette_lazy_combinations(
                list(labels), [list(row) for row in neighbors], k, budget, 1, _EXACT_CUTOFF
            )
    except MemoryError:
        raise MemoryError("not enough memory to list all {:,} attacks".format(total)) from None
    elapsed = time.perf_counter() - started
    step = max(total // budget, 1)
    return SampledCheck(
        budget=budget,
        attacks=total,
        checked=None if found else -(-total // step),
        defended=not found,
        attack=list(attack) if found else None,
        time=elapsed,
    )
