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

from typing import Any, Callable, Dict, List, Mapping, Optional, Sequence, Tuple, Union, overload

from quorvel_tools import _native
from quorvel_tools._native import Certificate
from quorvel_tools._numbers import judged_labels
from quorvel_tools.graphs import GraphInput, LabelsInput, check_attack_size, graph_and_labels, to_adjacency_lists

__all__ = ["Certificate", "Labelling", "NamedCertificate", "certify", "repair", "tighten"]

#: A labelling as :func:`repair` and :func:`tighten` return it: a list by position, or a dict by vertex name.
Labelling = Union[List[int], Dict[Any, int]]


def certify(neighbors: GraphInput, labels: LabelsInput, k: int, *, directed: bool = False) -> Certificate:
    """Decide whether ``labels`` defends every attack on ``k`` distinct vertices.

    The answer is exact: it does not sample attacks, and it costs far less
    than checking each of the C(n, k) attacks.  When the labelling loses some
    attack, the certificate names one such attack, so it can be checked
    independently (for example with ``quorvel.is_attack_defended`` in exact
    mode).  Negative labels count as 0.

    Parameters
    ----------
    neighbors : GraphInput
        Adjacency lists, one per vertex, or any other graph
        :func:`~quorvel_tools.solve` accepts.
    labels : sequence of int or mapping
        One label per vertex in vertex order, or a mapping from vertex name
        to label (needed when the vertices are named by numbers other than 0
        .. n-1 in order).  Numpy integers and floats with whole values count
        as whole numbers.
    k : int
        The number of vertices attacked at once, from 1 to the number of
        vertices.
    directed : bool, optional
        Take a directed graph (a matrix, a networkx graph or a file) with its
        arcs, as :func:`~quorvel_tools.graphs.to_adjacency_lists` does;
        refused without it.

    Returns
    -------
    Certificate
        ``defended``; when False, ``attack`` (an undefended attack of ``k``
        vertices, ascending) and ``violating_set`` (a set of vertices with
        label 0 or less whose neighbours cannot send as many units, no single
        member of which can be dropped, within ``attack``), both empty otherwise; ``sets_examined``,
        a measure of the check's work.  On a graph whose vertices have names
        (a networkx graph, a file) it is a :class:`NamedCertificate`: the
        attack and the violating set name the vertices, in vertex order.

    Raises
    ------
    ValueError
        Unless ``1 <= k <= n``, when ``labels`` does not have one entry per
        vertex or holds a label out of range, or for a list of labels on a
        graph whose vertices are numbered otherwise.
    TypeError
        For a label or ``k`` that is not a whole number.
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
    certificate, nodes = _call(_native.certify, neighbors, labels, k, directed)
    return certificate if nodes is None else NamedCertificate.of(certificate, nodes)


@overload
def repair(neighbors: GraphInput, labels: Mapping[Any, int], k: int, *, directed: bool = ...) -> Dict[Any, int]: ...
@overload
def repair(neighbors: GraphInput, labels: Sequence[int], k: int, *, directed: bool = ...) -> List[int]: ...
def repair(neighbors: GraphInput, labels: LabelsInput, k: int, *, directed: bool = False) -> Labelling:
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
    neighbors, labels, k, directed
        As :func:`certify`.

    Returns
    -------
    list of int or dict
        The repaired labelling: a dict from vertex name to label when
        ``labels`` was a mapping, else a list in vertex order.

    Raises
    ------
    ValueError, IndexError
        As :func:`certify`.
    """
    fixed, nodes = _call(_native.repair, neighbors, labels, k, directed)
    return _as_given(fixed, labels, nodes)


@overload
def tighten(neighbors: GraphInput, labels: Mapping[Any, int], k: int, *, directed: bool = ...) -> Dict[Any, int]: ...
@overload
def tighten(neighbors: GraphInput, labels: Sequence[int], k: int, *, directed: bool = ...) -> List[int]: ...
def tighten(neighbors: GraphInput, labels: LabelsInput, k: int, *, directed: bool = False) -> Labelling:
    """Return a lighter labelling that still defends every attack on ``k`` vertices.

    Units are removed while the labelling stays defended; no label is ever
    raised, and at the end no single unit can be removed without losing some
    attack.  The same input always gives the same result.

    Parameters
    ----------
    neighbors, labels, k, directed
        As :func:`certify`; ``labels`` must defend every attack of ``k``
        vertices.

    Returns
    -------
    list of int or dict
        The tightened labelling: a dict from vertex name to label when
        ``labels`` was a mapping, else a list in vertex order.

    Raises
    ------
    ValueError
        When ``labels`` does not defend every attack to begin with
        (:func:`repair` it first), and as :func:`certify`.
    IndexError
        As :func:`certify`.
    """
    fixed, nodes = _call(_native.tighten, neighbors, labels, k, directed)
    return _as_given(fixed, labels, nodes)


class NamedCertificate(Certificate):
    """A :class:`Certificate` of a graph whose vertices have names: the attack and violating set by name.

    ``attack`` and ``violating_set`` hold vertex names (in vertex order);
    :attr:`positions` is the same certificate by vertex number, as the
    native functions and :mod:`quorvel` take it.  It compares equal to
    another certificate only when the names agree too.
    """

    def __init__(self, positions: Certificate, attack: Sequence[Any], violating_set: Sequence[Any]):
        super().__init__(positions.defended, positions.attack, positions.sets_examined, positions.violating_set)
        self._attack = list(attack)
        self._violating_set = list(violating_set)

    @classmethod
    def of(cls, positions: Certificate, nodes: Sequence[Any]) -> "NamedCertificate":
        """``positions`` with each vertex number replaced by ``nodes[v]``."""
        return cls(positions, [nodes[v] for v in positions.attack], [nodes[v] for v in positions.violating_set])

    @property
    def attack(self) -> List[Any]:
        """An undefended attack of ``k`` vertices, by name; empty when defended."""
        return list(self._attack)

    @property
    def violating_set(self) -> List[Any]:
        """A violating set within :attr:`attack`, by name; empty when defended."""
        return list(self._violating_set)

    @property
    def positions(self) -> Certificate:
        """The certificate by vertex number."""
        return Certificate(
            self.defended, _POSITIONAL_ATTACK.__get__(self), self.sets_examined, _POSITIONAL_VIOLATING_SET.__get__(self)
        )

    def __eq__(self, other: object) -> bool:
        if isinstance(other, NamedCertificate):
            return self.positions == other.positions and (self._attack, self._violating_set) == (
                other._attack,
                other._violating_set,
            )
        return False

    def __ne__(self, other: object) -> bool:
        return not self == other

    __hash__ = None  # type: ignore[assignment]

    def __repr__(self) -> str:
        return "NamedCertificate(defended={}, attack={!r}, sets_examined={}, violating_set={!r})".format(
            self.defended, self._attack, self.sets_examined, self._violating_set
        )

    def __reduce__(self) -> Any:
        return (NamedCertificate, (self.positions, self._attack, self._violating_set))


_POSITIONAL_ATTACK = Certificate.attack
_POSITIONAL_VIOLATING_SET = Certificate.violating_set


def _call(
    function: Callable[[Any, List[int], int], Any], graph: GraphInput, labels: LabelsInput, k: Any, directed: bool
) -> Tuple[Any, Optional[List[Any]]]:
    """``function(lists, labels, k)`` on the graph's lists and the labels by position, with the vertex names.

    Lists and labels go to the native call as given (it judges them in one
    pass); only when it refuses their types are they judged here, so that
    the refusal names the entry, and whole floats are taken.
    """
    lists, nodes, numbers = graph_and_labels(graph, labels, directed=directed)
    k = check_attack_size(k, len(lists))
    try:
        return function(lists, numbers, k), nodes
    except TypeError:
        judged = judged_labels(numbers)
        if not isinstance(lists, _native.Graph):
            lists = to_adjacency_lists(lists)[0]
        return function(lists, judged, k), nodes


def _as_given(labels: List[int], given: LabelsInput, nodes: Optional[List[Any]]) -> Labelling:
    if not isinstance(given, Mapping):
        return labels
    return dict(zip(nodes if nodes is not None else range(len(labels)), labels))
