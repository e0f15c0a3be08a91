"""A picture of a labelling: the graph, each vertex coloured and marked with its label.

Drawn with matplotlib's object interface only (no pyplot, so no display and no
global figure state); needs the ``experiments`` extra
(``pip install 'quorvel[experiments]'``) or matplotlib and networkx.
"""

import os
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple, Union

from quorvel_tools._numbers import judged_labels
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


#: Up to this many vertices networkx's spring layout places them; beyond, :func:`_spring` does, in numpy.
_NETWORKX_LAYOUT_MAX = 500
#: Up to this many vertices each is marked with its label written on it.
_WRITTEN_MAX = 400
#: Vertices the force layout gives its full number of rounds; larger graphs get fewer (each costs n^2).
_FULL_ROUNDS_MAX = 5000
_ROUNDS = 50


def layout(neighbors: Sequence[Sequence[int]], seed: int = 0) -> List[Point]:
    """Place the vertices with a spring (force-directed) layout.

    Up to 500 vertices networkx's spring layout places them; larger graphs
    are placed by the same kind of layout in numpy, without scipy, in
    blocks of rows (its rounds cost ``n**2`` each: past 5,000 vertices it
    makes fewer of them).

    Parameters
    ----------
    neighbors : sequence of sequences of int
        Adjacency lists (drawn undirected).
    seed : int
        Seed of the layout: the same graph and seed give the same places.

    Returns
    -------
    list of (float, float)
        One point per vertex.
    """
    edges = _edges(neighbors)
    n = len(neighbors)
    if n > _NETWORKX_LAYOUT_MAX:
        return _spring(n, edges, seed)
    import networkx

    graph = networkx.Graph()
    graph.add_nodes_from(range(n))
    graph.add_edges_from(edges)
    placed = networkx.spring_layout(graph, seed=seed)
    return [(float(placed[v][0]), float(placed[v][1])) for v in range(n)]


def _spring(n: int, edges: Sequence[Tuple[int, int]], seed: int) -> List[Point]:
    """Fruchterman and Reingold's layout: every pair repels, every edge pulls, steps cooling each round."""
    import numpy

    generator = numpy.random.default_rng(seed)  # its own, seeded
    places = generator.random((n, 2))
    ends = numpy.array(edges, dtype=numpy.int64).reshape(-1, 2)
    u, v = ends[:, 0], ends[:, 1]
    ideal2 = 1.0 / n  # the square of the ideal edge length in the unit square
    ideal = ideal2**0.5
    rounds = _ROUNDS if n <= _FULL_ROUNDS_MAX else max(5, int(_ROUNDS * (_FULL_ROUNDS_MAX / n) ** 2))
    step = 0.1
    cooling = step / (rounds + 1)
    block = max(1, (1 << 21) // n)  # rows per block: a few tens of MB of differences at a time
    for _ in range(rounds):
        moves = numpy.zeros((n, 2))
        for start in range(0, n, block):
            differences = places[start : start + block, None, :] - places[None, :, :]
            squares = numpy.einsum("ijk,ijk->ij", differences, differences)
            numpy.maximum(squares, 1e-9, out=squares)
            moves[start : start + block] += numpy.einsum("ijk,ij->ik", differences, ideal2 / squares)
        stretch = places[u] - places[v]
        pull = stretch * (numpy.sqrt(numpy.einsum("ij,ij->i", stretch, stretch)) / ideal)[:, None]
        numpy.add.at(moves, u, -pull)
        numpy.add.at(moves, v, pull)
        lengths = numpy.sqrt(numpy.einsum("ij,ij->i", moves, moves))
        numpy.maximum(lengths, 1e-12, out=lengths)
        places += moves * (numpy.minimum(lengths, step) / lengths)[:, None]
        step -= cooling
    return [(float(x), float(y)) for x, y in places]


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
        Node name (as the graph reader names it: GraphML ids, GML labels or
        ids) to point; None for another format, an unreadable file or a node
        without both coordinates.
    """
    from quorvel_tools.formats import read_node_attributes

    try:
        attributes_by_node = read_node_attributes(path)
    except OSError:
        return None
    if attributes_by_node is None:
        return None
    found: Dict[Any, Point] = {}
    for node, attributes in attributes_by_node.items():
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
    """Draw the graph with every vertex coloured by its label, and up to 400 vertices marked with it.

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
        or by the names in ``nodes``; by default a seeded spring layout
        (:func:`layout`).
    path : str or os.PathLike, optional
        Save the figure there (format by extension).
    ax : matplotlib.axes.Axes, optional
        Draw into these axes instead of a new figure; the legend stays
        inside them.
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
    neighbors, graph_nodes, given = graph_and_labels(neighbors, labels)
    labels = judged_labels(given)  # drawn one by one anyway: judged here, naming the entry
    nodes = graph_nodes if nodes is None else nodes
    _check_fit(neighbors, labels, nodes, k)
    n = len(neighbors)
    points = _given_positions(positions, n, nodes) if positions is not None else layout(neighbors)
    if ax is None:
        from matplotlib.figure import Figure

        side = min(12.0, max(5.0, n**0.5 * 1.1))
        ax = Figure(figsize=(side, side), dpi=100).add_subplot()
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
        save_figure(ax.figure, path, bbox_inches="tight")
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
    # Up to _WRITTEN_MAX vertices each carries its label written on it; beyond, the markers would
    # cover one another, so they shrink and the colour alone (and the legend) tells the label.
    written = n <= _WRITTEN_MAX
    size = max(60.0, min(500.0, 9000.0 / max(n, 1))) if written else max(6.0, 24000.0 / n)
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    ax.scatter(
        xs,
        ys,
        c=values,
        cmap=colours,
        norm=norm,
        s=size,
        edgecolors="#333333",
        linewidths=0.6 if written else 0.3,
        zorder=2,
    )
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
    for v in range(n if written else 0):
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
    # Inside the axes it describes, where it hides the fewest vertices, so that it never spills
    # over a neighbouring subplot.
    ax.legend(handles=handles, loc="best", frameon=True, framealpha=0.85, fontsize=8)


def _title(values: List[int], k: Optional[int], attack: List[int], nodes: Optional[Sequence[Any]]) -> str:
    title = "{} vertices, weight {}".format(len(values), sum(values))
    if k is None:
        return title
    if attack:
        shown = [literal(str(nodes[v])) if nodes is not None else str(v) for v in attack]
        return title + "\nattack on {} is not defended (k = {})".format(", ".join(shown), k)
    return title + ", defends every attack of {} vertices".format(k)


def literal(text: str) -> str:
    """``text`` drawn as it stands: a ``$`` in a name must not start mathtext."""
    return text.replace("$", r"\$")


def save_figure(figure: Any, path: Union[str, "os.PathLike[str]"], **options: Any) -> None:
    """Save ``figure`` to ``path`` atomically, in the format of its extension (PNG without one)."""
    import io

    from quorvel_tools._atomic import write_bytes_atomically

    extension = os.path.splitext(os.fspath(path))[1][1:].lower()
    buffer = io.BytesIO()
    figure.savefig(buffer, format=extension or None, **options)
    write_bytes_atomically(path, buffer.getvalue())
