"""Labelling files: whole numbers per line, JSON lists or objects, or a solve result's JSON."""

import json
import os
import re
from typing import Any, Dict, List, NamedTuple, Optional, Sequence, Tuple

from quorvel_tools._constants import INT32, RESULT_KIND, RESULT_VERSION
from quorvel_tools.formats.base import GraphFormatError, Node, PathLike
from quorvel_tools.formats.limits import brief
from quorvel_tools.formats.sources import open_source, where

__all__ = ["Labelling", "read_labelling", "read_labels"]

_INTEGER = re.compile(r"[+-]?[0-9]+")
_MAX_LINE = 1 << 16


class Labelling(NamedTuple):
    """A labelling file's labels, and what a ``quorvel solve --json`` file records besides.

    Attributes
    ----------
    labels : list of int
        One label per vertex, in vertex order.
    k : int or None
        The attack size the result was made for; None for other files.
    graph_hash : str or None
        The recorded hash of the graph the result was made for (``graph.hash``);
        None for other files and for results written without it.
    """

    labels: List[int]
    k: Optional[int]
    graph_hash: Optional[str]


def read_labels(source: PathLike, vertices: int, nodes: Optional[Sequence[Node]] = None) -> List[int]:
    """Read a labelling of a graph; ``-`` reads standard input.

    The same as :func:`read_labelling` without what a solve result records.

    Parameters
    ----------
    source : str or os.PathLike
        The file.  It holds one whole number per line (vertex 0 first; ``#``
        starts a comment), a JSON list of them, a JSON object from vertex name
        to label (every vertex must have one), or a ``quorvel solve --json``
        file (its names are used when both it and ``nodes`` have them).
    vertices : int
        The number of vertices of the graph.
    nodes : sequence, optional
        The vertex names the object's keys refer to; vertex numbers when None.

    Returns
    -------
    list of int
        One label per vertex, each from 0 to 2,147,483,647.

    Raises
    ------
    GraphFormatError
        For any fault in the content.
    OSError
        When the file cannot be read.
    """
    return read_labelling(source, vertices, nodes).labels


def read_labelling(
    source: PathLike, vertices: int, nodes: Optional[Sequence[Node]] = None, graph_hash: Optional[str] = None
) -> Labelling:
    """Read a labelling of a graph, with the attack size and graph hash a solve result records.

    Parameters
    ----------
    source, vertices, nodes
        As :func:`read_labels`.
    graph_hash : str, optional
        The hash of the graph the labelling is for: a solve result that
        records another one is refused.

    Returns
    -------
    Labelling

    Raises
    ------
    GraphFormatError, OSError
        As :func:`read_labels`, and for a solve result made for another graph.
    """
    path = os.fspath(source)
    name = where(path)
    with open_source(path) as reader:
        as_json = reader.head().lstrip(b"\xef\xbb\xbf \t\r\n").startswith((b"[", b"{"))  # a byte-order mark too
        # A JSON document may be one line; a line of a plain labelling holds one number and perhaps a comment.
        text = reader.read(text=True, max_line=None if as_json else _MAX_LINE).decode("utf-8")
    if text.startswith("\ufeff"):  # a byte-order mark
        text = text[1:]
    names = list(nodes) if nodes is not None else list(range(vertices))
    k = recorded = None
    if as_json:
        try:
            data = json.loads(text)
        except ValueError as error:
            line = getattr(error, "lineno", None)
            raise GraphFormatError(name, line, "not valid JSON: {}".format(getattr(error, "msg", error))) from None
        if isinstance(data, dict) and data.get("kind") == RESULT_KIND:
            k, recorded = _recorded(data, name)
            if graph_hash is not None and recorded is not None and recorded != graph_hash:
                raise GraphFormatError(
                    name,
                    None,
                    "the solve result was made for another graph (the graph hash it records is not this graph's)",
                )
        labels = _labels_from_json(data, name, names)
    else:
        labels = []
        for number, line in enumerate(text.splitlines(), start=1):
            field = line.split("#", 1)[0].strip()
            if not field:
                continue
            if not _INTEGER.fullmatch(field):
                raise GraphFormatError(
                    name, number, "expected one whole number per line, found {}".format(brief(field))
                )
            labels.append(int(field))
    for vertex, label in enumerate(labels):
        if not 0 <= label <= INT32:
            shown = names[vertex] if vertex < len(names) else vertex
            raise GraphFormatError(
                name, None, "the label of vertex {} is {}; labels must be from 0 to {:,}".format(shown, label, INT32)
            )
    if len(labels) != vertices:
        raise GraphFormatError(
            name, None, "the labelling has {} labels, but the graph has {} vertices".format(len(labels), vertices)
        )
    return Labelling(labels, k, recorded)


def _recorded(data: Dict[str, Any], name: str) -> Tuple[Optional[int], Optional[str]]:
    """The attack size and graph hash a solve result records."""
    k = data.get("k")
    if k is not None and not _is_whole(k):
        raise GraphFormatError(name, None, "the solve result's k is {!r}, not a whole number".format(k))
    graph = data.get("graph")
    recorded = graph.get("hash") if isinstance(graph, dict) else None
    return k, recorded if isinstance(recorded, str) else None


def _labels_from_json(data: Any, name: str, names: List[Node]) -> List[int]:
    if isinstance(data, dict) and "kind" in data:
        data = _solve_result_labels(data, name)
    if isinstance(data, list):
        if not all(_is_whole(x) for x in data):
            raise GraphFormatError(name, None, "expected a JSON list of whole numbers")
        return list(data)
    if isinstance(data, dict):
        by_name = {str(node): node for node in names}
        unknown = [key for key in data if key not in by_name]
        if unknown:
            raise GraphFormatError(name, None, "{} names no vertex of the graph".format(brief(unknown[0])))
        missing = [node for node in names if str(node) not in data]
        if missing:
            raise GraphFormatError(name, None, "no label for vertex {!r}".format(missing[0]))
        if not all(_is_whole(x) for x in data.values()):
            raise GraphFormatError(name, None, "expected whole numbers as labels")
        return [int(data[str(node)]) for node in names]
    raise GraphFormatError(name, None, "expected a JSON list of labels or an object from vertex name to label")


def _solve_result_labels(data: Any, name: str) -> Any:
    """A solve result's labels: a list, or an object by vertex name when the result names its vertices."""
    if data.get("kind") != RESULT_KIND:
        raise GraphFormatError(name, None, 'not a solve result (no "kind": {!r} entry)'.format(RESULT_KIND))
    if data.get("version") != RESULT_VERSION:
        raise GraphFormatError(
            name,
            None,
            "solve result of version {!r}; this release reads version {}".format(data.get("version"), RESULT_VERSION),
        )
    labels, nodes = data.get("labels"), data.get("nodes")
    if not isinstance(labels, list) or not (nodes is None or isinstance(nodes, list)):
        raise GraphFormatError(name, None, "incomplete solve result: no list of labels and of vertex names")
    if nodes is None:
        return labels
    if len(nodes) != len(labels):
        raise GraphFormatError(
            name, None, "the solve result has {} labels for {} vertex names".format(len(labels), len(nodes))
        )
    return {str(node): label for node, label in zip(nodes, labels)}


def _is_whole(value: Any) -> bool:
    return isinstance(value, int) and not isinstance(value, bool)
