"""Pieces the commands share: the JSON documents' common parts, the sampled check, the exit status."""

import os
import platform
from typing import Any, Dict, Optional, Sequence

from quorvel_tools import __version__
from quorvel_tools.cli.parser import EXIT_OK, EXIT_UNDEFENDED, UserError
from quorvel_tools.formats import STDIO, format_for_path, resolve_graph_path
from quorvel_tools.graph_hash import graph_hash_v2
from quorvel_tools.sampled import SampledCheck, sampled_check

__all__ = ["exit_status", "graph_document", "run_sampled_check", "versions"]


def exit_status(defended: bool, sampled: Optional[SampledCheck]) -> int:
    """The exit status of a verdict.

    Parameters
    ----------
    defended : bool
        The exact verdict.
    sampled : SampledCheck or None
        The sampled check, when one ran.

    Returns
    -------
    int
        0 when every attack is defended (and the sample agrees), else 1.
    """
    if not defended or (sampled is not None and not sampled.defended):
        return EXIT_UNDEFENDED
    return EXIT_OK


def graph_document(source: str, format: Optional[str], neighbors: Sequence[Sequence[int]]) -> Dict[str, Any]:
    """Where the graph came from, for the JSON output.

    Parameters
    ----------
    source : str
        The graph as the command line named it.
    format : str or None
        The format the command line named, if any.
    neighbors : sequence of sequences of int
        The graph's adjacency lists.

    Returns
    -------
    dict
        ``source``, ``file`` (absolute, None for standard input), ``format``,
        ``vertices`` and ``hash`` (:func:`~quorvel_tools.graph_hash.graph_hash_v2`).
    """
    path = resolve_graph_path(source)
    return {
        "source": source,
        "file": None if path == STDIO else os.path.abspath(path),
        "format": format or (None if path == STDIO else format_for_path(path)),
        "vertices": len(neighbors),
        "hash": graph_hash_v2(neighbors),
    }


def versions() -> Dict[str, str]:
    """The versions that produced a result.

    Returns
    -------
    dict
        ``quorvel`` (this package's version) and ``python``.
    """
    return {"quorvel": __version__, "python": platform.python_version()}


def run_sampled_check(neighbors: Sequence[Sequence[int]], labels: Sequence[int], k: int, budget: int) -> SampledCheck:
    """:func:`~quorvel_tools.sampled.sampled_check` for ``--certify sampled``.

    Parameters
    ----------
    neighbors, labels, k, budget
        As :func:`~quorvel_tools.sampled.sampled_check`.

    Returns
    -------
    SampledCheck
        The check's outcome.

    Raises
    ------
    UserError
        When there is not enough memory to list the attacks.
    """
    try:
        return sampled_check(neighbors, labels, k, budget)
    except MemoryError as error:
        raise UserError("{} for '--certify sampled'; use the exact check alone".format(error)) from None
