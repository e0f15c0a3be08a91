"""Graph files and labelling files: reading, recognising and writing them.

Graph formats (:data:`FORMATS`):

``matrix``
    The adjacency-matrix format of :func:`quorvel.read_instance`, judged
    strictly: one matrix row per line, every cell ``0`` or ``1`` (blanks
    around it allowed), cells separated by commas, as many cells on each line
    as there are lines, no header.  Row ``r`` lists the neighbours of vertex
    ``r``.  A matrix that is not symmetric is refused unless it is read as
    directed (``directed=True``), which keeps the rows as they stand.
    Vertices are numbered from 0 and have no other names.
``edgelist``
    As networkx reads and writes edge lists: ``u v`` per line, ``#`` starts
    a comment, anything after the two names is ignored (``{}``,
    ``{'weight': 3}``, ``3``), a line with one name is an isolated vertex.
    The vertices are the names that appear, integers or strings: sorted when
    all are integers, otherwise in order of first appearance.  A vertex
    exists only when it is named (``0 5000`` is two vertices, with a
    :class:`VertexGapWarning`).
``dimacs``
    ``p edge N M`` once, then ``e u v`` lines; ``c`` lines are comments.
    The vertices are named 1 to N, as in the file.  ``M`` is not checked:
    files disagree on whether it counts repeated edges.
``graphml``, ``gml``, ``adjlist``
    Read and written by networkx; node names are kept (GraphML names are
    strings).  Adjacency lists follow the edge lists' rule for names.

Everything but the matrix is read as an undirected graph: every edge in both
directions, self-loops and repeated edges dropped.  Content that is not text
is refused whatever the file is called.  A file that cannot be read raises
:class:`GraphFormatError` naming the file and, where it can, the line.

The format is the one named, else the one the file's extension stands for
(:data:`EXTENSIONS`), else the one the content shows (:func:`sniff_format`:
GraphML, GML, DIMACS, a matrix of comma-separated numbers, or an edge list).
Wherever a graph file is expected, the name of a bundled example (see
:mod:`quorvel_tools.examples`) can be given instead, and ``-`` stands for
standard input (or standard output when writing).

Labelling files (:func:`read_labels`): one whole number per line, a JSON
list, a JSON object from vertex name to label, or a ``quorvel solve --json``
file.

The rooms: :mod:`.base` (names of formats, the error and warning),
:mod:`.sources` (paths, examples, standard input), :mod:`.sniff`,
:mod:`.matrix`, :mod:`.edgelist`, :mod:`.readers` (the other formats and the
choice between them), :mod:`.names` (vertex names and edges),
:mod:`.arrays` (adjacency lists from arrays), :mod:`.writers`,
:mod:`.labels`.
"""

from quorvel_tools.formats.base import (
    DESCRIPTIONS,
    EXTENSIONS,
    FORMATS,
    MAX_VERTICES,
    GraphFormatError,
    NamedGraph,
    VertexGapWarning,
    format_for_path,
)
from quorvel_tools.formats.labels import read_labels
from quorvel_tools.formats.names import check_neighbors, count_edges, from_networkx
from quorvel_tools.formats.readers import read_graph, read_matrix, read_named_graph
from quorvel_tools.formats.sniff import sniff_format
from quorvel_tools.formats.sources import STDIO, resolve_graph_path
from quorvel_tools.formats.writers import write_graph, write_matrix

__all__ = [
    "DESCRIPTIONS",
    "EXTENSIONS",
    "FORMATS",
    "MAX_VERTICES",
    "STDIO",
    "GraphFormatError",
    "NamedGraph",
    "VertexGapWarning",
    "check_neighbors",
    "count_edges",
    "format_for_path",
    "from_networkx",
    "read_graph",
    "read_labels",
    "read_matrix",
    "read_named_graph",
    "resolve_graph_path",
    "sniff_format",
    "write_graph",
    "write_matrix",
]
