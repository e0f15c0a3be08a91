"""A lower bound on the lightest defending labelling in near-linear time.

Why the bound holds.  Let f be a labelling that defends every attack on k
vertices, S a set of at most k vertices and d_S(u) the number of vertices of S
other than u whose lists name u.  Some attack holds S; the unguarded part Z
of S gets its units by Hall's condition, so
|Z| <= sum_u min(f(u) - 1, d_Z(u)), where the minimum is read as 0 when
f(u) = 0.  Adding the guarded vertices of S gives

    |S| <= sum_u c_S(u, f(u)),   c_S(u, f) = sum_{i=1}^{f} a_i(S, u),

with a_1(S, u) = [u in S] and a_i(S, u) = [d_S(u) >= i - 1] for i >= 2.
Take weights y_S >= 0 on any family of such sets and
A_i(u) = sum_S y_S a_i(S, u).  Summing the inequalities,

    sum_S y_S |S| <= sum_u sum_{i=1}^{f(u)} A_i(u) <= t * sum_u f(u),

where t = max over u and m >= 1 of (A_1(u) + ... + A_m(u)) / m.  So the
weight of f is at least sum_S y_S |S| / t, for every choice of y; its
ceiling, as weights are whole numbers.  (These are the dual solutions of the
relaxation of :mod:`quorvel_tools.exact`'s model, the chains x(u, j+1) <=
x(u, j) included.)

How y is chosen.  The family holds every vertex on its own and, for k >= 2,
the sets of up to k vertices listed by one common defender.  Starting from
y = 1, each pass multiplies y_S by 1 / max t(u) over the vertices u its
inequality touches (S and the defenders of S), t(u) being the largest prefix
mean at u alone.  A vertex's prefix sums only hold terms of sets touching
it, so after a pass every t(u) <= 1, and each later pass can only raise y:
the passes climb to a maximal packing.  Each pass is a few sweeps over the
family, whose size is linear in the number of list entries for bounded
degrees and capped per defender otherwise.  Every pass's value is itself a
valid bound, so a call with a time limit stops adding sets and passes when
it runs out and keeps the best value reached; one pass over the single
vertices alone comes first and is kept as a floor, so that more time never
gives less (the first passes over a larger family can come out lower).  The
passes run natively (quorvel_tools._native.packing_bound), without the GIL.
"""

from typing import Optional, Sequence

from quorvel_tools import _native

__all__ = ["packing_bound"]


def packing_bound(neighbors: Sequence[Sequence[int]], k: int, time_limit: Optional[float] = None) -> int:
    """A lower bound on the weight of every labelling defending all attacks on ``k`` vertices.

    Parameters
    ----------
    neighbors : sequence of sequences of int
        ``neighbors[v]`` lists the vertices that may send a unit to ``v``
        (repeats and ``v`` itself are ignored).
    k : int
        The attack size, ``1 <= k <= len(neighbors)`` (checked by the caller).
    time_limit : float, optional
        Seconds after which no further set or pass is taken; the best pass
        so far gives the bound (one pass always runs, and a longer limit
        never gives less).  None: every pass.

    Returns
    -------
    int
        ``ceil(sum_S y_S |S| / t)`` for the packing the passes reach (see
        the module's docstring for why it never exceeds the optimum); at
        least 1, or 0 for a graph without vertices.

    Raises
    ------
    IndexError
        If an entry names no vertex.
    ValueError
        If ``k`` is below 1 or ``time_limit`` is negative.
    KeyboardInterrupt
        On Ctrl-C, within a fraction of a second.

    Examples
    --------
    >>> packing_bound([[1], [0, 2], [1]], 1)
    2
    """
    return _native.packing_bound(neighbors, k, time_limit)
