"""What every graph format shares: the format names, the error and warning, the read graph."""

import os
from typing import Any, Dict, List, NamedTuple, Optional, Union

__all__ = [
    "DESCRIPTIONS",
    "EXTENSIONS",
    "FORMATS",
    "MAX_VERTICES",
    "Graph",
    "GraphFormatError",
    "NamedGraph",
    "Node",
    "PathLike",
    "VertexGapWarning",
    "format_for_path",
]

Graph = List[List[int]]
Node = Any
PathLike = Union[str, "os.PathLike[str]"]

FORMATS = ("matrix", "edgelist", "dimacs", "graphml", "gml", "adjlist")

#: File extensions (lower case) that select a format when none is named;
#: any other extension (``.txt``, none) leaves it to the content.
EXTENSIONS: Dict[str, str] = {
    ".csv": "matrix",
    ".adj": "matrix",
    ".matrix": "matrix",
    ".edges": "edgelist",
    ".el": "edgelist",
    ".edgelist": "edgelist",
    ".col": "dimacs",
    ".dimacs": "dimacs",
    ".clq": "dimacs",
    ".graphml": "graphml",
    ".gml": "gml",
    ".adjlist": "adjlist",
}

#: Each format as a sentence names it ("read as an edge list").
DESCRIPTIONS: Dict[str, str] = {
    "matrix": "an adjacency matrix",
    "edgelist": "an edge list",
    "dimacs": "DIMACS",
    "graphml": "GraphML",
    "gml": "GML",
    "adjlist": "an adjacency list",
}

#: A DIMACS vertex count at or above this is refused: a typo such as
#: ``p edge 2000000000 1`` would otherwise ask for billions of adjacency lists.
MAX_VERTICES = 10_000_000


class GraphFormatError(ValueError):
    """A graph or labelling file that cannot be read as the format it is taken for.

    Parameters
    ----------
    path : str or os.PathLike
        The file (``<stdin>`` for standard input).
    line : int or None
        The 1-based line of the fault; None when it is not on one line (e.g. a
        missing ``p`` line).
    reason : str
        What is wrong, as one line.
    """

    def __init__(self, path: PathLike, line: Optional[int], reason: str):
        self.path = os.fspath(path)
        self.line = line
        self.reason = reason
        where = self.path if line is None else "{}, line {}".format(self.path, line)
        super().__init__("{}: {}".format(where, reason))


class VertexGapWarning(UserWarning):
    """An edge list whose whole-number vertex names skip some numbers.

    The skipped numbers are not vertices of the graph read: an edge list
    names a vertex only by an edge or a line of its own, so a file meant to
    hold vertices ``0`` to ``n - 1`` with some of them isolated loses those.
    """


class NamedGraph(NamedTuple):
    """Adjacency lists and the name of each vertex.

    Attributes
    ----------
    neighbors : list of list of int
        ``neighbors[v]`` lists the vertices that can send a unit to ``v``.
    nodes : list or None
        ``nodes[i]`` is the name of vertex ``i``; None when vertex ``i`` is
        just ``i``.
    """

    neighbors: Graph
    nodes: Optional[List[Node]]


def format_for_path(path: PathLike) -> Optional[str]:
    """The format a file's extension stands for.

    Parameters
    ----------
    path : str or os.PathLike
        A file name; only its extension counts, in any case.

    Returns
    -------
    str or None
        One of :data:`FORMATS`, or None when the content must tell.
    """
    extension = os.path.splitext(os.fspath(path))[1].lower()
    return EXTENSIONS.get(extension)
