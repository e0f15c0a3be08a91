"""Telling a graph file's format from its first lines."""

import re
from typing import List, Optional, Tuple

from quorvel_tools.formats.base import GraphFormatError
from quorvel_tools.formats.sources import STDIN_NAME

__all__ = ["plain_format", "sniff_format"]

_GML_START = re.compile(r"(?:#[^\n]*\n|\s)*(?:graph\s*\[|creator\b)", re.IGNORECASE)
_DIMACS_P = re.compile(r"p\s+(?:edge|col)\b")
_DIMACS_HEADER = re.compile(r"p\s+(?:edge|col)\s+[0-9]+\s+[0-9]+")
_MATRIX_FIELD = re.compile(r"\s*[+-]?[0-9]+\s*")
_SNIFF_LINES = 1000
# A row of three or more 0s and 1s not separated by commas.
_OTHER_MATRIX_ROW = re.compile(r"[01](?:(;|[ \t]+)[01]){2,};?")


def sniff_format(data: bytes, where: str = STDIN_NAME) -> str:
    """Tell a graph file's format from its first lines.

    Parameters
    ----------
    data : bytes
        The file's content (only the first 64 KiB are looked at).
    where : str
        The file, as messages name it.

    Returns
    -------
    str
        ``graphml`` (an XML document with a ``graphml`` element), ``gml``
        (``graph [``), ``dimacs`` (a ``p edge`` line after ``c`` comments),
        ``matrix`` (a first line of comma-separated whole numbers) or
        ``edgelist`` (lines of one or two names, each perhaps followed by a
        ``{...}`` or a number).

    Raises
    ------
    GraphFormatError
        When the content is none of them.
    """
    head = data[: 1 << 16]
    if b"\0" in head:
        raise GraphFormatError(where, None, "cannot tell the graph format: the file is not text")
    text = head.decode("utf-8", "replace")
    start = text.lstrip()
    if start.startswith("<"):
        if "<graphml" in start[:4096]:
            return "graphml"
        raise GraphFormatError(where, None, "cannot tell the graph format: XML, but not GraphML")
    if _GML_START.match(text):
        return "gml"
    lines = text.splitlines()[:_SNIFF_LINES]
    if len(head) < len(data) and lines:
        lines.pop()  # probably cut in the middle
    content = [(number, line.strip()) for number, line in enumerate(lines, start=1)]
    content = [(number, line) for number, line in content if line and not line.startswith("#")]
    for _, line in content:
        if line == "c" or line.startswith(("c ", "c\t")):
            continue
        if _DIMACS_P.match(line):
            return "dimacs"
        break
    _refuse_matrix_without_commas(content, where)
    _refuse_edges_with_commas(content, where)
    if content and "," in content[0][1]:
        number, line = content[0]
        fields = line.split(",")
        if len(fields) > 1 and fields[-1] == "":
            fields.pop()
        if all(_MATRIX_FIELD.fullmatch(field) for field in fields):
            return "matrix"
        raise GraphFormatError(where, number, "cannot tell the graph format: commas, but not a matrix of whole numbers")
    for number, line in content:
        tokens = line.split("#", 1)[0].split()
        if len(tokens) > 2 and not (tokens[2].startswith("{") or _is_number(tokens[2])):
            raise GraphFormatError(
                where,
                number,
                "cannot tell the graph format: {} names on a line (an edge list has two; for an adjacency "
                "list, name the format 'adjlist')".format(len(tokens)),
            )
    return "edgelist"


def _is_number(token: str) -> bool:
    try:
        float(token)
    except ValueError:
        return False
    return True


def _refuse_matrix_without_commas(content: List[Tuple[int, str]], where: str) -> None:
    # Rows of 0s and 1s separated by blanks or semicolons would read as an edge list of
    # weighted edges between vertices 0 and 1: a matrix written with another separator.
    rows = [_OTHER_MATRIX_ROW.fullmatch(line) for _, line in content]
    if not rows or not all(rows):
        return
    widths = {len(line.replace(";", " ").split()) for _, line in content}
    if len(widths) == 1:
        separator = "';'" if ";" in content[0][1] else "blanks"
        raise GraphFormatError(
            where,
            content[0][0],
            "cannot tell the graph format: rows of 0s and 1s separated by {}; "
            "a matrix separates its fields by commas".format(separator),
        )


def _refuse_edges_with_commas(content: List[Tuple[int, str]], where: str) -> None:
    # Two comma-separated fields on every line, and not the two lines of a 2 x 2 matrix: an
    # edge list exported as CSV.
    if len(content) == 2 or not content or not all(len(line.split(",")) == 2 for _, line in content):
        return  # two lines of two fields: a matrix, which its reader judges
    raise GraphFormatError(
        where,
        content[0][0],
        "cannot tell the graph format: lines of two comma-separated names, as in an edge list; but an edge list "
        "separates its names by blanks ('u v' per line): replace the commas by blanks",
    )


def plain_format(data: bytes) -> Optional[str]:
    """The format the content plainly is, when it could be no other: GraphML, GML or DIMACS; else None.

    Parameters
    ----------
    data : bytes
        The file's content (only its first 64 KiB are looked at).
    """
    head = data[: 1 << 16].decode("utf-8", "replace")
    start = head.lstrip()
    if start.startswith("<"):
        return "graphml" if "<graphml" in start[:4096] else None
    if _GML_START.match(head):
        return "gml"
    for line in head.splitlines()[:_SNIFF_LINES]:
        line = line.strip()
        if not line or line == "c" or line.startswith(("c ", "c\t")):
            continue
        return "dimacs" if _DIMACS_HEADER.fullmatch(line) else None
    return None
