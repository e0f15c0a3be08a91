"""Rows the model lacks, found from the labellings HiGHS returns.

Each labelling HiGHS finds is checked with the exact certificate.  A lost
attack yields a violating set, whose row cuts the labelling off; guarding
that set's vertices (label 1, which changes no capacity) and asking again
yields further, disjoint ones.  Every bound HiGHS proves for a model with a
subset of the rows is a lower bound for the full problem.
"""

from typing import FrozenSet, List, Sequence

from quorvel_tools.certificate import certify

__all__ = ["SETS_PER_LABELLING", "violating_sets"]

# Violating sets taken from one labelling before it is given up on.
SETS_PER_LABELLING = 64


def violating_sets(neighbors: Sequence[Sequence[int]], labels: Sequence[int], k: int) -> List[FrozenSet[int]]:
    """Disjoint violating sets of ``labels`` (empty when it defends every attack of ``k`` vertices)."""
    # Raising an unguarded vertex to 1 changes no vertex's capacity, so the
    # sets found after guarding earlier ones still violate Hall's condition
    # for ``labels`` itself.
    guarded = list(labels)
    sets: List[FrozenSet[int]] = []
    while len(sets) < SETS_PER_LABELLING:
        certificate = certify(neighbors, guarded, k)
        if certificate.defended:
            break
        violating = certificate.violating_set
        if not violating:
            raise RuntimeError("the certificate lost an attack without naming a violating set")
        sets.append(frozenset(violating))
        for v in violating:
            guarded[v] = 1
    return sets
