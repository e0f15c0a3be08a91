"""A picture of a labelling: the graph, each vertex coloured and marked with its label.

Drawn with matplotlib's object interface only (no pyplot, so no display and no
global figure state); needs the ``experiments`` extra
(``pip install 'quorvel[experiments]'``) or matplotlib and networkx.
"""

import os
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple, Union

from quorvel_tools.graphs import GraphInput, LabelsInput, check_attack_size, graph_and_labels

__all__ = ["Positions", "file_positions", "layout", "plot_labelling"]

Point = Tuple[float, float]
Positions = Union[Sequence[Sequence[float]], Mapping[Any, Sequence[float]]]

_ATTACK_COLOUR = "#d62728"
_EDGE_COLOUR = "#9a9a9a"


def _edges(neighbors: Sequence[Sequence[int]]) -> List[Tuple[int, int]]:
    # Each pair once: the picture is undirected even when the lists are not symmetric.
    pairs = {(min(u, v), max(u, v)) for u, row in enumerate(neighbors) for v in row if u != v}
    return sorted(pairs)


def layout(neighbors: Sequence[Sequence[int]], seed: int = 0) -> List[Point]:
    """Place the vertices with a networkx spring layout.

    Parameters
    ----------
    neighbors : sequence of sequences of int
        Adjacency lists (drawn undirected).
    seed : int
        Seed of the layout: the same graph and seed give the same places.

    Returns
    -------
    list of (float, float)
        One point per vertex; a circle when the spring layout needs scipy and
        it is missing.
    """
    import networkx

    graph = networkx.Graph()
    graph.add_nodes_from(range(len(neighbors)))
    graph.add_edges_from(_edges(neighbors))
    try:
        placed = networkx.spring_layout(graph, seed=seed)
    except ImportError:  # large graphs need scipy for the spring layout
        placed = networkx.circular_layout(graph)
    return [(float(placed[v][0]), float(placed[v][1])) for v in range(len(neighbors))]


def file_positions(path: Union[str, "os.PathLike[str]"]) -> Optional[Dict[Any, Point]]:
    """Read the coordinates a GraphML or GML file gives its nodes.

    Node attributes ``x`` and ``y`` count, and so does a GML ``graphics``
    block holding them (as graph editors write it).

    Parameters
    ----------
    path : str or os.PathLike
        The graph file.

    Returns
    -------
    dict or None
        Node name (as networkx reads it: GraphML ids, GML labels) to point;
        None for another format, an unreadable file or a node without both
        coordinates.
    """
    extension = os.path.splitext(os.fspath(path))[1].lower()
    if extension not in (".graphml", ".gml") or not os.path.isfile(path):
        return None
    import networkx

    try:
        if extension == ".graphml":
            graph = networkx.read_graphml(path)
        else:
            with open(path, encoding="utf-8", errors="replace") as f:
                graph = networkx.parse_gml(f.read().splitlines())
    except Exception:  # not readable as such: the graph reader reports it
        return None
    found: Dict[Any, Point] = {}
    for node, attributes in graph.nodes(data=True):
        place = attributes.get("graphics", attributes)
        try:
            found[node] = (float(place["x"]), float(place["y"]))
        except (KeyError, TypeError, ValueError):
            return None
    return found or None


def _given_positions(positions: Positions, n: int, nodes: Optional[Sequence[Any]]) -> List[Point]:
    if isinstance(positions, Mapping):
        keys: Sequence[Any] = list(nodes) if nodes is not None and nodes[0] in positions else list(range(n))
        missing = [key for key in keys if key not in positions]
        if missing:
            raise ValueError("positions lack vertex {!r}".format(missing[0]))
        points = [positions[key] for key in keys]
    else:
        points = list(positions)
        if len(points) != n:
            raise ValueError("positions give {} points for {} vertices".format(len(points), n))
    return [(float(point[0]), float(point[1])) for point in points]


def plot_labelling(
    neighbors: GraphInput,
    labels: LabelsInput,
    *,
    k: Optional[int] = None,
    nodes: Optional[Sequence[Any]] = None,
    positions: Optional[Positions] = None,
    path: Optional[Union[str, "os.PathLike[str]"]] = None,
    ax: Any = None,
    title: Optional[str] = None,
) -> Any:
    """Draw the graph with every vertex coloured and annotated by its label.

    Parameters
    ----------
    neighbors : GraphInput
        Any graph :func:`~quorvel_tools.solve` accepts (adjacency lists, a
        networkx graph, a graph file).
    labels : sequence of int or mapping
        One label per vertex, or a mapping from vertex name to label.
    k : int, optional
        Check the labelling exactly (:func:`~quorvel_tools.certify`): when it
        loses some attack of ``k`` vertices, the vertices of one such attack
        are ringed in red and named in the title.
    nodes : sequence, optional
        Vertex names, shown in the title; by default the names the graph
        input gives.
    positions : sequence or mapping, optional
        Each vertex's coordinates, in vertex order or keyed by vertex number
        or by the names in ``nodes``; by default a seeded spring layout.
    path : str or os.PathLike, optional
        Save the figure there (format by extension).
    ax : matplotlib.axes.Axes, optional
        Draw into these axes instead of a new figure.
    title : str, optional
        Instead of the size, weight and verdict.

    Returns
    -------
    matplotlib.figure.Figure
        The figure drawn into.

    Raises
    ------
    ValueError
        For labels, names or positions that do not match the graph, or a
        ``k`` outside 1 to the number of vertices.
    """
    neighbors, graph_nodes, labels = graph_and_labels(neighbors, labels)
    nodes = graph_nodes if nodes is None else nodes
    _check_fit(neighbors, labels, nodes, k)
    n = len(neighbors)
    points = _given_positions(positions, n, nodes) if positions is not None else layout(neighbors)
    if ax is None:
        from matplotlib.figure import Figure

        side = min(12.0, max(5.0, n**0.5 * 1.1))
        ax = Figure(figsize=(side + 1.5, side), dpi=100).add_subplot()
    attack = _undefended_attack(neighbors, labels, k)
    values = [max(0, int(label)) for label in labels]
    _draw(ax, neighbors, points, labels, values, attack)
    _legend(ax, values, attack)
    ax.set_title(title if title is not None else _title(values, k, attack, nodes), fontsize=10)
    ax.set_aspect("equal", adjustable="box")
    ax.autoscale_view()
    ax.margins(0.08)
    ax.set_axis_off()
    if path is not None:
        ax.figure.savefig(os.fspath(path), bbox_inches="tight")
    return ax.figure


def _check_fit(
    neighbors: Sequence[Sequence[int]], labels: Sequence[int], nodes: Optional[Sequence[Any]], k: Optional[int]
) -> None:
    n = len(neighbors)
    if len(labels) != n:
        raise ValueError("the labelling has {} labels for {} vertices".format(len(labels), n))
    if nodes is not None and len(nodes) != n:
        raise ValueError("nodes names {} vertices, the graph has {}".format(len(nodes), n))
    if k is not None:
        check_attack_size(k, n)


def _undefended_attack(neighbors: Sequence[Sequence[int]], labels: Sequence[int], k: Optional[int]) -> List[int]:
    """The attack the exact check finds undefended; empty without ``k`` or when every attack is defended."""
    if k is None:
        return []
    from quorvel_tools.certificate import certify

    certificate = certify(neighbors, labels, k)
    return [] if certificate.defended else list(certificate.attack)


def _colours(values: Sequence[int]) -> Tuple[Any, Any, int]:
    """One colour per label value from 0 to the largest: the colour map, its norm and the largest."""
    from matplotlib import colormaps
    from matplotlib.colors import BoundaryNorm

    top = max([1] + list(values))
    return colormaps["YlGnBu"].resampled(top + 1), BoundaryNorm([v - 0.5 for v in range(top + 2)], top + 1), top


def _draw(
    ax: Any,
    neighbors: Sequence[Sequence[int]],
    points: List[Point],
    labels: Sequence[int],
    values: List[int],
    attack: List[int],
) -> None:
    """The edges, the vertices coloured by label, the attack ringed, each vertex's label written on it."""
    from matplotlib.collections import LineCollection

    n = len(neighbors)
    segments = [[points[u], points[v]] for u, v in _edges(neighbors)]
    ax.add_collection(LineCollection(segments, colors=_EDGE_COLOUR, linewidths=0.8, zorder=1))
    colours, norm, top = _colours(values)
    size = max(60.0, min(500.0, 9000.0 / max(n, 1)))
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    ax.scatter(xs, ys, c=values, cmap=colours, norm=norm, s=size, edgecolors="#333333", linewidths=0.6, zorder=2)
    if attack:
        ax.scatter(
            [xs[v] for v in attack],
            [ys[v] for v in attack],
            s=size * 2.2,
            facecolors="none",
            edgecolors=_ATTACK_COLOUR,
            linewidths=2.2,
            zorder=3,
        )
    font = max(5.0, min(10.0, 220.0 / max(n, 1) ** 0.5 / 2))
    for v in range(n):
        dark = values[v] > top * 0.55
        ax.annotate(
            str(labels[v]),
            (xs[v], ys[v]),
            ha="center",
            va="center",
            fontsize=font,
            color="white" if dark else "black",
            zorder=4,
        )


def _legend(ax: Any, values: List[int], attack: List[int]) -> None:
    """One entry per label value with its count, and one for the undefended attack."""
    from matplotlib.lines import Line2D

    colours, norm, _ = _colours(values)
    counts: Dict[int, int] = {}
    for value in values:
        counts[value] = counts.get(value, 0) + 1
    handles = [
        Line2D(
            [],
            [],
            marker="o",
            linestyle="",
            markersize=8,
            markerfacecolor=colours(norm(value)),
            markeredgecolor="#333333",
            label="label {} ({}x)".format(value, counts[value]),
        )
        for value in sorted(counts)
    ]
    if attack:
        handles.append(
            Line2D(
                [],
                [],
                marker="o",
                linestyle="",
                markersize=10,
                markerfacecolor="none",
                markeredgecolor=_ATTACK_COLOUR,
                markeredgewidth=2,
                label="undefended attack",
            )
        )
    ax.legend(handles=handles, loc="upper left", bbox_to_anchor=(1.0, 1.0), frameon=False, fontsize=8)


def _title(values: List[int], k: Optional[int], attack: List[int], nodes: Optional[Sequence[Any]]) -> str:
    title = "{} vertices, weight {}".format(len(values), sum(values))
    if k is None:
        return title
    if attack:
        shown = [str(nodes[v]) if nodes is not None else str(v) for v in attack]
        return title + "\nattack on {} is not defended (k = {})".format(", ".join(shown), k)
    return title + ", defends every attack of {} vertices".format(k)
