"""Which runs a batch makes: graphs read and hashed, attack sizes checked, seeds given to the methods that take one."""

import glob
import json
import os
from typing import Any, Dict, Iterable, List, Mapping, NamedTuple, Optional, Tuple, Union, cast

from quorvel_tools.graph_hash import graph_hash_v1
from quorvel_tools.result import METHODS, SEEDED_METHODS, json_name

__all__ = [
    "PlannedRun",
    "RunKey",
    "GraphsInput",
    "expand_graphs",
    "graph_sources",
    "options_key",
    "plan",
    "seed_notes",
]

RunKey = Tuple[str, int, str, int, str]


class PlannedRun(NamedTuple):
    """One run of a batch: what is sent to a worker, and its key in the database."""

    graph: str
    graph_hash: str
    n: int
    m: int
    k: int
    method: str
    seed: int
    options: str  # JSON with sorted keys
    neighbors: List[List[int]]
    nodes: Optional[List[Any]] = None  # the vertex names as JSON holds them; None: 0 .. n-1

    @property
    def key(self) -> RunKey:
        """The run's identity in the database: graph content, ``k``, method, seed and options."""
        return (self.graph_hash, self.k, self.method, self.seed, self.options)

    def describe(self) -> str:
        """The run in a few words, for progress lines."""
        seed = "seed={}".format(self.seed) if self.method in SEEDED_METHODS else "(no seed)"
        return "{} k={} {} {}".format(self.graph, self.k, self.method, seed)


def options_key(options: Dict[str, Any]) -> str:
    """The options as stored and compared.

    Parameters
    ----------
    options : dict
        Search options by name.

    Returns
    -------
    str
        JSON with sorted keys, whole floats written as ints.
    """

    def plain(value: Any) -> Any:
        if isinstance(value, float) and value.is_integer():
            return int(value)
        return value

    return json.dumps({name: plain(value) for name, value in options.items()}, sort_keys=True)


#: What a batch takes as one graph: a file name, glob pattern or example name; a pair of a name and an
#: in-memory graph (anything :func:`~quorvel_tools.solve` takes); or an in-memory graph, named by its
#: ``name`` attribute (networkx) or its place among the graphs.
GraphsInput = Union[Iterable[Any], Mapping[str, Any]]


def graph_sources(graphs: GraphsInput) -> List[Tuple[str, Any]]:
    """Each graph of a batch with the name its rows give it, files and patterns expanded.

    Parameters
    ----------
    graphs : iterable or mapping
        File names, glob patterns and example names (see :func:`expand_graphs`),
        ``(name, graph)`` pairs, in-memory graphs, or a mapping from name to graph.

    Returns
    -------
    list of (str, object)
        The name and what to read: the file name itself, or the graph.

    Raises
    ------
    FileNotFoundError
        For a pattern that matches no file.
    ValueError
        For two different graphs given the same name.
    """
    items: List[Any] = list(graphs.items()) if isinstance(graphs, Mapping) else list(cast(Iterable[Any], graphs))
    sources: List[Tuple[str, Any]] = []
    for place, item in enumerate(items, start=1):
        if isinstance(graphs, Mapping):
            sources.append((str(item[0]), item[1]))
        elif isinstance(item, (str, os.PathLike)):
            sources.extend((name, name) for name in expand_graphs([os.fspath(item)]))
        elif isinstance(item, tuple) and len(item) == 2 and isinstance(item[0], str):
            sources.append(item)
        else:
            sources.append((str(getattr(item, "name", "") or "graph-{}".format(place)), item))
    unique: Dict[str, Any] = {}
    for name, source in sources:
        if name in unique and unique[name] is not source:
            raise ValueError("two graphs are named {!r}; give each its own name, as (name, graph)".format(name))
        unique[name] = source
    return list(unique.items())


def expand_graphs(graphs: Iterable[str]) -> List[str]:
    """File names from paths and glob patterns, in the order given, each once.

    Parameters
    ----------
    graphs : iterable of str
        Paths, glob patterns or bundled example names.  A name without
        wildcards, or naming an existing file, is kept as it is (it may name
        an example).

    Returns
    -------
    list of str
        The names, duplicates dropped.

    Raises
    ------
    FileNotFoundError
        For a pattern that matches no file.
    """
    names: List[str] = []
    for pattern in graphs:
        pattern = os.fspath(pattern)
        if glob.has_magic(pattern) and not os.path.exists(pattern):  # a file of that very name is taken as named
            matches = sorted(path for path in glob.glob(pattern) if os.path.isfile(path))
            if not matches:
                raise FileNotFoundError("no graph file matches {!r}".format(pattern))
        else:
            matches = [pattern]
        names.extend(name for name in matches if name not in names)
    return names


def _seeds_of(method: str, seeds: List[int]) -> List[int]:
    # A method without a seed runs once, recorded under the smallest seed given, whatever their order.
    return seeds if method in SEEDED_METHODS else [min(seeds)]


def seed_notes(methods: Iterable[str], seeds: Iterable[int]) -> List[str]:
    """Lines telling which methods run once although several seeds are given.

    Parameters
    ----------
    methods : iterable of str
        The batch's methods.
    seeds : iterable of int
        The batch's seeds.

    Returns
    -------
    list of str
        Empty unless a method without a seed meets more than one seed.
    """
    count = len(set(seeds))
    unseeded = [method for method in dict.fromkeys(methods) if method not in SEEDED_METHODS]
    if count < 2 or not unseeded:
        return []
    return [
        "{} take{} no seed: 1 run per graph and k instead of {}".format(
            " and ".join(unseeded), "s" if len(unseeded) == 1 else "", count
        )
    ]


def plan(
    graphs: GraphsInput,
    attacks: Iterable[int],
    seeds: Iterable[int],
    methods: Iterable[str],
    options: Optional[Dict[str, Any]] = None,
    format: Optional[str] = None,
) -> List[PlannedRun]:
    """Every run of a batch, before anything runs.

    Parameters
    ----------
    graphs : iterable or mapping
        Graph files, glob patterns or bundled example names, and in-memory
        graphs (see :func:`graph_sources`); a graph with vertex names keeps
        them in its rows.
    attacks : iterable of int
        Attack sizes ``k``; each must be from 1 to the number of vertices of
        every graph.
    seeds : iterable of int
        Seeds, 0 or more; a method without a seed runs once (under the
        smallest).
    methods : iterable of str
        Names from :data:`~quorvel_tools.result.METHODS`.
    options : dict, optional
        Options passed to every :func:`~quorvel_tools.solve.solve` call.
    format : str, optional
        Format of every graph file (by extension when None).

    Returns
    -------
    list of PlannedRun
        Graph by graph, then ``k``, method and seed; the same graph content
        under two names runs once.

    Raises
    ------
    ValueError
        For an unknown method, a bad seed, options that belong to the
        batch's own lists, or a ``k`` out of range for a graph (naming both).
    OSError
        The errors of reading the graphs.
    """
    from quorvel_tools.formats import count_edges
    from quorvel_tools.graphs import check_attack_size, to_adjacency_lists

    attacks, seeds, methods = list(attacks), list(seeds), list(methods)
    unknown = [method for method in methods if method not in METHODS]
    if unknown:
        raise ValueError("unknown method(s) {}; choose from {}".format(", ".join(unknown), ", ".join(METHODS)))
    if not seeds:
        raise ValueError("give at least one seed")
    for seed in seeds:
        if not isinstance(seed, int) or isinstance(seed, bool) or seed < 0:
            raise ValueError("every seed must be a whole number of 0 or more, not {!r}".format(seed))
    clash = sorted({"seed", "method"} & set(options or {}))
    if clash:
        raise ValueError(
            "{} belong(s) to the batch's own lists (seeds, methods), not to options".format(", ".join(clash))
        )
    from quorvel_tools.options import USED_BY

    unused = sorted(set(options or {}) - set().union(*(USED_BY[method] for method in methods)))
    if unused:
        raise ValueError(
            "{} {} not apply to the batch's methods ({})".format(
                ", ".join(unused), "does" if len(unused) == 1 else "do", ", ".join(methods)
            )
        )
    key = options_key(dict(options or {}))
    read = []
    for name, source in graph_sources(graphs):
        neighbors, nodes = to_adjacency_lists(source, format=format if isinstance(source, str) else None)
        for k in attacks:
            try:
                check_attack_size(k, len(neighbors))
            except ValueError as error:
                raise ValueError("{}: {}".format(name, error)) from None
        read.append((name, neighbors, None if nodes is None else [json_name(node) for node in nodes]))
    runs: Dict[RunKey, PlannedRun] = {}
    for name, neighbors, nodes in read:
        digest, m = graph_hash_v1(neighbors), count_edges(neighbors)
        for k in dict.fromkeys(attacks):
            for method in dict.fromkeys(methods):
                for seed in dict.fromkeys(_seeds_of(method, seeds)):
                    planned = PlannedRun(name, digest, len(neighbors), m, k, method, seed, key, neighbors, nodes)
                    runs.setdefault(planned.key, planned)  # the same graph under two names runs once
    return list(runs.values())
