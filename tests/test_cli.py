"""The quorvel command, run the way a user runs it."""

import json
import os
import signal
import subprocess
import sys
import time

import pytest

from quorvel_tools import certify, examples, read_graph

# Short searches: the iteration limit ends them, so their output is fixed.
FAST = ["--time-limit", "100", "--iter-limit", "20"]
PATH_EDGES = "0 1\n1 2\n"  # the path 0-1-2


def quorvel(*args, cwd=None):
    """Run ``python -m quorvel_tools ARGS``; return the finished process."""
    return subprocess.run(
        [sys.executable, "-m", "quorvel_tools", *map(str, args)], capture_output=True, text=True, cwd=cwd, timeout=120
    )


def summary(stdout):
    """The summary lines as a dict: label -> value."""
    lines = {}
    for line in stdout.splitlines():
        label, _, value = line.partition(":")
        lines[label] = value.strip()
    return lines


@pytest.fixture
def grid_files(tmp_path):
    """The 6x6 grid written in each format, under names with the usual extensions."""
    graph = read_graph("grid-6x6")
    edges = [(u, v) for u in range(len(graph)) for v in graph[u] if u < v]
    files = {
        "matrix": tmp_path / "grid.csv",
        "edgelist": tmp_path / "grid.edges",
        "dimacs": tmp_path / "grid.col",
    }
    with open(examples.path("grid-6x6")) as f:
        files["matrix"].write_text(f.read())
    files["edgelist"].write_text("# grid\n" + "".join("{} {}\n".format(u, v) for u, v in edges))
    files["dimacs"].write_text(
        "c grid\np edge 36 {}\n".format(len(edges)) + "".join("e {} {}\n".format(u + 1, v + 1) for u, v in edges)
    )
    return files


@pytest.mark.parametrize("name, k", [(name, k) for name in examples.names() for k in (2, 3)])
def test_solve_each_example(name, k):
    done = quorvel("solve", name, "--attacks", k, *FAST)
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""
    lines = summary(done.stdout)
    graph = read_graph(name)
    assert list(lines) == [
        "Graph", "Attacks", "Weight", "Search's weight", "Quasi-infeasibility", "Certification",
        "Iterations", "Time to best", "Total time",
    ]
    assert lines["Graph"].startswith("{} ({} vertices, ".format(name, len(graph)))
    assert lines["Certification"].startswith("every attack is defended (exact check of all")
    assert 20 <= int(lines["Iterations"]) <= 23  # a sweep of shakes ends before the limit is tested


def test_solve_summary_of_a_fixed_run():
    # The search leaves an attack undefended; repair and tighten make up for it.
    done = quorvel("solve", "geometric-60", "-k", "3", "--time-limit", "1000", "--iter-limit", "100", "--show-labels")
    assert done.returncode == 0, done.stderr
    lines = summary(done.stdout)
    assert lines["Graph"] == "geometric-60 (60 vertices, 194 edges)"
    assert lines["Attacks"] == "K = 3 (34,220 attacks on 3 vertices)"
    assert lines["Weight"] == "36"
    assert lines["Search's weight"] == "33, leaves attack [0, 17, 50] undefended (repair added 4 units, tighten removed 1 unit)"
    assert lines["Quasi-infeasibility"] == "0 (undefended attacks in the search's own sample)"
    assert lines["Certification"] == "every attack is defended (exact check of all 34,220 attacks)"
    assert lines["Iterations"] == "100"
    labels = json.loads(lines["Labels"])
    assert sum(labels) == 36 and certify(read_graph("geometric-60"), labels, 3).defended


def test_raw_reports_the_search_labelling_and_its_verdict():
    done = quorvel("solve", "geometric-60", "-k", "3", "--time-limit", "1000", "--iter-limit", "100", "--raw")
    assert done.returncode == 1
    lines = summary(done.stdout)
    assert lines["Weight"] == "33 (the search's own labelling, not repaired)"
    assert lines["Certification"] == "attack on vertices [0, 17, 50] is NOT defended (exact check)"
    assert "Search's weight" not in lines


@pytest.mark.parametrize("format", ["matrix", "edgelist", "dimacs"])
def test_each_format(grid_files, format):
    by_extension = quorvel("solve", grid_files[format], "-k", "2", *FAST)
    assert by_extension.returncode == 0, by_extension.stderr
    assert summary(by_extension.stdout)["Graph"] == "{} (36 vertices, 60 edges)".format(grid_files[format])
    renamed = grid_files[format].with_suffix(".txt")
    renamed.write_text(grid_files[format].read_text())
    by_name = quorvel("solve", renamed, "-k", "2", "--format", format, *FAST)
    assert by_name.returncode == 0, by_name.stderr
    # Same graph, same draws: the same summary apart from the file name and the times.
    strip = lambda out: {k: v for k, v in summary(out).items() if k not in ("Graph", "Total time")}
    assert strip(by_name.stdout) == strip(by_extension.stdout)


def test_json_output(tmp_path):
    out = tmp_path / "result.json"
    done = quorvel("solve", "grid-6x6", "-k", "2", *FAST, "--json", out, "--certify", "sampled", "--certify-budget", "100")
    assert done.returncode == 0, done.stderr
    assert os.listdir(str(tmp_path)) == ["result.json"]  # no temporary file left behind
    result = json.loads(out.read_text())
    assert result["command"] == "solve" and result["attacks"] == 2 and result["certified"] is True
    assert result["graph"]["source"] == "grid-6x6"
    assert (result["graph"]["vertices"], result["graph"]["edges"]) == (36, 60)
    assert result["parameters"] == {
        "time_limit": 100, "iter_limit": 20, "k_min": 1, "k_max": 3, "move_prob": 0.5, "tries": 10,
        "alternatives_cutoff": 1000, "take_all_bound": 50000, "intense_max": 2000, "lightweight_max": 200,
        "verbose": False,
    }
    assert len(result["labels"]) == 36 and result["weight"] == sum(result["labels"])
    assert certify(read_graph("grid-6x6"), result["labels"], 2).defended
    assert result["certification"]["defended"] is True and result["certification"]["attack"] is None
    assert set(result["search"]) == {
        "labels", "weight", "quasi_infeasibility", "iterations", "total_time", "time_to_best", "certification",
    }
    assert 20 <= result["search"]["iterations"] <= 23
    assert result["weight"] == result["search"]["weight"] + result["units_added"] - result["units_removed"]
    # 630 attacks, budget 100: every 6th attack, 105 checks.
    sampled = result["sampled_certification"]
    assert (sampled["attacks"], sampled["checked"], sampled["defended"]) == (630, 105, True)
    assert summary(done.stdout)["Sampled check"] == "no undefended attack among 105 of 630 attacks checked"
    assert set(result["times"]) == {"search", "certify_raw", "repair", "tighten", "certify", "total"}
    assert result["versions"]["quorvel"] == "0.1.0"

    # The JSON file is a labelling file for 'check'.
    check = quorvel("check", "grid-6x6", out, "-k", "2")
    assert check.returncode == 0, check.stderr
    assert summary(check.stdout)["Weight"] == str(result["weight"])


@pytest.mark.parametrize("content", ["0\n2\n0\n", "[0, 2, 0]", "# path\n0\n\n 2 \n0"])
def test_check_names_the_undefended_attack(tmp_path, content):
    graph = tmp_path / "path.edges"
    graph.write_text(PATH_EDGES)
    labels = tmp_path / "labels.txt"
    labels.write_text(content)
    done = quorvel("check", graph, labels, "--attacks", "2", "--certify", "sampled")
    assert done.returncode == 1
    assert done.stderr == ""
    lines = summary(done.stdout)
    assert lines["Weight"] == "2"
    assert lines["Certification"] == "attack on vertices [0, 2] is NOT defended (exact check)"
    assert lines["Sampled check"] == "attack on vertices [0, 2] is NOT defended"


def test_check_a_defending_labelling(tmp_path):
    graph = tmp_path / "path.edges"
    graph.write_text(PATH_EDGES)
    labels = tmp_path / "labels.txt"
    labels.write_text("0\n3\n0\n")
    out = tmp_path / "check.json"
    done = quorvel("check", graph, labels, "-k", "2", "--json", out)
    assert done.returncode == 0, done.stderr
    assert summary(done.stdout)["Certification"] == "every attack is defended (exact check of all 3 attacks)"
    result = json.loads(out.read_text())
    assert (result["command"], result["labels"], result["certification"]["defended"]) == ("check", [0, 3, 0], True)


def test_convert(tmp_path):
    out = tmp_path / "myciel4.csv"
    done = quorvel("convert", "myciel4", out)
    assert done.returncode == 0, done.stderr
    with open(examples.path("myciel4")) as f:
        assert out.read_text() == f.read()
    dimacs = tmp_path / "g.col"
    dimacs.write_text("p edge 4 3\ne 1 2\ne 2 3\ne 3 4\n")
    done = quorvel("convert", dimacs, out)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "Wrote {}: 4 vertices, 3 edges, as an adjacency matrix\n".format(out)
    assert out.read_text() == "0,1,0,0\n1,0,1,0\n0,1,0,1\n0,0,1,0\n"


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
    for flag in ("--time-limit", "--iter-limit", "--k-min", "--k-max", "--move-prob", "--tries",
                 "--alternatives-cutoff", "--take-all-bound", "--intense-max", "--lightweight-max", "--verbose",
                 "--raw", "--certify", "--certify-budget", "--show-labels", "--json", "--format"):
        assert flag in done.stdout, flag
    assert "(default: 10)" in done.stdout and "(default: 50,000)" in done.stdout


@pytest.mark.parametrize(
    "args, message",
    [
        (["solve", "nowhere.csv", "-k", "2"], "nowhere.csv: no such file, nor a bundled example"),
        (["solve", "{bad}", "-k", "2"], "{bad}, line 2: expected two vertex numbers 'u v', found '1'"),
        (["solve", "{txt}", "-k", "2"], "cannot tell the format from the extension '.txt'"),
        (["solve", "{txt}", "-k", "2", "--format", "gml"], "argument --format: invalid choice: 'gml'"),
        (["solve", "grid-6x6", "-k", "-1"], "argument --attacks/-k: -1 is too small (at least 0)"),
        (["solve", "grid-6x6", "-k", "two"], "argument --attacks/-k: 'two' is not a whole number"),
        (["solve", "grid-6x6"], "the following arguments are required: --attacks"),
        (["solve", "grid-6x6", "-k", "2", "--time-limit", "-5"], "argument --time-limit: -5 is too small (at least 0)"),
        (["solve", "grid-6x6", "-k", "2", "--move-prob", "1.5"], "argument --move-prob: 1.5 is not between 0.0 and 1.0"),
        (["solve", "grid-6x6", "-k", "2", "--tries", "0"], "argument --tries: 0 is too small (at least 1)"),
        (["solve", "grid-6x6", "-k", "2", "--k-min", "3", "--k-max", "2"], "--k-max (2) must not be smaller than --k-min (3)"),
        (["solve", "grid-6x6", "-k", "2", "--json", "{tmp}/no/dir/out.json"], "cannot write there, no such directory"),
        (["check", "grid-6x6", "{labels3}", "-k", "2"], "the labelling has 3 labels, but the graph has 36 vertices"),
        (["check", "grid-6x6", "{labels_bad}", "-k", "2"], "line 2: expected one whole number per line, found 'x'"),
        (["check", "grid-6x6", "{labels_negative}", "-k", "2"], "the label of vertex 1 is -1; labels must be from 0"),
        (["check", "grid-6x6", "{tmp}/missing.txt", "-k", "2"], "missing.txt: No such file or directory"),
        (["convert", "nowhere.col", "{tmp}/out.csv"], "nowhere.col: no such file, nor a bundled example"),
        ([], "the following arguments are required: COMMAND"),
    ],
)
def test_user_errors(tmp_path, args, message):
    (tmp_path / "bad.edges").write_text("0 1\n1\n")
    (tmp_path / "graph.txt").write_text(PATH_EDGES)
    (tmp_path / "labels3.txt").write_text("0\n2\n0\n")
    (tmp_path / "labels_bad.txt").write_text("0\nx\n")
    (tmp_path / "labels_negative.txt").write_text("[0, -1]")
    names = {
        "bad": tmp_path / "bad.edges", "txt": tmp_path / "graph.txt", "tmp": tmp_path,
        "labels3": tmp_path / "labels3.txt", "labels_bad": tmp_path / "labels_bad.txt",
        "labels_negative": tmp_path / "labels_negative.txt",
    }
    done = quorvel(*[arg.format(**names) for arg in args])
    assert done.returncode == 2
    assert done.stdout == ""
    assert done.stderr.count("\n") == 1 and done.stderr.startswith("quorvel: error: ")
    assert message.format(**names) in done.stderr


def test_ctrl_c_ends_the_search(tmp_path):
    out = tmp_path / "result.json"
    process = subprocess.Popen(
        [sys.executable, "-m", "quorvel_tools", "solve", "geometric-60", "-k", "3", "--time-limit", "600",
         "--verbose", "--json", str(out)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
    )
    try:
        first = process.stdout.readline()  # the search has started once it reports
        assert first.startswith("Initial solution fitness: "), first
        time.sleep(0.5)
        process.send_signal(signal.SIGINT)
        _, stderr = process.communicate(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    assert process.returncode == 130
    assert stderr == "quorvel: interrupted\n"
    assert os.listdir(str(tmp_path)) == []  # no JSON, not even half of one
