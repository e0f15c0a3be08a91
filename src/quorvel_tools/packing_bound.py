"""A lower bound on the lightest defending labelling in near-linear time.

Let f be a labelling that defends every attack on k vertices.  Capping each
label at F(u) = 1 + min(k, d(u)), d(u) being the number of other vertices
whose lists name u, keeps f defending (u never sends more units than that in
one attack) and lowers its weight, so it suffices to bound capped labellings.
Two bounds are taken, each valid on its own, and the larger is returned.

Sets sharing a defender.  Let S be a set of at most k vertices and d_S(u)
the number of vertices of S other than u whose lists name u.  Some attack
holds S; the unguarded part Z of S gets its units by Hall's condition, so
|Z| <= sum_u min(f(u) - 1, d_Z(u)), where the minimum is read as 0 when
f(u) = 0.  Adding the guarded vertices of S gives

    |S| <= sum_u c_S(u, f(u)),   c_S(u, f) = sum_{i=1}^{f} a_i(S, u),

with a_1(S, u) = [u in S] and a_i(S, u) = [d_S(u) >= i - 1] for i >= 2.
Take weights y_S >= 0 on any family of such sets and
A_i(u) = sum_S y_S a_i(S, u).  Summing the inequalities,

    sum_S y_S |S| <= sum_u sum_{i=1}^{f(u)} A_i(u) <= t * sum_u f(u),

where t = max over u and m >= 1 of (A_1(u) + ... + A_m(u)) / m.  So the
weight of f is at least sum_S y_S |S| / t, for every choice of y; its
ceiling, as weights are whole numbers.  The family holds every vertex on its
own and, for k >= 2, windows of up to k vertices listed by one common
defender.  Starting from y = 1, each pass multiplies y_S by 1 / max t(u)
over the vertices u its inequality touches (S and the defenders of S), t(u)
being the largest prefix mean at u alone; after a pass every t(u) <= 1, and
the passes climb to a maximal packing.

Single vertices and ownership.  For k >= 2 a second inequality per vertex
holds.  Call v owned by u when f(v) = 0, u is the only vertex of v's list
with f(u) >= 2, and 2 <= f(u) < F(u).  Then for every v

    [f(v) >= 1] + 1/2 sum_{u in N(v)} ([f(u) >= 2] + [f(u) = F(u)])
                + 1/2 [v is owned] >= 1,                                 (O)

N(v) being v's list: if f(v) = 0 some u in N(v) has f(u) >= 2 (the attack
on v must be defended); two such give 1/2 + 1/2, and a single one, u, gives
1/2 and either f(u) = F(u) or v is owned by u.  Moreover u owns at most
f(u) - 1 vertices: with j = f(u) <= min(k, d(u)), j vertices owned by u lie
in one attack, where each of them can get its unit only from u, which sends
at most j - 1.  The attack on v alone gives the single inequality
[f(v) >= 1] + sum_{u in N(v)} [f(u) >= 2] >= 1.  Take weights a_v >= 0 on
the single inequalities and b_v >= 0 on (O), and for each u any e_u >= 0
and c(v, u) = max(0, b_v / 2 - e_u).  Each owned v has b_v / 2 <=
c(v, u) + e_u for its owner u, and u owns at most f(u) - 1 vertices, only
when 2 <= f(u) < F(u); summing the inequalities therefore gives

    sum_v (a_v + b_v) <= sum_u g_u(f(u)),

with g_u(0) = 0, g_u(1) = p, g_u(m) = p + D + B/2 + C + (m - 1) e_u for
2 <= m < F(u) and g_u(F(u)) = p + D + B, where p = a_u + b_u, and D, B and
C sum a_v, b_v and c(v, u) over the v that list u.  So, as above, the
weight of f is at least sum_v (a_v + b_v) / t with t = max over u and
1 <= m <= F(u) of g_u(m) / m.  With e_u the second largest b_v / 2 over
the v listing u (0 below two), C + e_u is the largest, and for
2 <= m < F(u) the ratio is largest at m = 2 or m = F(u) - 1, g_u being
linear there: four values per vertex.  Any t > 0 gives a bound, not only
the largest ratio: g_u(f) <= t f + max_m (g_u(m) - t m)^+, so the weight
of f is at least (sum_v (a_v + b_v) - sum_u max_m (g_u(m) - t m)^+) / t,
the most loaded vertices being let off their excess (the dual of x(u, 1)
<= 1); the numerator is concave in t, and a golden-section search takes
the best t now and then.  (Both bounds are dual solutions of
the relaxation of :mod:`quorvel_tools.exact`'s model, the chains
x(u, j+1) <= x(u, j) included, with the ownership rows for the second.)

How a and b are chosen: an ascent of rounds, each a few sweeps over the
lists.  A soft maximum of every vertex's values g_u(m) / m (scaled to a
largest value of 1) prices each weight by how much it loads the vertices
near the maximum; weights priced below the mean grow and those above it
shrink, by multiplicative steps.  The sharpness grows and the step shrinks
geometrically over the rounds planned, which are as many as the time limit
holds (at most 2,000), or without a limit as many as a fixed budget of
sweeps over the list entries allows (2,000 on graphs of up to about 200,000
entries, at least 100).  Every round's weights give a valid bound and the
best is kept; the sweeps run on up to eight threads, in chunks of fixed
size whose sums are added in order, so the value does not depend on the
threads.  The passes come first, then the ascent in the time left; one
pass over the single vertices and one round of the ascent
always run, so that more time never gives less than none.  Everything runs
natively (quorvel_tools._native.packing_bound), without the GIL.
"""

from typing import Optional, Sequence

from quorvel_tools import _native

__all__ = ["packing_bound"]


def packing_bound(
    neighbors: Sequence[Sequence[int]],
    k: int,
    time_limit: Optional[float] = None,
    *,
    rounds: Optional[int] = None,
    threads: Optional[int] = None,
) -> int:
    """A lower bound on the weight of every labelling defending all attacks on ``k`` vertices.

    Parameters
    ----------
    neighbors : sequence of sequences of int
        ``neighbors[v]`` lists the vertices that may send a unit to ``v``
        (repeats and ``v`` itself are ignored).
    k : int
        The attack size, ``1 <= k <= len(neighbors)`` (checked by the caller).
    time_limit : float, optional
        Seconds after which no further set, pass or round is taken; the
        best so far gives the bound (one pass and one round always run, so
        a limit never gives less than a limit of 0).  None: every pass, and
        the rounds of a fixed budget of work.
    rounds : int, optional
        The most rounds of the ascent on the single and ownership
        inequalities, instead of 2,000 or the budget's (the time limit may
        end them sooner); 0 for the passes over the sets sharing a
        defender alone.
    threads : int, optional
        Threads for the ascent (default: the hardware's, at most 8); the
        value does not depend on it.

    Returns
    -------
    int
        The ceiling of the larger of the two bounds reached (see the
        module's docstring for why neither exceeds the optimum); at least
        1, or 0 for a graph without vertices.

    Raises
    ------
    IndexError
        If an entry names no vertex.
    ValueError
        If ``k`` is below 1, ``time_limit`` or ``rounds`` is negative or
        ``threads`` is below 1.
    KeyboardInterrupt
        On Ctrl-C, within a fraction of a second.

    Examples
    --------
    >>> packing_bound([[1], [0, 2], [1]], 1)
    2
    """
    return _native.packing_bound(neighbors, k, time_limit, rounds=rounds, threads=threads)
