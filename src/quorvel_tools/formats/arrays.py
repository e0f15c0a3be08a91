"""Adjacency lists built from arrays of arcs, without Python work per edge."""

import sys
from typing import Any, Tuple

from quorvel_tools._collector import collector_paused
from quorvel_tools.formats.base import Graph

__all__ = ["is_matrix", "lists_from_arcs", "matrix_lists"]


def lists_from_arcs(n: int, heads: Any, tails: Any) -> Graph:
    """Adjacency lists on ``n`` vertices holding ``tails[i]`` in the list of ``heads[i]``.

    Parameters
    ----------
    n : int
        The number of vertices.
    heads, tails : numpy.ndarray of int64
        The arcs, as vertex numbers below ``n``; self-loops and repeats are
        dropped.

    Returns
    -------
    list of list of int
        Each list ascending, built by the core in time linear in ``n`` and
        the number of arcs.
    """
    from quorvel_tools import _native

    # A million new lists would set off the cycle collector again and again, for nothing.
    with collector_paused():
        return _native.lists_from_arcs(n, heads, tails)


def is_matrix(graph: Any) -> bool:
    """Whether ``graph`` is a numpy array or a scipy sparse matrix (only a loaded module can have made one)."""
    numpy = sys.modules.get("numpy")
    if numpy is not None and isinstance(graph, numpy.ndarray):
        return True
    sparse = sys.modules.get("scipy.sparse")
    return sparse is not None and bool(sparse.issparse(graph))


def matrix_lists(matrix: Any, directed: bool = False) -> Graph:
    """Adjacency lists from an adjacency matrix held as a numpy array or a scipy sparse matrix.

    Row ``r`` lists the neighbours of vertex ``r``: the columns holding 1,
    the diagonal aside, as in a matrix file.

    Parameters
    ----------
    matrix : numpy.ndarray or scipy.sparse matrix
        Square, every entry 0 or 1 (bools, integers or floats).
    directed : bool
        Keep the rows as they stand; otherwise a matrix that differs from its
        transpose is refused.

    Returns
    -------
    list of list of int

    Raises
    ------
    ValueError
        Naming the shape of a matrix that is not square, or the row, column
        and value of the first entry that is not 0 or 1 or that breaks the
        symmetry.
    TypeError
        For an array whose entries are not numbers.
    """
    import numpy

    if not hasattr(matrix, "tocoo"):
        array = numpy.asarray(matrix)
        if array.ndim != 2:
            raise ValueError(
                "graph: a numpy array is read as an adjacency matrix, so it must be 2-D, not {}-D (shape {})".format(
                    array.ndim, array.shape
                )
            )
        _check_square(array.shape)
        heads, tails = _nonzero_cells(array, numpy)
    else:
        _check_square(matrix.shape)
        arcs = matrix.tocoo(copy=True)
        arcs.sum_duplicates()
        heads, tails = _nonzero_entries(arcs.row, arcs.col, arcs.data, numpy)
    n = int(matrix.shape[0])
    loops = heads == tails
    if loops.any():
        heads, tails = heads[~loops], tails[~loops]
    if not directed:
        _check_symmetric(n, heads, tails, numpy)
    return lists_from_arcs(n, heads, tails)


def _check_square(shape: Any) -> None:
    if shape[0] != shape[1]:
        raise ValueError("graph: an adjacency matrix must be square, not {} x {}".format(shape[0], shape[1]))


def _nonzero_cells(array: Any, numpy: Any) -> Any:
    if array.dtype == bool:
        ones = array
    elif numpy.issubdtype(array.dtype, numpy.number):
        ones = array == 1
        bad = ~(ones | (array == 0))
        if bad.any():
            r, c = (int(i) for i in numpy.argwhere(bad)[0])
            raise ValueError(_not_binary(r, c, array[r, c]))
    else:
        raise TypeError("graph: an adjacency matrix holds 0s and 1s, not entries of type {}".format(array.dtype))
    heads, tails = ones.nonzero()  # row-major: sorted by head, then tail
    return heads.astype(numpy.int64), tails.astype(numpy.int64)


def _nonzero_entries(rows: Any, columns: Any, values: Any, numpy: Any) -> Any:
    if values.dtype != bool and not numpy.issubdtype(values.dtype, numpy.number):
        raise TypeError("graph: an adjacency matrix holds 0s and 1s, not entries of type {}".format(values.dtype))
    stored = values != 0
    bad = stored & (values != 1)
    if bad.any():
        at = numpy.flatnonzero(bad)
        first = at[numpy.lexsort((columns[at], rows[at]))[0]]
        raise ValueError(_not_binary(int(rows[first]), int(columns[first]), values[first]))
    return rows[stored].astype(numpy.int64), columns[stored].astype(numpy.int64)


def _not_binary(r: int, c: int, value: Any) -> str:
    shown = value.item() if hasattr(value, "item") else value
    return (
        "graph: row {}, column {} of the adjacency matrix holds {!r}; an adjacency matrix holds only 0s and 1s".format(
            r, c, shown
        )
    )


def first_unmatched(n: int, arcs: Any, mirrored: Any, numpy: Any) -> Tuple[int, int]:
    """The first cell, in reading order of the upper triangle, whose arc and mirror differ."""
    lonely = numpy.concatenate((numpy.setdiff1d(arcs, mirrored), numpy.setdiff1d(mirrored, arcs)))
    r, c = lonely // n, lonely % n
    first = int((numpy.minimum(r, c) * n + numpy.maximum(r, c)).min())
    return divmod(first, n)


def _check_symmetric(n: int, heads: Any, tails: Any, numpy: Any) -> None:
    arcs = numpy.unique(heads * n + tails)
    mirrored = numpy.unique(tails * n + heads)
    if numpy.array_equal(arcs, mirrored):
        return
    r, c = first_unmatched(n, arcs, mirrored, numpy)
    here = int(numpy.isin(r * n + c, arcs))
    raise ValueError(
        "graph: the adjacency matrix is not symmetric: row {}, column {} is {}, but row {}, column {} is {}; "
        "pass directed=True to keep its rows as directed lists".format(r, c, here, c, r, 1 - here)
    )
