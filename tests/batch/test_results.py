"""Tables, CSV and plots of a batch database, on a database with known contents."""

import csv
import json

import pytest

pytest.importorskip("matplotlib")
from matplotlib.image import imread  # noqa: E402

from quorvel_tools import batch  # noqa: E402
from quorvel_tools.batch import charts, reporting  # noqa: E402
from quorvel_tools.batch import tables as results  # noqa: E402


def _outcome(weight, *, bound=None, proven=None, trajectory=None, status="ok", total=1.0, own=None):
    if status == "failed":
        return {"status": "failed", "error": "RuntimeError: boom"}
    trajectory = trajectory or [[0.1, weight + 5], [0.4, weight]]
    return {
        "status": status,
        "weight": weight,
        "raw_weight": weight - 1,
        "lower_bound": bound,
        "proven": proven,
        "defended": 1,
        "time_to_best": trajectory[-1][0],
        "total_time": total,
        "wall_time": total + 0.2,
        "iterations": 10,
        "trajectory": trajectory,
        "labels": [1] * weight,
        "versions": {"quorvel": "x"},
        "search_trajectory": own,
    }


# The module's search: its own weight falls within milliseconds; only the final labelling is certified.
VNS_OWN = [[0.0, 30], [0.002, 22], [0.01, 18], [0.9, 14]]


# (graph, k, method, seed) -> outcome
CONTENTS = {
    ("myciel4", 2, "certified", 1): _outcome(12),
    ("myciel4", 2, "certified", 2): _outcome(14),
    ("myciel4", 2, "certified", 3): _outcome(13, status="interrupted"),
    ("myciel4", 2, "vns", 1): _outcome(15, trajectory=[[1.0, 15]], own=VNS_OWN),
    ("myciel4", 2, "vns", 2): _outcome(15, trajectory=[[1.0, 15]], own=VNS_OWN),
    ("myciel4", 2, "vns", 3): _outcome(None, status="failed"),
    ("myciel4", 2, "exact", 1): _outcome(11, bound=10, proven=0, trajectory=[[2.0, 11]], total=2.0),
    ("grid-6x6", 1, "vns", 1): _outcome(20),
    ("grid-6x6", 1, "vns", 2): _outcome(21),
    ("grid-6x6", 2, "vns", 1): _outcome(None, status="failed"),
}

TABLES = """\
myciel4 (23 vertices, 71 edges), k = 2; best lower bound: 10
  method     runs  failed  best   mean  spread  worst    gap  time to best
  certified     3       0    12  13.00    1.00     14  16.7%        0.40 s
  vns           3       1    15  15.00       -     15  33.3%        1.00 s
  exact         1       0    11  11.00       -     11   9.1%        2.00 s

grid-6x6 (36 vertices, 60 edges), k = 1; best lower bound: none
  method  runs  failed  best   mean  spread  worst  gap  time to best
  vns        2       0    20  20.50       -     21    -        0.40 s

grid-6x6 (36 vertices, 60 edges), k = 2; best lower bound: none
  method  runs  failed  best  mean  spread  worst  gap  time to best
  vns        1       1     -     -       -      -    -             -
"""


@pytest.fixture
def db(tmp_path):
    """CONTENTS as stored; a method without a seed has several rows, as a database of earlier batches may."""
    path = tmp_path / "runs.sqlite"
    planned = {
        (run.graph, run.k, run.method, run.seed): run
        for seed in (1, 2, 3)
        for run in batch.plan(["myciel4", "grid-6x6"], [1, 2], [seed], batch.METHODS)
    }
    connection = batch.open_database(str(path))
    for key, outcome in CONTENTS.items():
        batch.store(connection, planned[key], outcome)
    connection.close()
    return str(path)


def assert_png(path, min_bytes=10_000):
    with open(path, "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"
    image = imread(path)
    assert image.shape[0] > 200 and image.shape[1] > 300
    assert image[..., :3].std() > 0.05  # more than a blank canvas
    assert len(open(path, "rb").read()) > min_bytes


def test_tables_per_graph_and_k(db):
    instances = results.summarize(results.load_runs(db))
    assert results.format_tables(instances) == TABLES
    certified = instances[0].methods[0]
    assert (certified.weights, certified.mean, certified.gap) == ([12, 14, 13], 13.0, pytest.approx(2 / 12))
    assert (instances[0].bound, instances[0].proven) == (10, False)


def test_a_method_run_with_several_option_sets_gets_a_line_each(tmp_path):
    path = str(tmp_path / "runs.sqlite")
    connection = batch.open_database(path)
    for options, weight in (({"iter_limit": 5}, 9), ({"iter_limit": 50}, 8)):
        (planned,) = batch.plan(["myciel4"], [1], [1], ["vns"], options)
        batch.store(connection, planned, _outcome(weight))
    connection.close()
    text = results.format_tables(results.summarize(results.load_runs(path)))
    assert [line.split()[:6] for line in text.splitlines()[2:]] == [
        ["vns", '{"iter_limit":', "5}", "1", "0", "9"],
        ["vns", '{"iter_limit":', "50}", "1", "0", "8"],
    ]


def test_csv_holds_every_row(db, tmp_path):
    runs = results.load_runs(db)
    path = tmp_path / "runs.csv"
    results.write_csv(runs, str(path))
    with open(path, newline="") as f:
        read = list(csv.DictReader(f))
    assert len(read) == len(CONTENTS)
    assert [(row["graph"], int(row["k"]), row["method"], int(row["seed"])) for row in read] == list(CONTENTS)
    assert [row["status"] for row in read].count("failed") == 2
    first = read[0]
    assert json.loads(first["labels"]) == [1] * 12 and json.loads(first["trajectory"]) == [[0.1, 17], [0.4, 12]]
    assert first["lower_bound"] == "" and first["weight"] == "12"
    assert {"graph_hash", "n", "m", "options", "versions", "started", "error", "time_to_best"} <= set(first)


def test_report_command_writes_table_csv_and_plots(db, tmp_path, quorvel_cli, capsys):
    plots, table = tmp_path / "plots", tmp_path / "all.csv"
    assert quorvel_cli(["report", db, "--csv", str(table), "--plots", str(plots)]) == 0
    out = capsys.readouterr().out
    assert out.startswith(TABLES) and "wrote 8 plots" in out
    assert table.exists()
    # the instance with no result gets no plots
    assert sorted(p.name for p in plots.iterdir()) == sorted(
        "{}-{}.{}".format(kind, name, ext)
        for kind in ("convergence", "comparison")
        for name in ("myciel4-k2", "grid-6x6-k1")
        for ext in ("png", "svg")
    )
    for png in plots.glob("*.png"):
        assert_png(png)
    for svg in plots.glob("*.svg"):
        text = svg.read_text()
        assert "<svg" in text and text.count("<path") > 20


def test_graphs_with_one_file_name_get_plots_of_their_own(tmp_path):
    path = str(tmp_path / "runs.sqlite")
    connection = batch.open_database(str(path))
    for directory, source in (("a", "myciel4"), ("b", "grid-6x6")):
        (tmp_path / directory).mkdir()
        graph = tmp_path / directory / "g.edges"
        from quorvel_tools import read_graph

        neighbors = read_graph(source)
        graph.write_text("".join("{} {}\n".format(u, v) for u, row in enumerate(neighbors) for v in row if u < v))
        (planned,) = batch.plan([str(graph)], [1], [1], ["vns"])
        batch.store(connection, planned, _outcome(7))
    connection.close()
    made = reporting.report(path, plots=str(tmp_path / "plots"))
    assert len(made.plots) == 8 and len(set(made.plots)) == 8


@pytest.mark.parametrize("content", [None, b"not a database at all, just some text\n" * 20])
def test_report_refuses_what_is_not_a_batch_database(tmp_path, quorvel_cli, capsys, content):
    path = tmp_path / "x.sqlite"
    if content is not None:
        path.write_bytes(content)
    assert quorvel_cli(["report", str(path)]) == 2
    assert str(path) in capsys.readouterr().err


def test_a_seeded_method_with_one_run_shows_no_spread(tmp_path):
    path = str(tmp_path / "runs.sqlite")
    connection = batch.open_database(path)
    (planned,) = batch.plan(["myciel4"], [1], [4], ["certified"])
    batch.store(connection, planned, _outcome(9))
    connection.close()
    (stats,) = results.summarize(results.load_runs(path))[0].methods
    assert (stats.runs, stats.mean, stats.spread) == (1, 9.0, None)


def _ticks_inside(ax):
    low, high = ax.get_ylim()
    return [tick for tick in ax.get_yticks() if low <= tick <= high]


@pytest.mark.parametrize("graph, k", [("myciel4", 2), ("grid-6x6", 1)])
def test_weight_axes_have_whole_number_ticks(db, graph, k):
    (instance,) = [i for i in results.summarize(results.load_runs(db)) if (i.graph, i.k) == (graph, k)]
    figures = [charts.convergence(instance), charts.comparison(instance)]
    for figure in figures:
        figure.canvas.draw()  # tick positions are settled when drawn
    axes = [figures[0].axes[0], figures[1].axes[0]]
    for ax in axes:
        ticks = _ticks_inside(ax)
        assert len(ticks) >= 2 and all(tick == int(tick) for tick in ticks), ticks


def test_a_single_weight_still_gets_whole_number_ticks(tmp_path):
    path = str(tmp_path / "runs.sqlite")
    connection = batch.open_database(path)
    (planned,) = batch.plan(["myciel4"], [1], [1], ["exact"])
    batch.store(connection, planned, _outcome(8, trajectory=[[0.3, 8]]))
    connection.close()
    (instance,) = results.summarize(results.load_runs(path))
    for figure in (charts.convergence(instance), charts.comparison(instance)):
        figure.canvas.draw()
        ticks = _ticks_inside(figure.axes[0])
        assert 8 in ticks and all(tick == int(tick) for tick in ticks), ticks


def test_convergence_shows_each_methods_own_trajectory_on_a_log_time_axis(db):
    (instance,) = [i for i in results.summarize(results.load_runs(db)) if (i.graph, i.k) == ("myciel4", 2)]
    figure = charts.convergence(instance)
    certified, vns, exact = figure.axes
    assert [ax.get_title() for ax in figure.axes] == ["certified", "vns", "exact"]
    # drops within the first milliseconds are spread out, not squashed against the axis
    assert all(ax.get_xscale() == "log" for ax in figure.axes)
    # the vns panel: the search's own weight over time (dashed), then the certified final labelling
    own = [line for line in vns.get_lines() if line.get_linestyle() == "--" and line.get_label().startswith("one run")]
    assert len(own) == 2 and all(list(line.get_ydata()) == [30, 22, 18, 14, 14] for line in own)
    assert all(line.get_xdata()[0] > 0 for line in own)  # the start at 0 s is shown at the axis' left end
    assert own[0].get_label() == "one run (no seed): search's own weight"
    final = [line for line in vns.get_lines() if line.get_linestyle() == "-"]
    assert [list(line.get_ydata()) for line in final] == [[15, 15], [15, 15]]
    # the certified panel: one line per seed with its own improvements, nothing dashed but the bound
    seeds = [line.get_label() for line in certified.get_lines() if line.get_linestyle() == "-"]
    assert seeds == ["seed 1", "seed 2", "seed 3"]
    assert [line.get_label() for line in certified.get_lines() if line.get_linestyle() == "--"] == ["lower bound"]
    # the exact method kept its final labelling only, and the panel says so
    assert [text.get_text() for text in exact.texts] == ["final labelling only: no improvements recorded"]
    assert not certified.texts and not vns.texts


def test_convergence_keeps_a_linear_time_axis_when_nothing_happens_early(db):
    (instance,) = [i for i in results.summarize(results.load_runs(db)) if (i.graph, i.k) == ("grid-6x6", 1)]
    (ax,) = charts.convergence(instance).axes
    assert ax.get_xscale() == "linear" and ax.get_xlim()[0] == 0


def _tick_labels_apart(figure):
    """Each panel's shown x tick labels, after checking that none overlaps the next and no offset text is shown."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg

    canvas = FigureCanvasAgg(figure)
    canvas.draw()
    renderer = canvas.get_renderer()
    shown = []
    for ax in figure.axes:
        labels = [label for label in ax.get_xticklabels() if label.get_text() and label.get_visible()]
        boxes = sorted((label.get_window_extent(renderer) for label in labels), key=lambda box: box.x0)
        assert all(left.x1 <= right.x0 for left, right in zip(boxes, boxes[1:])), [t.get_text() for t in labels]
        assert ax.xaxis.get_offset_text().get_text() == ""
        shown.append([label.get_text() for label in labels])
    return shown


@pytest.mark.parametrize(
    "contents, scale",
    [
        # A single vns point beside a certified search whose improvements span four decades.
        (
            {
                "certified": _outcome(12, trajectory=[[0.001, 20], [0.05, 14], [9.0, 12]], total=10.0),
                "vns": _outcome(15, trajectory=[[10.000171, 15]], total=10.000171),
            },
            "log",
        ),
        ({"vns": _outcome(15, trajectory=[[10.000171, 15]], total=10.000171)}, "linear"),  # that point alone
        # The run ends a hair after its one certified point: a span of 0.00001 s on its own axis.
        (
            {
                "certified": _outcome(12, trajectory=[[0.001, 20], [0.05, 14], [9.0, 12]], total=10.0),
                "vns": _outcome(15, trajectory=[[10.000171, 15]], total=10.00018),
            },
            "log",
        ),
    ],
)
def test_convergence_ticks_stay_readable_for_a_single_point(tmp_path, contents, scale):
    path = str(tmp_path / "runs.sqlite")
    connection = batch.open_database(path)
    for method, outcome in contents.items():
        (planned,) = batch.plan(["myciel4"], [2], [1], [method])
        batch.store(connection, planned, outcome)
    connection.close()
    (instance,) = results.summarize(results.load_runs(path))
    figure = charts.convergence(instance)
    for labels in _tick_labels_apart(figure):
        assert 2 <= len(labels) <= 10, labels
    for ax in figure.axes:
        assert ax.get_xscale() == scale
        low, high = ax.get_xlim()
        assert low < 10.000171 < high and high - low > 1  # the point inside a span of seconds, not a sliver
