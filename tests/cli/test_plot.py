"""Pictures of labellings: what is drawn where, and the plot command."""

import json

import pytest

pytest.importorskip("matplotlib")
from matplotlib.collections import PathCollection  # noqa: E402
from matplotlib.colors import to_rgba  # noqa: E402

from quorvel_tools import (
    certify,  # noqa: E402
    formats,  # noqa: E402
)
from quorvel_tools.plot import file_positions, layout, plot_labelling  # noqa: E402

# A path 0-1-2-3-4 with its coordinates on a line.
PATH = [[1], [0, 2], [1, 3], [2, 4], [3]]
POSITIONS = [(float(i), 0.0) for i in range(5)]
DEFENDED = [0, 2, 0, 2, 0]  # k = 1: every end or middle vertex has a neighbour with a unit to spare
LOSING = [0, 2, 0, 0, 2]  # k = 2 loses {0, 2} (vertex 1 can send one unit only) among others


def _collections(figure):
    (ax,) = figure.axes
    return ax, [c for c in ax.collections if isinstance(c, PathCollection)]


def _rings(ax):
    red = to_rgba("#d62728")
    return [c for c in ax.collections if len(c.get_edgecolors()) and tuple(c.get_edgecolors()[0]) == red]


def test_a_certified_labelling_is_drawn_where_asked_with_its_labels():
    figure = plot_labelling(PATH, DEFENDED, k=1, positions=POSITIONS)
    ax, points = _collections(figure)
    assert [list(map(float, p)) for p in points[0].get_offsets()] == [list(p) for p in POSITIONS]
    assert [int(v) for v in points[0].get_array()] == DEFENDED
    assert [(t.get_text(), t.xy) for t in ax.texts] == [(str(label), p) for label, p in zip(DEFENDED, POSITIONS)]
    assert not _rings(ax)
    assert ax.get_title() == "5 vertices, weight 4, defends every attack of 1 vertices"
    assert len(ax.collections[0].get_segments()) == 4  # each edge once


def test_an_undefended_attack_is_ringed_and_named():
    certificate = certify(PATH, LOSING, 2)
    assert not certificate.defended
    nodes = ["a", "b", "c", "d", "e"]
    figure = plot_labelling(PATH, LOSING, k=2, nodes=nodes, positions={n: p for n, p in zip(nodes, POSITIONS)})
    ax = figure.axes[0]
    (ring,) = _rings(ax)
    assert [tuple(map(float, p)) for p in ring.get_offsets()] == [POSITIONS[v] for v in certificate.attack]
    assert ax.get_title().endswith(
        "attack on {} is not defended (k = 2)".format(", ".join(nodes[v] for v in certificate.attack))
    )
    assert "undefended attack" in [t.get_text() for t in ax.get_legend().get_texts()]


def test_without_k_nothing_is_checked_and_the_layout_repeats(tmp_path):
    figure = plot_labelling(PATH, LOSING, path=tmp_path / "p.svg")
    assert not _rings(figure.axes[0]) and figure.axes[0].get_title() == "5 vertices, weight 4"
    assert "<svg" in (tmp_path / "p.svg").read_text()
    assert layout(PATH) == layout(PATH) and len(set(layout(PATH))) == 5


def test_draws_into_given_axes():
    from matplotlib.figure import Figure

    figure = Figure()
    figure.add_subplot(1, 2, 1)
    ax = figure.add_subplot(1, 2, 2)
    assert plot_labelling(PATH, DEFENDED, positions=POSITIONS, ax=ax) is figure
    assert len(ax.texts) == 5 and len(figure.axes) == 2


@pytest.mark.parametrize(
    "labels, positions, message",
    [
        ([0, 1], None, "2 labels for 5 vertices"),
        (DEFENDED, POSITIONS[:4], "4 points for 5 vertices"),
        (DEFENDED, {0: (0, 0)}, "lack vertex 1"),
    ],
)
def test_mismatched_inputs_are_refused(labels, positions, message):
    with pytest.raises(ValueError, match=message):
        plot_labelling(PATH, labels, positions=positions)


@pytest.mark.parametrize("k", [0, -1, 6])
def test_an_attack_size_outside_the_graph_is_refused(k):
    with pytest.raises(ValueError, match=r"^k = {} is out of range: an attack hits 1 to 5 vertices".format(k)):
        plot_labelling(PATH, DEFENDED, k=k, positions=POSITIONS)


@pytest.fixture
def graph_file(tmp_path):
    path = tmp_path / "path.edges"
    path.write_text("0 1\n1 2\n2 3\n3 4\n")
    return str(path)


@pytest.mark.parametrize(
    "labels_text, k, status",
    [
        ("\n".join(map(str, DEFENDED)) + "\n", "1", 0),
        (json.dumps(LOSING), "2", 1),
        ("# a comment\n" + "\n".join(map(str, DEFENDED)), None, 0),
    ],
)
def test_plot_command(tmp_path, graph_file, quorvel_cli, capsys, labels_text, k, status):
    labels, picture = tmp_path / "labels.txt", tmp_path / "picture.png"
    labels.write_text(labels_text)
    positions = tmp_path / "xy.txt"
    positions.write_text("".join("{} {}\n".format(x, y) for x, y in POSITIONS))
    argv = ["plot", graph_file, str(labels), "-o", str(picture), "--positions", str(positions)]
    assert quorvel_cli(argv + (["--attacks", k] if k else [])) == status
    assert capsys.readouterr().out == "wrote {}\n".format(picture)
    assert picture.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and picture.stat().st_size > 5_000


@pytest.mark.parametrize(
    "labels_text, extra, message",
    [
        ("0\n1\n", [], "has 2 labels, but the graph has 5 vertices"),
        ("0\nx\n0\n0\n0\n", [], "line 2"),
        ("[0, 1, ", [], "not valid JSON"),
        ("0\n0\n0\n0\n0\n", ["--positions", "{tmp}/missing.txt"], "missing.txt"),
        ("0\n0\n0\n0\n0\n", ["-o", "{tmp}/nowhere/p.png"], "no such directory"),
        ("0\n0\n0\n0\n0\n", ["-k", "0"], "path.edges: k = 0 is out of range: an attack hits 1 to 5 vertices"),
        ("0\n0\n0\n0\n0\n", ["-k", "6"], "path.edges: k = 6 is out of range: an attack hits 1 to 5 vertices"),
    ],
)
def test_plot_command_refuses_bad_input(tmp_path, graph_file, quorvel_cli, capsys, labels_text, extra, message):
    labels = tmp_path / "labels.txt"
    labels.write_text(labels_text)
    argv = ["plot", graph_file, str(labels), "-o", str(tmp_path / "p.png")] + [a.format(tmp=tmp_path) for a in extra]
    assert quorvel_cli(argv) == 2
    assert message in capsys.readouterr().err
    assert not (tmp_path / "p.png").exists()


@pytest.fixture
def located_files(tmp_path):
    """The path graph as GraphML with x and y attributes, and as GML with graphics blocks."""
    import networkx

    graph = networkx.Graph()
    for v, (x, y) in enumerate(POSITIONS):
        graph.add_node("v{}".format(v), x=x, y=y + 1)
    graph.add_edges_from(("v{}".format(u), "v{}".format(v)) for u, row in enumerate(PATH) for v in row if u < v)
    graphml = tmp_path / "path.graphml"
    networkx.write_graphml(graph, str(graphml))
    gml = tmp_path / "path.gml"
    gml.write_text(
        "graph [\n"
        + "".join(
            '  node [ id {0} label "v{0}" graphics [ x {1} y {2} ] ]\n'.format(v, x, y + 1)
            for v, (x, y) in enumerate(POSITIONS)
        )
        + "".join("  edge [ source {} target {} ]\n".format(u, v) for u, row in enumerate(PATH) for v in row if u < v)
        + "]\n"
    )
    return graphml, gml


def test_coordinates_come_from_graphml_and_gml_files(located_files, tmp_path):
    expected = {"v{}".format(v): (x, y + 1) for v, (x, y) in enumerate(POSITIONS)}
    for path in located_files:
        assert file_positions(path) == expected
    assert file_positions(tmp_path / "missing.graphml") is None
    (tmp_path / "plain.edges").write_text("0 1\n")
    assert file_positions(tmp_path / "plain.edges") is None


@pytest.mark.skipif("graphml" not in formats.FORMATS, reason="GraphML graphs are not read here")
def test_plot_command_draws_a_graphml_file_where_it_places_its_nodes(located_files, tmp_path, quorvel_cli, monkeypatch):
    drawn = {}
    import quorvel_tools.plot as plot_module

    real = plot_module.plot_labelling
    monkeypatch.setattr(plot_module, "plot_labelling", lambda *a, **kw: drawn.update(kw) or real(*a, **kw))
    labels = tmp_path / "labels.json"
    labels.write_text(json.dumps(DEFENDED))
    assert quorvel_cli(["plot", str(located_files[0]), str(labels), "-o", str(tmp_path / "p.png"), "-k", "1"]) == 0
    assert drawn["positions"] == [(x, y + 1) for x, y in POSITIONS]


def test_a_solve_result_draws_itself(tmp_path):
    from quorvel_tools.solve import SolveResult, solve

    if not hasattr(SolveResult, "plot"):
        pytest.skip("this SolveResult cannot draw itself")
    result = solve("myciel4", 2, iter_limit=20, time_limit=10)
    figure = result.plot(str(tmp_path / "r.png"))
    assert (tmp_path / "r.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert figure.axes[0].get_title() == "23 vertices, weight {}, defends every attack of 2 vertices".format(
        result.weight
    )


def test_a_large_graph_is_spread_out_by_its_layout_not_put_on_a_circle():
    import math

    side = 25  # 625 vertices: past networkx's layout, placed by the package's own
    grid = [
        [
            v + d
            for d in (-side, -1, 1, side)
            if 0 <= v + d < side * side and (d in (-side, side) or (v + d) // side == v // side)
        ]
        for v in range(side * side)
    ]
    points = layout(grid, seed=3)
    assert points == layout(grid, seed=3) and points != layout(grid, seed=4)
    edges = [math.dist(points[u], points[v]) for u in range(len(grid)) for v in grid[u] if u < v]
    span = max(math.dist(p, q) for p in points[::7] for q in points[::7])
    assert sum(edges) / len(edges) < span / 12  # neighbours close (as networkx's spring layout places them)
    centre = [sum(c) / len(points) for c in zip(*points)]
    radii = sorted(math.dist(p, centre) for p in points)
    assert radii[len(radii) // 10] < radii[-1] / 3  # many vertices near the middle: on a circle none is


def test_the_legend_stays_inside_the_axes_it_describes():
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    figure = Figure(figsize=(8, 4))
    left, right = figure.subplots(1, 2)
    square = [[1, 3], [0, 2, 4], [1, 5], [0, 4, 6], [1, 3, 5, 7], [2, 4, 8], [3, 7], [4, 6, 8], [5, 7]]
    places = [(float(v % 3), float(v // 3)) for v in range(9)]
    plot_labelling(square, [0, 0, 0, 0, 3, 0, 0, 0, 0], k=2, positions=places, ax=left)
    canvas = FigureCanvasAgg(figure)
    canvas.draw()
    legend = left.get_legend().get_window_extent(canvas.get_renderer())
    box = left.get_window_extent(canvas.get_renderer())
    assert box.x0 <= legend.x0 and legend.x1 <= box.x1 and box.y0 <= legend.y0 and legend.y1 <= box.y1
    assert legend.x1 < right.get_window_extent(canvas.get_renderer()).x0


def test_the_plot_command_notes_a_large_graph_without_coordinates(tmp_path, quorvel_cli, capsys):
    graph = tmp_path / "ring.edges"
    graph.write_text("".join("{} {}\n".format(v, (v + 1) % 501) for v in range(501)))
    labels = tmp_path / "labels.txt"
    labels.write_text("2\n0\n" * 250 + "2\n")
    assert quorvel_cli(["plot", str(graph), str(labels), "-o", str(tmp_path / "ring.png")]) == 0
    assert capsys.readouterr().err == (
        "quorvel: note: {} gives no vertex coordinates, so its 501 vertices are placed by a spring layout "
        "(--positions FILE, or x and y in a GraphML or GML file, places them)\n".format(graph)
    )


@pytest.mark.parametrize(
    "labels, error, message",
    [
        ([0, 2.5, 0, 2, 0], TypeError, "labels[1] must be a whole number, not 2.5"),
        ([0, "2", 0, 2, 0], TypeError, "labels[1] must be a whole number, not '2'"),
        (
            [0, 2**40, 0, 2, 0],
            ValueError,
            "labels[1] is 1099511627776, out of range: it must be from -2,147,483,648 to 2,147,483,647",
        ),
    ],
)
def test_labels_that_are_no_whole_numbers_are_refused_before_drawing(labels, error, message):
    with pytest.raises(error) as caught:
        plot_labelling(PATH, labels, positions=POSITIONS)
    assert str(caught.value) == message
