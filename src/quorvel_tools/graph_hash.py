"""Content hashes of adjacency lists, whatever file, format or spacing they were read from.

Each version keeps its exact values, since stored files compare them:
:func:`graph_hash_v1` keys the runs of batch databases, :func:`graph_hash_v2`
(which names its algorithm) is written into the JSON documents of ``quorvel
solve`` and ``quorvel check`` and compared against the graph given to ``check``.
"""

import hashlib
import itertools
import json
from typing import Sequence

__all__ = ["graph_hash_v1", "graph_hash_v2"]


def graph_hash_v1(neighbors: Sequence[Sequence[int]]) -> str:
    """The hex sha256 of the lists written as compact JSON."""
    canonical = json.dumps([list(row) for row in neighbors], separators=(",", ":"))
    return hashlib.sha256(canonical.encode("ascii")).hexdigest()


def graph_hash_v2(neighbors: Sequence[Sequence[int]]) -> str:
    """``sha256:`` and the hex digest of the list lengths, then the entries, as little-endian 64-bit integers.

    numpy builds both without a Python step per entry.
    """
    import numpy

    lengths = numpy.fromiter(map(len, neighbors), dtype="<i8", count=len(neighbors))
    entries = numpy.fromiter(itertools.chain.from_iterable(neighbors), dtype="<i8", count=int(lengths.sum()))
    digest = hashlib.sha256(lengths.tobytes())
    digest.update(entries.tobytes())
    return "sha256:" + digest.hexdigest()
