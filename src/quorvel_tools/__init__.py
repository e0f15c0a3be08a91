"""Find cheap labellings of a graph that withstand attacks on several vertices at once.

The companion of the :mod:`quorvel` extension module.  Where the module
offers the search and its building blocks, this package offers what a user
of it needs:

* :func:`solve`: from a graph (adjacency lists, a networkx graph, a file or a
  bundled example) to a labelling proven to defend every attack on ``k``
  vertices, returned as a :class:`SolveResult` (names in, names out:
  ``result.labels_by_node``);
* :func:`certify`, :func:`repair`, :func:`tighten`: the exact check behind
  that proof, and the steps that make a labelling pass it and slim it down;
* :func:`exact` and :func:`lower_bound`: a proven optimum, or a proven bound
  on it, from a mixed-integer model (:mod:`quorvel_tools.exact`);
* :class:`SearchOptions` and :data:`OPTIONS`: the search options, one name
  each in Python and on the command line;
* :func:`read_graph`, :func:`read_named_graph`, :func:`write_graph` and
  :mod:`quorvel_tools.formats`: graph files (adjacency matrix, edge list,
  DIMACS, GraphML, GML, adjacency list; recognised by their content);
* the ``quorvel`` command (:mod:`quorvel_tools.cli`, also run as
  ``python -m quorvel_tools``).
"""

from quorvel_tools.certificate import Certificate, certify, repair, tighten
from quorvel_tools.exact import ExactResult, exact, lower_bound
from quorvel_tools.formats import GraphFormatError, read_graph, read_named_graph, write_graph, write_matrix
from quorvel_tools.options import OPTIONS, SearchOptions
from quorvel_tools.result import SearchResult, SolveResult
from quorvel_tools.solve import solve


def _version() -> str:
    try:
        from importlib.metadata import version

        return version("quorvel")
    except Exception:  # not installed as a distribution (e.g. run from a source tree)
        return "unknown"


__version__ = _version()

__all__ = [
    "Certificate",
    "ExactResult",
    "GraphFormatError",
    "OPTIONS",
    "SearchOptions",
    "SearchResult",
    "SolveResult",
    "__version__",
    "certify",
    "exact",
    "lower_bound",
    "read_graph",
    "read_named_graph",
    "repair",
    "solve",
    "tighten",
    "write_graph",
    "write_matrix",
]
