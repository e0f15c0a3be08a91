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

from typing import List, NamedTuple

from quorvel_tools import _native
from quorvel_tools.graphs import GraphInput, LabelsInput, graph_and_labels

__all__ = ["Certificate", "certify", "repair", "tighten"]


class Certificate(NamedTuple):
    """The verdict of :func:`certify`.

    ``defended`` is True when every attack of ``k`` vertices is defended.
    Otherwise ``attack`` is one attack of ``k`` vertices (ascending) that the
    labelling cannot defend; it is empty when ``defended`` is True.
    ``sets_examined`` is the number of vertex sets the check had to look at,
    a measure of its work.  ``violating_set`` is the reason behind ``attack``:
    an inclusion-minimal set S of vertices with label 0 or less whose
    neighbours cannot send |S| units (ascending, at most ``k`` vertices, all
    within ``attack``); empty when ``defended`` is True.
    """

    defended: bool
    attack: List[int]
    sets_examined: int
    violating_set: List[int] = []


def certify(neighbors: GraphInput, labels: LabelsInput, k: int) -> Certificate:
    """Decide whether ``labels`` defends every attack on ``k`` distinct vertices.

    The answer is exact: it does not sample attacks, and it costs far less than
    checking each of the C(n, k) attacks.  When the labelling loses some attack,
    the certificate names one such attack, so it can be checked independently
    (for example with ``quorvel.is_attack_defended`` in exact mode).

    With ``k <= 0`` or ``k`` larger than the number of vertices there is no
    attack to lose and the labelling counts as defended.  Negative labels count
    as 0.

    Raises ``ValueError`` when ``labels`` does not have one entry per vertex and
    ``IndexError`` when an adjacency list names a vertex that does not exist.

    >>> path = [[1], [0, 2], [1]]
    >>> certify(path, [0, 3, 0], 2)
    Certificate(defended=True, attack=[], sets_examined=2, violating_set=[])
    >>> certify(path, [0, 2, 0], 2).attack
    [0, 2]
    """
    neighbors, _, labels = graph_and_labels(neighbors, labels)
    defended, attack, violating_set, examined = _native.certify(neighbors, labels, k)
    return Certificate(defended, attack, examined, violating_set)


def repair(neighbors: GraphInput, labels: LabelsInput, k: int) -> List[int]:
    """Return a labelling that defends every attack on ``k`` vertices.

    The result is ``labels`` with units added (no label is ever lowered): as
    long as some group of vertices lacks defenders, the missing units go to a
    neighbour of that group, chosen so that each unit spent also helps as many
    other poorly defended vertices as possible.  The
    result is always defended, though not necessarily as light as possible;
    :func:`tighten` takes superfluous units away again.  The same input always
    gives the same result.

    Raises the same errors as :func:`certify`.
    """
    neighbors, _, labels = graph_and_labels(neighbors, labels)
    return _native.repair(neighbors, labels, k)


def tighten(neighbors: GraphInput, labels: LabelsInput, k: int) -> List[int]:
    """Return a lighter labelling that still defends every attack on ``k`` vertices.

    Units are removed one at a time, vertices with the largest labels first
    (then by index), each vertex as far down as the labelling stays defended.
    No label is ever raised, and at the end no single unit can be removed
    without losing some attack.  The same input always gives the same result.

    Raises ``ValueError`` when ``labels`` does not defend every attack to begin
    with (:func:`repair` it first), and otherwise the same errors as
    :func:`certify`.
    """
    neighbors, _, labels = graph_and_labels(neighbors, labels)
    return _native.tighten(neighbors, labels, k)

