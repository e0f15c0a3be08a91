"""The quorvel command, run the way a user runs it."""

import dataclasses
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time

import networkx as nx
import pytest

from quorvel import greedy_uncovered
from quorvel_tools import OPTIONS, SolveResult, certify, examples, read_graph, repair, solve, tighten
from quorvel_tools.cli import cmd_solve, main, render
from quorvel_tools.methods import RUNNERS
from quorvel_tools.options import flag

from helpers import DEFAULT_OPTIONS, on_a_terminal, run_on_terminal

# Short runs of the module's search: the iteration limit ends them, so their output is fixed.
FAST = ["--method", "vns", "--time-limit", "100", "--iter-limit", "20"]
PATH_EDGES = "0 1\n1 2\n"  # the path 0-1-2
CITIES = "paris lyon\nlyon nice {'weight': 3}\nnice paris\nnice monaco\n"


def quorvel(*args, input=None, cwd=None):
    """Run ``python -m quorvel_tools ARGS``; return the finished process."""
    return subprocess.run(
        [sys.executable, "-m", "quorvel_tools", *map(str, args)],
        capture_output=True,
        text=True,
        cwd=cwd,
        timeout=120,
        input=input,
    )


def summary(stdout):
    """The report as a dict: label -> value; the raw search's lines as 'raw LABEL'."""
    lines = {}
    for line in stdout.splitlines():
        label, _, value = line.partition(":")
        key = "raw " + label.strip() if line.startswith("  ") else label
        lines[key] = value.strip()
    return lines


def without_times(stdout):
    return re.sub(r"[0-9]+\.[0-9]{3} s", "T s", stdout)


@pytest.fixture
def grid_files(tmp_path):
    """The 6x6 grid written in several formats, under names with the usual extensions."""
    graph = read_graph("grid-6x6")
    edges = [(u, v) for u in range(len(graph)) for v in graph[u] if u < v]
    files = {
        "matrix": tmp_path / "grid.csv",
        "edgelist": tmp_path / "grid.edges",
        "dimacs": tmp_path / "grid.col",
        "graphml": tmp_path / "grid.graphml",
    }
    with open(examples.path("grid-6x6")) as f:
        files["matrix"].write_text(f.read())
    files["edgelist"].write_text("# grid\n" + "".join("{} {} {{}}\n".format(u, v) for u, v in edges))
    files["dimacs"].write_text(
        "c grid\np edge 36 {}\n".format(len(edges)) + "".join("e {} {}\n".format(u + 1, v + 1) for u, v in edges)
    )
    nx.write_graphml(nx.Graph(edges), str(files["graphml"]))
    return files


@pytest.mark.parametrize("name, k", [(name, k) for name in examples.names() for k in (2, 3)])
def test_solve_each_example(name, k):
    done = quorvel("solve", name, "--attacks", k, *FAST)
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""
    lines = summary(done.stdout)
    graph = read_graph(name)
    assert list(lines) == [
        "Graph",
        "Attacks",
        "Weight",
        "Verdict",
        "Method",
        "Total time",
        "Stopped by",
        "Raw search (the search's own labelling, before repair and tighten)",
        "raw Weight",
        "raw Own sample",
        "raw Repair and tighten",
        "raw Iterations",
        "raw Time to best",
        "raw Search time",
    ]
    assert lines["Graph"].startswith("{} ({} vertices, ".format(name, len(graph)))
    assert lines["Verdict"].startswith("every attack is defended (exact check of all")
    assert lines["raw Iterations"] == "20"  # as performed, not the module's counter


def test_report_of_a_fixed_run():
    # The search leaves an attack undefended; repair and tighten make up for it.
    done = quorvel(*"solve geometric-60 -k 3 --method vns --time-limit 999.5 --iter-limit 100 --show-labels".split())
    assert done.returncode == 0, done.stderr
    labels = json.loads(summary(done.stdout)["Labels"])
    assert without_times(done.stdout) == (
        "Graph:                geometric-60 (60 vertices, 194 edges)\n"
        "Attacks:              K = 3: 34,220 attacks of 3 vertices\n"
        "Weight:               36 (certified)\n"
        "Verdict:              every attack is defended (exact check of all 34,220 attacks)\n"
        "Method:               the module's search (vns), no seed or stall limit: it draws from the module's own "
        "generator; "
        "time limit rounded up to 1000 s\n"
        "Total time:           T s\n"
        "Stopped by:           the iteration limit\n"
        "Raw search (the search's own labelling, before repair and tighten):\n"
        "  Weight:             33, leaves attack [0, 17, 50] undefended\n"
        "  Own sample:         no undefended attack among the attacks it samples\n"
        "  Repair and tighten: added 4 units, removed 1 unit\n"
        "  Iterations:         100\n"
        "  Time to best:       T s\n"
        "  Search time:        T s\n"
        "Labels:               {}\n".format(json.dumps(labels))
    )
    assert sum(labels) == 36 and certify(read_graph("geometric-60"), labels, 3).defended


def test_raw_reports_the_search_labelling_and_its_verdict():
    done = quorvel(
        "solve", "geometric-60", "-k", "3", "--method", "vns", "--time-limit", "1000", "--iter-limit", "100", "--raw"
    )
    assert done.returncode == 1
    lines = summary(done.stdout)
    assert lines["Weight"] == "33 (the method's own labelling, not repaired)"
    assert lines["Verdict"] == "attack on vertices [0, 17, 50] is NOT defended (exact check)"
    assert "raw Repair and tighten" not in lines


def test_report_wording(tmp_path):
    # One of everything: singular nouns; a lower bound with its gap; an interrupted certified search.
    result = solve([[1], [0]], 1, method="vns", time_limit=100, iter_limit=1)
    assert render.graph_lines("pair", result.neighbors, 1) == [
        "Graph:                pair (2 vertices, 1 edge)",
        "Attacks:              K = 1: 2 attacks of 1 vertex",
    ]
    assert render.graph_lines("one", [[]], 1)[1] == "Attacks:              K = 1: 1 attack of 1 vertex"
    bounded = dataclasses.replace(
        result,
        lower_bound=1,
        labels=[1, 2],
        method="certified",
        options=dataclasses.replace(result.options, seed=17),
        search=dataclasses.replace(result.search, interrupted=True),
        units_added=1,
        units_removed=0,
    )
    lines = render.solve_report(bounded, "pair")
    assert lines[2:8] == [
        "Weight:               3 (certified)",
        "Verdict:              every attack is defended (exact check of all 2 attacks)",
        "Lower bound:          1 (gap 66.7%)",
        "Method:               certified search, seed 17 (--seed 17 repeats it)",
        "Interrupted:          by Ctrl-C; the best labelling found until then is shown",
        "Total time:           {:.3f} s".format(bounded.total_time),
    ]
    assert "  Repair and tighten: added 1 unit, removed 0 units" in lines
    proven = dataclasses.replace(result, lower_bound=result.weight, proven=True)
    assert "Lower bound:          2 (gap 0.0%: the weight is optimal)" in render.solve_report(proven, "pair")


@pytest.mark.parametrize("format", ["matrix", "edgelist", "dimacs", "graphml"])
def test_each_format_by_extension_content_and_standard_input(grid_files, format):
    by_extension = quorvel("solve", grid_files[format], "-k", "2", *FAST)
    assert by_extension.returncode == 0, by_extension.stderr
    assert summary(by_extension.stdout)["Graph"] == "{} (36 vertices, 60 edges)".format(grid_files[format])
    renamed = grid_files[format].with_suffix(".txt")
    renamed.write_text(grid_files[format].read_text())
    by_content = quorvel("solve", renamed, "-k", "2", *FAST)
    by_stdin = quorvel("solve", "-", "-k", "2", *FAST, input=renamed.read_text())
    assert summary(by_stdin.stdout)["Graph"] == "standard input (36 vertices, 60 edges)"
    # Same graph, same draws: the same report apart from the graph's name and the times.
    strip = lambda out: {k: v for k, v in summary(without_times(out)).items() if k != "Graph"}
    assert strip(by_content.stdout) == strip(by_stdin.stdout) == strip(by_extension.stdout)


def test_names_in_names_out(tmp_path):
    graph = tmp_path / "cities.txt"
    graph.write_text(CITIES)
    out = tmp_path / "result.json"
    done = quorvel("solve", graph, "-k", "1", *FAST, "--show-labels", "--json", out)
    assert done.returncode == 0, done.stderr
    shown = json.loads(summary(done.stdout)["Labels"])
    assert list(shown) == ["paris", "lyon", "nice", "monaco"]
    result = SolveResult.from_dict(json.loads(out.read_text()))
    assert result.labels_by_node == shown and result.nodes == list(shown)
    # A labelling by name, in any order, is read back by name.
    labels = tmp_path / "labels.json"
    labels.write_text(json.dumps({"monaco": 0, "nice": 0, "lyon": 0, "paris": 2}))
    check = quorvel("check", graph, labels, "-k", "1")
    assert check.returncode == 1
    assert summary(check.stdout)["Verdict"] == 'attack on vertices ["monaco"] is NOT defended (exact check)'
    labels.write_text(json.dumps({"monaco": 1, "nice": 2, "lyon": 0, "paris": 0}))
    assert quorvel("check", graph, labels, "-k", "1").returncode == 0


# The hash of grid-6x6's lists, as solve --json records it (check refuses a result made for another graph).
GRID_HASH = "sha256:eb39f6bc3d1d316250d9d79b3c8e6655ae507183379201db9561a3b0c8bec448"


def test_json_output_is_the_result_and_check_reads_it(tmp_path):
    out = tmp_path / "result.json"
    done = quorvel(
        "solve", "grid-6x6", "-k", "2", *FAST, "--json", out, "--certify", "sampled", "--certify-budget", "100"
    )
    assert done.returncode == 0, done.stderr
    assert os.listdir(str(tmp_path)) == ["result.json"]  # no temporary file left behind
    document = json.loads(out.read_text())
    result = SolveResult.from_dict(document)
    assert document == dict(
        result.to_dict(),
        command="solve",
        graph=document["graph"],
        sampled_certification=document["sampled_certification"],
        versions=document["versions"],
    )
    assert document["graph"] == {
        "source": "grid-6x6",
        "file": examples.path("grid-6x6"),
        "format": "matrix",
        "vertices": 36,
        "hash": GRID_HASH,
    }
    assert (result.method, result.k, result.seed, result.iterations) == ("vns", 2, None, 20)
    assert result.options.to_dict() == dict(DEFAULT_OPTIONS, time_limit=100.0, iter_limit=20)
    assert certify(read_graph("grid-6x6"), result.labels, 2).defended
    assert result.weight == result.raw_weight + result.units_added - result.units_removed
    # 630 attacks, budget 100: every 6th attack, 105 checks.
    sampled = document["sampled_certification"]
    assert (sampled["attacks"], sampled["checked"], sampled["defended"]) == (630, 105, True)
    assert summary(done.stdout)["Sampled check"] == "no undefended attack among 105 of 630 attacks checked"
    assert document["versions"]["quorvel"] == "0.1.0"

    # The JSON file is a labelling file for 'check'; '-' sends JSON to standard output, the report to stderr.
    check = quorvel("check", "grid-6x6", out, "-k", "2", "--json", "-")
    assert check.returncode == 0, check.stderr
    assert summary(check.stderr)["Weight"] == str(result.weight)
    checked = json.loads(check.stdout)
    assert (checked["command"], checked["labels"], checked["defended"]) == ("check", result.labels, True)


@pytest.mark.parametrize("content", ["0\n2\n0\n", "[0, 2, 0]", "# path\n0\n\n 2 \n0", '{"2": 0, "1": 2, "0": 0}'])
def test_check_names_the_undefended_attack(tmp_path, content):
    graph = tmp_path / "path.edges"
    graph.write_text(PATH_EDGES)
    labels = tmp_path / "labels.txt"
    labels.write_text(content)
    for done in (
        quorvel("check", graph, labels, "--attacks", "2", "--certify", "sampled"),
        quorvel("check", graph, "-", "--attacks", "2", "--certify", "sampled", input=content),
    ):
        assert done.returncode == 1
        assert done.stderr == ""
        lines = summary(done.stdout)
        assert lines["Weight"] == "2"
        assert lines["Verdict"] == "attack on vertices [0, 2] is NOT defended (exact check)"
        assert lines["Sampled check"] == "attack on vertices [0, 2] is NOT defended"


def test_convert(tmp_path):
    out = tmp_path / "myciel4.csv"
    done = quorvel("convert", "myciel4", out)
    assert done.returncode == 0, done.stderr
    with open(examples.path("myciel4")) as f:
        assert out.read_text() == f.read()
    dimacs = tmp_path / "g.col"
    dimacs.write_text("p edge 4 3\ne 1 2\ne 2 3\ne 3 4\n")
    done = quorvel("convert", dimacs, out)
    assert done.stdout == "Wrote {}: 4 vertices, 3 edges, as an adjacency matrix\n".format(out)
    assert out.read_text() == "0,1,0,0\n1,0,1,0\n0,1,0,1\n0,0,1,0\n"
    # The extension decides, --to overrides it, '-' is standard output; names survive.
    cities = tmp_path / "cities.txt"
    cities.write_text(CITIES)
    done = quorvel("convert", cities, tmp_path / "cities.graphml")
    assert done.stdout.endswith("as GraphML\n")
    written, read = nx.read_graphml(str(tmp_path / "cities.graphml")), nx.read_edgelist(str(cities))
    assert list(written) == list(read) and set(map(frozenset, written.edges)) == set(map(frozenset, read.edges))
    done = quorvel("convert", tmp_path / "cities.graphml", "-", "--to", "edgelist")
    assert done.stdout == "paris lyon\nparis nice\nlyon nice\nnice monaco\n"
    assert done.stderr == "Wrote standard output: 4 vertices, 4 edges, as an edge list\n"
    done = quorvel("convert", "-", tmp_path / "back.col", input=done.stdout)
    assert (tmp_path / "back.col").read_text() == "p edge 4 4\ne 1 2\ne 1 3\ne 2 3\ne 3 4\n"


def test_examples_listing():
    done = quorvel("examples")
    assert done.returncode == 0
    lines = done.stdout.splitlines()
    assert [line.split()[0] for line in lines] == examples.names()
    assert lines[0].split()[1:5] == ["36", "vertices", "60", "edges"]


def test_installed_script_and_help():
    script = os.path.join(os.path.dirname(sys.executable), "quorvel")
    done = subprocess.run([script, "solve", "--help"], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0
    flags = [flag(option) for option in OPTIONS] + [
        "--method",
        "--exact",
        "--bound",
        "--raw",
        "--certify",
        "--certify-budget",
        "--show-labels",
        "--json",
        "--format",
        "--quiet",
    ]
    for name in flags:
        assert name in done.stdout, name
    assert "--seed N" in done.stdout and "--stall SECONDS" in done.stdout and "--time-limit SECONDS" in done.stdout
    assert "(default: 10)" in done.stdout and "(default: 50,000)" in done.stdout


@pytest.mark.parametrize(
    "args, message",
    [
        (["solve", "nowhere.csv", "-k", "2"], "nowhere.csv: no such file, nor a bundled example"),
        (["solve", "{bad}", "-k", "2"], "{bad}, line 2: field 2 is not a number: 'x'"),
        (
            ["solve", "{txt}", "-k", "2"],
            "{txt}, line 1: cannot tell the graph format: lines of two comma-separated names, as in an edge list",
        ),
        (["solve", "{txt}", "-k", "2", "--format", "pajek"], "argument --format: invalid choice: 'pajek'"),
        (["solve", "grid-6x6", "-k", "-1"], "k = -1 is out of range: an attack hits 1 to 36 vertices on this graph"),
        (["solve", "grid-6x6", "-k", "0", "--method", "vns"], "k = 0 is out of range: an attack hits 1 to 36"),
        (["solve", "grid-6x6", "-k", "37", "--method", "exact"], "k = 37 is out of range: an attack hits 1 to 36"),
        (["solve", "grid-6x6", "-k", "0"], "k = 0 is out of range"),
        (["solve", "grid-6x6", "-k", "37"], "k = 37 is out of range"),
        (["check", "grid-6x6", "{labels36}", "-k", "0"], "k = 0 is out of range: an attack hits 1 to 36"),
        (["check", "grid-6x6", "{labels36}", "-k", "-1"], "k = -1 is out of range"),
        (["check", "grid-6x6", "{labels36}", "-k", "37"], "k = 37 is out of range"),
        (["solve", "grid-6x6", "-k", "two"], "argument --attacks/-k: 'two' is not a whole number"),
        (["solve", "grid-6x6"], "the following arguments are required: --attacks"),
        (["solve", "grid-6x6", "-k", "2", "--time-limit", "-5"], "argument --time-limit: -5 is not between 0 and"),
        (["solve", "grid-6x6", "-k", "2", "--move-prob", "1.5"], "argument --move-prob: 1.5 is not between 0 and 1"),
        (["solve", "grid-6x6", "-k", "2", "--tries", "0"], "argument --tries: 0 is too small (at least 1)"),
        (["solve", "grid-6x6", "-k", "2", "--seed", "x"], "argument --seed: 'x' is not a whole number"),
        (["solve", "grid-6x6", "-k", "2", "--method", "tabu"], "argument --method: invalid choice: 'tabu'"),
        (
            ["solve", "grid-6x6", "-k", "2", "--k-min", "3", "--k-max", "2"],
            "--k-max (2) must not be smaller than --k-min (3)",
        ),
        (["solve", "grid-6x6", "-k", "2", "--json", "{tmp}/no/dir/out.json"], "cannot write there, no such directory"),
        (
            ["solve", "grid-6x6", "-k", "2", "--tiem-limit", "5"],
            "unrecognized arguments: --tiem-limit 5 (see 'quorvel solve --help')",
        ),
        (
            ["check", "grid-6x6", "{labels3}", "-k", "2", "extra"],
            "unrecognized arguments: extra (see 'quorvel check --help')",
        ),
        (["check", "grid-6x6", "{labels3}", "-k", "2"], "the labelling has 3 labels, but the graph has 36 vertices"),
        (["check", "grid-6x6", "{labels_bad}", "-k", "2"], "line 2: expected one whole number per line, found 'x'"),
        (["check", "grid-6x6", "{labels_negative}", "-k", "2"], "the label of vertex 1 is -1; labels must be from 0"),
        (["check", "grid-6x6", "{tmp}/missing.txt", "-k", "2"], "missing.txt: No such file or directory"),
        (["check", "-", "-", "-k", "2"], "GRAPH and LABELS cannot both be standard input"),
        (
            ["solve", "grid-6x6", "-k", "2", "--method", "vns", "--start", "{labels36}"],
            "--start applies to --method exact only, not to --method vns",
        ),
        (
            ["solve", "grid-6x6", "-k", "2", "--exact", "--start", "{labels3}"],
            "the labelling has 3 labels, but the graph has 36 vertices",
        ),
        (
            ["solve", "grid-6x6", "-k", "2", "--exact", "--start", "{labels_bad}"],
            "line 2: expected one whole number per line, found 'x'",
        ),
        (
            ["solve", "grid-6x6", "-k", "2", "--exact", "--start", "{labels_negative}"],
            "the label of vertex 1 is -1; labels must be from 0",
        ),
        (
            ["solve", "grid-6x6", "-k", "2", "--exact", "--start", "{tmp}/missing.txt"],
            "missing.txt: No such file or directory",
        ),
        (["solve", "-", "-k", "2", "--exact", "--start", "-"], "GRAPH and --start cannot both be standard input"),
        (["convert", "nowhere.col", "{tmp}/out.csv"], "nowhere.col: no such file, nor a bundled example"),
        (["convert", "grid-6x6", "{tmp}/out.txt"], "cannot tell which format to write from the name; name it"),
        ([], "the following arguments are required: COMMAND"),
    ],
)
def test_user_errors(tmp_path, args, message):
    (tmp_path / "bad.csv").write_text("0,1\n1,x\n")
    (tmp_path / "graph.txt").write_text("a,b\n")
    (tmp_path / "labels3.txt").write_text("0\n2\n0\n")
    (tmp_path / "labels36.txt").write_text("1\n" * 36)
    (tmp_path / "labels_bad.txt").write_text("0\nx\n")
    (tmp_path / "labels_negative.txt").write_text("[0, -1]")
    names = {
        "bad": tmp_path / "bad.csv",
        "txt": tmp_path / "graph.txt",
        "tmp": tmp_path,
        "labels3": tmp_path / "labels3.txt",
        "labels_bad": tmp_path / "labels_bad.txt",
        "labels_negative": tmp_path / "labels_negative.txt",
        "labels36": tmp_path / "labels36.txt",
    }
    done = quorvel(*[arg.format(**names) for arg in args], input="")
    assert done.returncode == 2
    assert done.stdout == ""
    assert done.stderr.count("\n") == 1 and done.stderr.startswith("quorvel: error: ")
    assert message.format(**names) in done.stderr


@pytest.mark.parametrize(
    "args, needs",
    [
        (["--exact"], "--method exact needs quorvel_tools.exact"),
        (["--method", "vns", "--bound"], "--bound needs quorvel_tools.exact"),
        (["--method", "certified"], "--method certified needs quorvel_tools.certified"),
    ],
)
def test_a_method_this_installation_lacks(monkeypatch, capsys, args, needs):
    for method in ("exact", "certified"):
        monkeypatch.delitem(RUNNERS, method)
    assert main(["solve", "grid-6x6", "-k", "2", *args]) == 2
    assert capsys.readouterr() == ("", "quorvel: error: {}, which this installation does not have\n".format(needs))


@pytest.mark.parametrize(
    "module, args, message",
    [
        ("distributed", ["batch", "grid-6x6", "-k", "2", "--db", "{tmp}/r.sqlite"], "'quorvel batch' needs"),
        ("matplotlib", ["report", "{tmp}/r.sqlite", "--plots", "{tmp}"], "plots need"),
        ("matplotlib", ["plot", "grid-6x6", "{tmp}/labels.txt", "-o", "{tmp}/p.png"], "'quorvel plot' needs"),
    ],
)
def test_a_missing_extra_is_named_with_how_to_install_it(monkeypatch, capsys, tmp_path, module, args, message):
    monkeypatch.setitem(sys.modules, module, None)
    assert main([arg.format(tmp=tmp_path) for arg in args]) == 2
    assert capsys.readouterr() == (
        "",
        "quorvel: error: {} the experiments extra: pip install 'quorvel[experiments]'\n".format(message),
    )
    assert os.listdir(str(tmp_path)) == []  # refused before anything is written


def test_exact_and_bound_report_the_lower_bound():
    path = "0 1\n1 2\n2 3\n3 4\n"
    exact = summary(quorvel("solve", "-", "-k", "1", "--exact", "--time-limit", "60", input=path).stdout)
    assert exact["Weight"] == "4 (certified)" and exact["Method"] == "exact method"
    assert exact["Lower bound"] == "4 (gap 0.0%: the weight is optimal)"
    bounded = summary(quorvel("solve", "geometric-60", "-k", "2", *FAST, "--bound", "60").stdout)
    bound, gap = re.fullmatch(r"([0-9]+) \(gap ([0-9.]+)%.*\)", bounded["Lower bound"]).groups()
    weight = int(bounded["Weight"].split()[0])
    assert int(bound) <= weight and float(gap) == pytest.approx(100 * (weight - int(bound)) / weight, abs=0.05)
    # The status line shows the bound beside the search's weight.
    status, stdout, terminal = on_a_terminal(
        "solve", "geometric-60", "-k", "2", "--method", "vns", "--time-limit", "1", "--bound", "60"
    )
    assert status == 0 and "computing a lower bound..." in terminal
    assert re.search(r"search's weight [0-9]+ \(checked on samples\), lower bound {}".format(bound), terminal)


def test_verbose_lines_stay_off_the_report():
    done = quorvel(
        "solve", "grid-6x6", "-k", "2", "--method", "vns", "--time-limit", "100", "--iter-limit", "5", "--verbose"
    )
    assert done.returncode == 0
    assert done.stdout.startswith("Graph:") and "iter:" not in done.stdout
    assert done.stderr.startswith("Initial solution fitness: ") and "s iter: 5 k: " in done.stderr


VNS_INTERRUPTED = "by Ctrl-C; the module's search keeps its labelling, so its certified greedy start is shown"


@pytest.mark.parametrize("signum", [signal.SIGINT, signal.SIGTERM])
def test_a_signal_ends_the_module_search_with_its_start_certified(tmp_path, signum):
    out = tmp_path / "result.json"
    process = subprocess.Popen(
        [sys.executable, "-m", "quorvel_tools"]
        + "solve geometric-60 -k 3 --method vns --time-limit 600 --verbose --show-labels --json".split()
        + [str(out)],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    lines = []
    started = threading.Event()

    def drain():  # a full pipe would hold the search in a write
        for line in process.stderr:
            lines.append(line)
            started.set()

    reader = threading.Thread(target=drain)
    reader.start()
    try:
        assert started.wait(60)  # the search has started once it reports
        time.sleep(0.5)
        process.send_signal(signum)
        stdout = process.stdout.read()
        process.wait(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        reader.join()
    assert lines[0].startswith("Initial solution fitness: ")
    assert process.returncode == 130
    assert cmd_solve.STOPPING_VNS + "\n" in lines and "quorvel: interrupted\n" not in lines
    assert not any("Traceback" in line for line in lines)
    report = summary(stdout)
    assert (report["Interrupted"], report["Stopped by"]) == (VNS_INTERRUPTED, "Ctrl-C")
    assert "raw Iterations" not in report  # the search's steps are lost with it
    assert os.listdir(str(tmp_path)) == ["result.json"]  # whole, and nothing beside it
    written = SolveResult.from_dict(json.loads(out.read_text()))
    assert (written.interrupted, written.stop_reason.text) == (True, "Ctrl-C")
    assert written.labels == json.loads(report["Labels"])
    assert written.search.labels == greedy_uncovered(written.neighbors, 3)[0]
    assert certify(written.neighbors, written.labels, 3).defended


@pytest.mark.parametrize("stage", ["interrupted_start", "tighten"])
def test_a_second_ctrl_c_while_the_module_start_is_finished_ends_at_once(tmp_path, stage):
    # A stand-in for the stage that takes its time, as on a large graph.
    prelude = (
        "import sys, time\n"
        "import quorvel_tools\n"
        "def slow(*args):\n"
        "    sys.stderr.write('finishing slowly\\n')\n"
        "    sys.stderr.flush()\n"
        "    time.sleep(600)\n"
        "setattr(sys.modules['quorvel_tools.solve'], {!r}, slow)\n".format(stage)
    )
    pressed = []

    def react(seen, process):
        if (not pressed and b"iterations" in seen) or (len(pressed) == 1 and b"finishing slowly" in seen):
            pressed.append(1)
            process.send_signal(signal.SIGINT)

    out = tmp_path / "result.json"
    status, stdout, terminal = run_on_terminal(
        ["solve", "geometric-60", "-k", "3", "--method", "vns", "--time-limit", "600", "--json", out],
        react,
        prelude=prelude,
    )
    assert (status, stdout, len(pressed)) == (130, "", 2)
    assert cmd_solve.STOPPING_VNS in terminal and terminal.endswith("quorvel: interrupted\r\n")
    assert os.listdir(str(tmp_path)) == []


# ------------------------------------------------------------ the certified search


@pytest.mark.parametrize(
    "method, weight",
    [
        ("vns", r"search's weight [0-9]+ \(checked on samples\)"),
        ("certified", "best certified weight [0-9]+"),
    ],
)
def test_status_line_on_a_terminal_only(method, weight):
    seed = ["--seed", "3"] if method == "certified" else []  # the module's search takes no seed
    args = ["solve", "geometric-60", "-k", "2", "--method", method, *seed, "--time-limit", "1.5"]
    status, stdout, terminal = on_a_terminal(*args)
    assert status == 0
    lines = re.findall(r"searching: [0-9.]+ s of [0-9]+(?:\.5)? s, [0-9,]+ iterations?, " + weight, terminal)
    assert len(lines) >= 2 and "\r" in terminal  # redrawn in place
    assert stdout.startswith("Graph:") and "searching" not in stdout
    quiets = [("--quiet",)] + ([("--verbose", "--iter-limit", "3")] if method == "vns" else [])
    for quiet in (on_a_terminal(*args, *flags) for flags in quiets):
        assert quiet[0] == 0 and "searching" not in quiet[2]
    piped = quorvel(*args)
    assert piped.returncode == 0 and piped.stderr == ""


def test_ctrl_c_while_the_status_line_shows():
    status, stdout, terminal = on_a_terminal(
        "solve", "geometric-60", "-k", "3", "--method", "vns", "--time-limit", "600", interrupt=True
    )
    assert status == 130 and summary(stdout)["Interrupted"] == VNS_INTERRUPTED
    assert cmd_solve.STOPPING_VNS in terminal and "quorvel: interrupted" not in terminal


def test_ctrl_c_keeps_the_certified_search_best(tmp_path):
    out = tmp_path / "r.json"
    args = "solve geometric-60 -k 3 --time-limit 600 --stall 600 --show-labels --json".split()
    status, stdout, terminal = on_a_terminal(*args, out, interrupt=True)
    assert status == 130
    lines = summary(stdout)
    assert lines["Interrupted"] == "by Ctrl-C; the best labelling found until then is shown"
    assert certify(read_graph("geometric-60"), json.loads(lines["Labels"]), 3).defended
    written = SolveResult.from_dict(json.loads(out.read_text()))
    assert written.interrupted and written.labels == json.loads(lines["Labels"])


@pytest.mark.parametrize("threads", [1, 2])
def test_seed_reproducibility(threads):
    # Two threads are two searches that meet every 8,192 iterations: 40,000 make several meetings.
    runs = [
        quorvel(
            "solve",
            "geometric-60",
            "-k",
            "2",
            "--seed",
            seed,
            "--iter-limit",
            "40000",
            "--threads",
            str(threads),
            "--time-limit",
            "600",
            "--show-labels",
        )
        for seed in (11, 11)
    ]
    assert runs[0].returncode == 0, runs[0].stderr
    assert summary(runs[0].stdout)["Labels"] == summary(runs[1].stdout)["Labels"]
    assert summary(runs[0].stdout)["Method"] == "certified search, seed 11 (--seed 11 --threads {} repeats it)".format(
        threads
    )
    assert summary(runs[0].stdout)["Stopped by"] == "the iteration limit"
    assert summary(runs[0].stdout)["raw Iterations"] == "40,000"
    # Stopped by the clock, the run claims no repetition and says how to get one.
    timed = quorvel(
        "solve", "geometric-60", "-k", "2", "--seed", "11", "--threads", str(threads), "--time-limit", "0.5"
    )
    assert summary(timed.stdout)["Method"] == (
        "certified search, seed 11 (a run the clock stopped does not repeat exactly; --seed 11 --threads {} with "
        "--iter-limit N does)".format(threads)
    )
    assert summary(timed.stdout)["Stopped by"] == "the time limit"


def test_stall_ends_the_search(tmp_path):
    out = tmp_path / "r.json"
    done = quorvel(
        "solve", "grid-6x6", "-k", "1", "--seed", "1", "--time-limit", "300", "--stall", "0.5", "--json", out
    )
    assert done.returncode == 0, done.stderr
    result = SolveResult.from_dict(json.loads(out.read_text()))
    assert result.options.stall == 0.5 and result.total_time < 150 and not result.interrupted


def test_attack_sets_too_large_for_memory_are_refused(monkeypatch, capsys):
    import quorvel_tools.memory

    monkeypatch.setattr(quorvel_tools.memory, "default_budget", lambda: 1000)
    assert main(["solve", "grid-6x6", "-k", "2", "--method", "vns"]) == 2
    out, err = capsys.readouterr()
    assert out == "" and err.startswith("quorvel: error: the search would hold about 127.2 KB")
    assert err.endswith("or use method 'certified', which builds no attack sets\n")


def test_exact_from_a_start_file(tmp_path):
    graph = read_graph("grid-6x6")
    start = [2 if v % 4 == 0 else 0 for v in range(36)]
    tightened = sum(tighten(graph, repair(graph, start, 2), 2))
    labels = tmp_path / "start.txt"
    labels.write_text("".join("{}\n".format(label) for label in start))
    out = tmp_path / "r.json"
    done = quorvel("solve", "grid-6x6", "-k", "2", "--exact", "--start", labels, "--time-limit", "2", "--json", out)
    assert done.returncode == 0, done.stderr
    result = SolveResult.from_dict(json.loads(out.read_text()))
    assert result.method == "exact" and result.defended and result.weight <= tightened
    assert result.trajectory[0][1] <= tightened and result.trajectory[-1][1] == result.weight
