"""Adjacency-matrix files: each cell judged, the lists symmetric unless read as directed."""

import re
from typing import Any, List, Optional

from quorvel_tools._constants import INT32
from quorvel_tools.formats.arrays import first_unmatched, lists_from_arcs
from quorvel_tools.formats.base import Graph, GraphFormatError
from quorvel_tools.formats.limits import brief

__all__ = ["matrix_from_bytes"]


_WHOLE = re.compile(r"[+-]?[0-9]+")
_SEPARATOR_LIKE = re.compile(r"[;\s]")
_BLANKS = " \t"


def matrix_from_bytes(data: bytes, where: str, directed: bool = False) -> Graph:
    """Read an adjacency matrix: one row per line, cells ``0`` or ``1`` separated by commas.

    Row ``r`` lists the neighbours of vertex ``r``: the columns holding 1,
    the diagonal aside.  Blanks around a cell, a carriage return before the
    newline and blank lines at the end of the file are allowed; nothing else
    is (a comma ending a line leaves an empty field).

    Parameters
    ----------
    data : bytes
        The file's content (already known to be text).
    where : str
        The file, as messages name it.
    directed : bool
        Take the rows as they stand; otherwise a matrix that is not symmetric
        is refused.

    Returns
    -------
    list of list of int
        Ascending adjacency lists, one per line.

    Raises
    ------
    GraphFormatError
        Naming the line and field of the first cell that is not 0 or 1, the
        first row of the wrong length, or the first pair of cells that break
        the symmetry.
    """
    cells = _fast_cells(data)
    if cells is None:
        return _general(data, where, directed)
    import numpy

    n = cells.shape[0]
    numpy.fill_diagonal(cells, False)
    heads, tails = cells.nonzero()  # row-major: the arcs sorted by head, then tail
    heads, tails = heads.astype(numpy.int64), tails.astype(numpy.int64)
    if not directed:
        _check_symmetric(cells, heads, tails, where)
    return lists_from_arcs(n, heads, tails)


def _fast_cells(data: bytes) -> Optional[Any]:
    """The matrix as an n x n boolean array, or None when the text is not laid out plainly."""
    if not data:
        return None
    if b"\r" in data:
        data = data.replace(b"\r\n", b"\n")
    if not data.endswith(b"\n"):
        data += b"\n"
    elif data.endswith(b"\n\n"):
        data = data.rstrip(b"\n") + b"\n"
    n = data.count(b"\n")
    if len(data) != 2 * n * n:
        return None
    import numpy

    grid = numpy.frombuffer(data, dtype=numpy.uint8).reshape(n, 2 * n)
    # Every other byte a comma, each row ending in its newline: any other byte (a blank, a
    # carriage return left alone, a second digit) breaks this layout.
    if not (grid[:, 1:-1:2] == ord(",")).all() or not (grid[:, -1] == ord("\n")).all():
        return None
    cells = grid[:, 0::2]
    ones = cells == ord("1")
    if not (ones | (cells == ord("0"))).all():
        return None
    return ones


def _check_symmetric(cells: Any, heads: Any, tails: Any, where: str) -> None:
    """Refuse a matrix that differs from its transpose, naming the first differing pair."""
    import numpy

    n = cells.shape[0]
    arcs = heads * n + tails
    mirrored = numpy.sort(tails * n + heads)
    if numpy.array_equal(arcs, mirrored):
        return
    r, c = first_unmatched(n, arcs, mirrored, numpy)
    raise GraphFormatError(where, r + 1, _asymmetry(r, c, int(cells[r, c]), int(cells[c, r])))


def _asymmetry(r: int, c: int, here: int, mirror: int) -> str:
    return (
        "the matrix is not symmetric: field {} is {}, but line {}, field {} is {} (vertices {} and {}); "
        "if the lists are meant to be directed, read it as directed (directed=True, --directed)".format(
            c + 1, here, c + 1, r + 1, mirror, r, c
        )
    )


def _general(data: bytes, where: str, directed: bool) -> Graph:
    lines = data.decode("utf-8").split("\n")
    while lines and not lines[-1].strip():
        lines.pop()
    n = sum(1 for line in lines if line.strip())
    rows: Graph = []
    for r, line in enumerate(lines):
        if line.endswith("\r"):
            line = line[:-1]
        if not line.strip(_BLANKS):
            raise GraphFormatError(where, r + 1, "the line is empty; a matrix has one row per line, no blank lines")
        fields = line.split(",")
        if len(fields) > 1 and not fields[-1].strip(_BLANKS):
            raise GraphFormatError(
                where,
                r + 1,
                "field {} is empty: the line ends with a comma, and a matrix has none after its last field".format(
                    len(fields)
                ),
            )
        row: List[int] = []
        for c, field in enumerate(fields):
            cell = field.strip(_BLANKS)
            if cell == "1":
                row.append(c)
            elif cell != "0":
                raise GraphFormatError(where, r + 1, "field {} {}".format(c + 1, _fault(cell)))
        if len(fields) != n:
            beyond = [c for c in row if c >= n]
            if beyond:
                reason = "field {}: an edge to vertex {}, but the matrix has only {} rows".format(
                    beyond[0] + 1, beyond[0], n
                )
            else:
                reason = "the row has {} field{}, but the matrix has {} rows".format(
                    len(fields), "" if len(fields) == 1 else "s", n
                )
            raise GraphFormatError(where, r + 1, reason)
        rows.append(row)
    if not directed:
        present = [set(row) for row in rows]
        broken = [(min(r, c), max(r, c)) for r, row in enumerate(rows) for c in row if r not in present[c]]
        if broken:
            r, c = min(broken)
            raise GraphFormatError(where, r + 1, _asymmetry(r, c, int(c in present[r]), int(r in present[c])))
    return [[c for c in row if c != r] for r, row in enumerate(rows)]


def _fault(cell: str) -> str:
    if not cell:
        return "is empty"
    if _WHOLE.fullmatch(cell):
        if abs(int(cell)) > INT32:
            return "is too large: {}".format(brief(cell))
        return "is not 0 or 1: {}".format(brief(cell))
    try:
        float(cell)
    except ValueError:
        hint = " (a matrix separates its fields by commas)" if _SEPARATOR_LIKE.search(cell) else ""
        return "is not a number: {}{}".format(brief(cell), hint)
    return "is not 0 or 1: {}".format(brief(cell))
