"""Exact answers about whole families of attacks, and labellings fixed to match.

The search only ever checks samples of the attacks, so a labelling it returns
may still leave some attack undefended.  The functions here look at *every*
attack of ``k`` vertices at once, without listing them:

* :func:`certify` tells whether a labelling defends them all and, if not,
  shows one attack it loses;
* :func:`repair` adds units to a labelling until it defends them all;
* :func:`tighten` removes units from such a labelling for as long as it keeps
  defending them all.

A graph is given as adjacency lists (``neighbors[v]`` holds the vertices that
can send a unit to ``v``) or as anything else :func:`~quorvel_tools.solve`
accepts (a networkx graph, a graph file), a labelling as one integer per
vertex or as a mapping from vertex name to label.  A vertex
with label 0 (or less) needs one unit from a vertex on its own list when it is
attacked; a vertex with label ``f`` can send at most ``f - 1`` units.
"""

from typing import List, Sequence, Tuple

from quorvel_tools import _native
from quorvel_tools._native import Certificate
from quorvel_tools.graphs import GraphInput, LabelsInput, check_attack_size, graph_and_labels

__all__ = ["Certificate", "certify", "repair", "tighten"]


def certify(neighbors: GraphInput, labels: LabelsInput, k: int) -> Certificate:
    """Decide whether ``labels`` defends every attack on ``k`` distinct vertices.

    The answer is exact: it does not sample attacks, and it costs far less
    than checking each of the C(n, k) attacks.  When the labelling loses some
    attack, the certificate names one such attack, so it can be checked
    independently (for example with ``quorvel.is_attack_defended`` in exact
    mode).  Negative labels count as 0.

    Parameters
    ----------
    neighbors : sequence of sequences of int
        Adjacency lists, one per vertex.
    labels : sequence of int
        One label per vertex.
    k : int
        The number of vertices attacked at once, from 1 to the number of
        vertices.

    Returns
    -------
    Certificate
        ``defended``; when False, ``attack`` (an undefended attack of ``k``
        vertices, ascending) and ``violating_set`` (a set of vertices with
        label 0 or less whose neighbours cannot send as many units, no single
        member of which can be dropped, within ``attack``), both empty otherwise; ``sets_examined``,
        a measure of the check's work.

    Raises
    ------
    ValueError
        Unless ``1 <= k <= n``, or when ``labels`` does not have one entry
        per vertex.
    IndexError
        When an adjacency list names a vertex that does not exist.

    Examples
    --------
    >>> path = [[1], [0, 2], [1]]
    >>> certify(path, [0, 3, 0], 2)
    Certificate(defended=True, attack=[], sets_examined=2, violating_set=[])
    >>> certify(path, [0, 2, 0], 2).attack
    [0, 2]
    """
    lists, labels = _inputs(neighbors, labels, k)
    return _native.certify(lists, labels, k)


def repair(neighbors: GraphInput, labels: LabelsInput, k: int) -> List[int]:
    """Return a labelling that defends every attack on ``k`` vertices.

    The result is ``labels`` with units added (no label is ever lowered): as
    long as some group of vertices lacks defenders, the missing units go to a
    neighbour of that group, chosen so that each unit spent also helps as
    many other poorly defended vertices as possible.  The result is always
    defended, though not necessarily as light as possible; :func:`tighten`
    takes superfluous units away again.  The same input always gives the same
    result.

    Parameters
    ----------
    neighbors, labels, k
        As :func:`certify`.

    Returns
    -------
    list of int
        The repaired labelling.

    Raises
    ------
    ValueError, IndexError
        As :func:`certify`.
    """
    lists, labels = _inputs(neighbors, labels, k)
    return _native.repair(lists, labels, k)


def tighten(neighbors: GraphInput, labels: LabelsInput, k: int) -> List[int]:
    """Return a lighter labelling that still defends every attack on ``k`` vertices.

    Units are removed while the labelling stays defended; no label is ever
    raised, and at the end no single unit can be removed without losing some
    attack.  The same input always gives the same result.

    Parameters
    ----------
    neighbors, labels, k
        As :func:`certify`; ``labels`` must defend every attack of ``k``
        vertices.

    Returns
    -------
    list of int
        The tightened labelling.

    Raises
    ------
    ValueError
        When ``labels`` does not defend every attack to begin with
        (:func:`repair` it first), and as :func:`certify`.
    IndexError
        As :func:`certify`.
    """
    lists, labels = _inputs(neighbors, labels, k)
    return _native.tighten(lists, labels, k)


def _inputs(graph: GraphInput, labels: LabelsInput, k: int) -> Tuple[Sequence[Sequence[int]], Sequence[int]]:
    lists, _, numbers = graph_and_labels(graph, labels)
    # A k that is no int at all is the binding's to refuse, as a TypeError.
    if isinstance(k, int):
        check_attack_size(k, len(lists))
    return lists, numbers
