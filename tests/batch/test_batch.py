"""Batches on real Dask clusters, recorded in real SQLite files.

Runs are kept tiny (iteration limits of a few dozen steps on the bundled
examples) so that the cluster start-up dominates.
"""

import datetime
import inspect
import json
import os
import pty
import shutil
import signal
import sqlite3
import subprocess
import sys
import textwrap
import threading
import time

import pytest

distributed = pytest.importorskip("distributed")
import dask  # noqa: E402
import networkx as nx  # noqa: E402
import numpy as np  # noqa: E402

from quorvel_tools import batch, certify, read_graph  # noqa: E402
from quorvel_tools.batch import tables as results  # noqa: E402
from quorvel_tools.solve import solve  # noqa: E402

from helpers import dask_processes as start_dask  # noqa: E402

QUIET_HTTP = {"dashboard_address": None, "scheduler_kwargs": {"dashboard_address": "127.0.0.1:0"}}
TINY = {"iter_limit": 40, "time_limit": 10}  # the iteration limit stops every run: results repeat
TIMES = ("id", "started", "time_to_best", "total_time", "wall_time", "trajectory", "search_trajectory")
# Written by the batch code before it became a package: grid-6x6, k 1 and 2, certified and vns, seeds 1
# and 2 (vns ran twice then), options TINY; and an interrupted certified run, k 3, seed 1.
OLD_DB = os.path.join(os.path.dirname(os.path.dirname(__file__)), "data", "batch_runs_v1.sqlite")


def rows(db):
    return results.load_runs(str(db))


def keys(found):
    return [(r["graph_hash"], r["k"], r["method"], r["seed"], json.dumps(r["options"], sort_keys=True)) for r in found]


def without_times(row, *also):
    return {name: value for name, value in row.items() if name not in TIMES + also}


def assert_certified_rows(found):
    """Every ok row holds a labelling the exact certificate accepts, with the weight recorded."""
    graphs = {}
    for row in found:
        assert row["status"] == "ok", row["error"]
        neighbors = graphs.setdefault(row["graph"], read_graph(row["graph"]))
        assert (row["n"], len(row["labels"])) == (len(neighbors), len(neighbors))
        assert row["weight"] == sum(row["labels"])
        assert certify(neighbors, row["labels"], row["k"]).defended
        assert row["defended"] == 1


@pytest.fixture(scope="module")
def cluster():
    """A local cluster of two single-threaded worker processes, shared by the tests that only need one."""
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, **QUIET_HTTP) as local:
        yield local.scheduler_address


@pytest.fixture
def edge_file(tmp_path):
    """myciel4 again, as an edge list under another name: the same graph content."""
    neighbors = read_graph("myciel4")
    path = tmp_path / "graphs" / "mycielski.edges"
    path.parent.mkdir()
    path.write_text("".join("{} {}\n".format(u, v) for u, row in enumerate(neighbors) for v in row if u < v))
    return path


def test_local_cluster_records_each_run_once_and_resumes(tmp_path, edge_file, cluster):
    db = tmp_path / "runs.sqlite"
    # An interrupted row runs again; a failed one is kept unless asked.
    planned = batch.plan(["grid-6x6"], [1, 2], [1, 2], ["vns"], TINY)
    connection = batch.open_database(str(db))
    batch.store(connection, planned[0], {"status": "interrupted", "weight": 99, "error": None})
    batch.store(connection, planned[1], {"status": "failed", "error": "RuntimeError: earlier"})
    connection.close()

    seen, reports = [], []

    def progress(report):
        reports.append((report.done, report.total))
        if report.run is not None:
            seen.append(report.run.key)

    summary = batch.run(
        ["grid-6x6", "myciel4", str(tmp_path / "graphs" / "*.edges")],
        [1, 2],
        [1, 2],
        ["vns", "certified"],
        db=str(db),
        options=TINY,
        workers=2,
        progress=progress,
    )
    # myciel4 and the edge list are one graph: 2 graphs x 2 k x (vns once + certified for 2 seeds)
    assert (summary.planned, summary.skipped, summary.ok, summary.failed) == (12, 1, 11, 0)
    assert summary.notes == ["vns takes no seed: 1 run per graph and k instead of 2"]
    assert reports == [(done, 11) for done in range(12)]
    found = rows(db)
    assert len(found) == 12 and len(set(keys(found))) == 12
    assert sorted((row["method"], row["seed"]) for row in found) == sorted(
        [("vns", 1)] * 4 + [("certified", 1)] * 4 + [("certified", 2)] * 4
    )
    assert set(seen) == set(keys(found)) - {planned[1].key}
    kept = [row for row in found if row["status"] == "failed"]
    assert [row["error"] for row in kept] == ["RuntimeError: earlier"]
    assert_certified_rows([row for row in found if row["status"] != "failed"])
    for row in found:
        assert row["options"] == TINY
        assert row["m"] == {"grid-6x6": 60, "myciel4": 71}[row["graph"]]
    assert {row["graph"] for row in found} == {"grid-6x6", "myciel4"}

    # Seeds in another order: the seedless runs were recorded under the smallest, and are found there.
    again = batch.run(
        ["grid-6x6", "myciel4"], [2, 1], [2, 1], ["certified", "vns"], db=str(db), options=dict(TINY), scheduler=cluster
    )
    assert (again.planned, again.skipped, again.recorded) == (12, 12, 0)
    retried = batch.run(
        ["grid-6x6"], [1, 2], [1, 2], ["vns"], db=str(db), options=TINY, scheduler=cluster, retry_failed=True
    )
    assert (retried.planned, retried.skipped, retried.ok) == (2, 1, 1)
    after = rows(db)
    assert len(after) == 12 and all(row["status"] == "ok" for row in after)
    assert [row for row in after if row["id"] != max(r["id"] for r in after)] == [
        row for row in found if row["status"] == "ok"
    ]


FRESH_VNS = textwrap.dedent("""
    import inspect, json, sys
    from quorvel_tools.solve import solve
    method = {"method": "vns"} if "method" in inspect.signature(solve).parameters else {}
    result = solve("grid-6x6", int(sys.argv[1]), iter_limit=40, time_limit=10, **method)
    print(json.dumps([result.labels, result.search.weight]))
""")


def test_vns_runs_get_fresh_processes_and_repeat_exactly(tmp_path, cluster):
    """On one worker, runs one after the other: each draws like a fresh interpreter does."""
    first, second = tmp_path / "a.sqlite", tmp_path / "b.sqlite"
    batch.run(["grid-6x6"], [1, 2], [3, 2], ["vns"], db=str(first), options=TINY, workers=1, search_trajectories=True)
    batch.run(["grid-6x6"], [1, 2], [3, 2], ["vns"], db=str(second), options=TINY, scheduler=cluster)
    a, b = (sorted(rows(db), key=lambda row: row["k"]) for db in (first, second))
    assert_certified_rows(a + b)
    assert [without_times(row) for row in a] == [without_times(row) for row in b]
    assert [(row["k"], row["seed"]) for row in a] == [(1, 2), (2, 2)]  # once each, under the smallest seed

    # The module's search has no seed: a second run in the same process would draw on from the first.
    for row in a:
        reference = subprocess.run([sys.executable, "-c", FRESH_VNS, str(row["k"])], check=True, stdout=subprocess.PIPE)
        assert [row["labels"], row["raw_weight"]] == json.loads(reference.stdout)

    # Kept when asked (the labels above show it draws nothing): falling weights over rising times, down to
    # the search's final weight.
    assert all(row["search_trajectory"] is None for row in b)
    for row in a:
        own = row["search_trajectory"]
        assert len(own) >= 2
        assert all(t1 <= t2 and w1 > w2 for (t1, w1), (t2, w2) in zip(own, own[1:]))
        assert own[-1][1] == row["raw_weight"]


def test_run_errors_are_recorded_as_failed(tmp_path, cluster):
    db = tmp_path / "runs.sqlite"
    summary = batch.run(["myciel4"], [1], [1], ["vns"], db=str(db), options={"k_max": 0}, scheduler=cluster)
    assert (summary.ok, summary.failed) == (0, 1)
    (row,) = rows(db)
    assert row["status"] == "failed" and "k_max must be between 1 and" in row["error"]
    assert row["weight"] is None and row["labels"] is None


@pytest.mark.parametrize(
    "graphs, attacks, methods, options, error, message",
    [
        (["no-such-file.csv"], [1], ["vns"], {}, OSError, "no-such-file.csv"),
        (["nothing-*.col"], [1], ["vns"], {}, FileNotFoundError, "nothing-"),
        (["myciel4"], [1], ["annealing"], {}, ValueError, "annealing"),
        (["myciel4"], [1], ["vns"], {"seed": 3}, ValueError, "seed"),
        (
            ["myciel4"],
            [1],
            ["certified"],
            {"tries": 3},
            ValueError,
            r"^tries does not apply to the batch's methods \(certified\)$",
        ),
        (
            ["myciel4"],
            [1],
            ["vns"],
            {"no_such_option": 3},
            ValueError,
            r"^no_such_option does not apply to the batch's methods \(vns\)$",
        ),
        # k outside 1..n for any graph: the graph and k named, before the first run
        (["myciel4"], [-1], ["vns"], {}, ValueError, r"^myciel4: k = -1 is out of range: .* 1 to 23 vertices"),
        (["grid-6x6", "myciel4"], [2, 0], ["certified"], {}, ValueError, r"^grid-6x6: k = 0 is out of range"),
        (["grid-6x6", "myciel4"], [24], ["exact"], {}, ValueError, r"^myciel4: k = 24 is out of range: .* 1 to 23 "),
    ],
)
def test_bad_batches_are_refused_before_anything_runs(tmp_path, graphs, attacks, methods, options, error, message):
    with pytest.raises(error, match=message):
        batch.run(graphs, attacks, [1], methods, db=str(tmp_path / "x.sqlite"), options=options, workers=1)
    assert not (tmp_path / "x.sqlite").exists() or rows(tmp_path / "x.sqlite") == []


@pytest.mark.parametrize("allowed_failures, status", [(3, "ok"), (0, "failed")])
def test_a_worker_killed_mid_run_has_it_retried_or_failed(tmp_path, allowed_failures, status):
    db = tmp_path / "runs.sqlite"
    long_run = {"time_limit": 3, "iter_limit": 10**8}  # about 3 s: long enough to be caught running
    with dask.config.set({"distributed.scheduler.allowed-failures": allowed_failures}):
        cluster = distributed.LocalCluster(n_workers=1, threads_per_worker=1, **QUIET_HTTP)
    with cluster, distributed.Client(cluster) as client:
        # Asked before the run: on a loaded machine the answer can come after the run has ended.
        ((address, pid),) = client.run(os.getpid).items()
        done = {}
        thread = threading.Thread(
            target=lambda: done.update(
                summary=batch.run(
                    ["geometric-60"],
                    [2],
                    [1],
                    ["vns"],
                    db=str(db),
                    options=long_run,
                    scheduler=cluster.scheduler_address,
                )
            )
        )
        thread.start()
        deadline = time.monotonic() + 30
        while not client.processing().get(address):
            assert time.monotonic() < deadline, "the run never started"
            time.sleep(0.05)
        time.sleep(0.5)  # the run's own process is up and searching
        killed_at = datetime.datetime.now(datetime.timezone.utc)
        os.kill(pid, signal.SIGKILL)
        thread.join(timeout=60)
    assert not thread.is_alive()
    (row,) = rows(db)
    assert row["status"] == status
    if status == "ok":
        assert datetime.datetime.fromisoformat(row["started"]) > killed_at  # it ran again, after the kill
        assert_certified_rows([row])
    else:
        assert "KilledWorker" in row["error"]
        assert done["summary"].failed == 1


CLIENT = textwrap.dedent("""
    import sys
    from quorvel_tools import batch
    try:
        batch.run(["grid-6x6", "myciel4"], [1, 2], [1, 2], ["vns", "certified"], db=sys.argv[1],
                  options={"iter_limit": 300, "time_limit": 10}, workers=2)
    except KeyboardInterrupt:
        sys.exit(130)
""")


def _count(db):
    connection = sqlite3.connect(str(db), timeout=10)
    try:
        return connection.execute("SELECT count(*) FROM runs").fetchone()[0]
    except sqlite3.OperationalError:  # the table is not there yet
        return 0
    finally:
        connection.close()


def _stop(process, how):
    if how == "SIGKILL of the client":
        process.send_signal(signal.SIGKILL)
    else:  # as Ctrl-C at a terminal: SIGINT to every process of the group, the cluster's included
        os.killpg(process.pid, signal.SIGINT)


@pytest.mark.parametrize("how, exit_status", [("SIGKILL of the client", -signal.SIGKILL), ("Ctrl-C", 130)])
def test_a_client_stopped_mid_batch_resumes_with_one_row_per_run(tmp_path, cluster, how, exit_status):
    db = tmp_path / "runs.sqlite"
    with open(tmp_path / "stderr", "w+") as stderr:
        client = subprocess.Popen(
            [sys.executable, "-c", CLIENT, str(db)], start_new_session=True, stdout=subprocess.DEVNULL, stderr=stderr
        )
        try:
            deadline = time.monotonic() + 60
            while not (db.exists() and _count(db) >= 1):
                assert client.poll() is None and time.monotonic() < deadline, "no run was recorded"
                time.sleep(0.02)
            _stop(client, how)
            assert client.wait(timeout=60) == exit_status
        finally:
            try:
                os.killpg(client.pid, signal.SIGKILL)  # the cluster's processes a killed client leaves behind
            except ProcessLookupError:
                pass
        if how == "Ctrl-C":  # (a killed client's workers may well complain of the lost scheduler)
            stderr.seek(0)
            assert "Traceback" not in stderr.read()
    connection = sqlite3.connect(str(db))
    assert connection.execute("PRAGMA integrity_check").fetchone() == ("ok",)
    connection.close()
    before = rows(db)
    assert 1 <= len(before) <= 12 and all(row["status"] == "ok" and row["labels"] for row in before)

    summary = batch.run(
        ["grid-6x6", "myciel4"],
        [1, 2],
        [1, 2],
        ["vns", "certified"],
        db=str(db),
        options={"iter_limit": 300, "time_limit": 10},
        scheduler=cluster,
    )
    after = rows(db)
    assert summary.skipped == len(before) and summary.ok == 12 - len(before)
    assert len(after) == 12 and len(set(keys(after))) == 12
    assert after[: len(before)] == before
    assert_certified_rows(after)


@pytest.fixture(scope="module")
def dask_processes(tmp_path_factory):
    """A scheduler and one worker started as their own processes on 127.0.0.1; yields the address."""
    with start_dask(tmp_path_factory.mktemp("dask")) as (address, _, _):
        yield address


def _quietly_on(scheduler, db):
    """The arguments that send a batch to ``scheduler`` and record it in ``db`` without a progress bar."""
    return ["--scheduler", scheduler, "--db", str(db), "--quiet"]


def test_batch_command_on_an_existing_cluster(tmp_path, dask_processes, edge_file, quorvel_cli, capsys):
    db = tmp_path / "runs.sqlite"
    command = ["batch", "grid-6x6", str(edge_file)] + "-k 1 2 --seeds 3 --methods vns --iter-limit 40".split()
    command += _quietly_on(dask_processes, db)
    assert quorvel_cli(command) == 0
    out, err = capsys.readouterr()
    assert out.startswith("4 runs: 0 already recorded, 4 ok, 0 failed")
    assert err.count("\n") == 4 and "[4/4] " in err
    found = rows(db)
    assert_certified_rows(found)
    assert {(row["graph"], row["k"], row["seed"]) for row in found} == {
        (graph, k, 3) for graph in ("grid-6x6", str(edge_file)) for k in (1, 2)
    }
    assert all(row["options"] == {"iter_limit": 40} for row in found)
    assert all(row["versions"]["distributed"] == distributed.__version__ for row in found)

    assert quorvel_cli(command) == 0
    assert capsys.readouterr().out.startswith("4 runs: 4 already recorded, 0 ok")
    assert rows(db) == found

    plots = tmp_path / "plots"
    assert quorvel_cli(["report", str(db), "--csv", str(tmp_path / "runs.csv"), "--plots", str(plots)]) == 0
    out = capsys.readouterr().out
    weight = {row["graph"]: row["weight"] for row in found if row["k"] == 2}
    assert "grid-6x6 (36 vertices, 60 edges), k = 2; best lower bound: none" in out
    assert ["vns", "1", "0", str(weight["grid-6x6"])] in [line.split()[:4] for line in out.splitlines()]
    assert len((tmp_path / "runs.csv").read_text().splitlines()) == 5
    assert len(list(plots.glob("*.png"))) == len(list(plots.glob("*.svg"))) == 8


@pytest.mark.parametrize(
    "argv, message",
    [
        (["batch", "grid-6x6", "-k", "1", "--db", "{tmp}/no/such/dir/x.sqlite"], "no such directory"),
        (["batch", "missing.csv", "-k", "1", "--methods", "vns", "--db", "{tmp}/x.sqlite"], "missing.csv"),
        (["batch", "grid-6x6", "-k", "1", "--workers", "2", "--scheduler", "tcp://127.0.0.1:1"], None),
    ],
)
def test_batch_command_refuses_mistakes(tmp_path, quorvel_cli, capsys, argv, message):
    status = quorvel_cli([arg.format(tmp=tmp_path) for arg in argv])
    assert status == 2
    if message is not None:
        assert message in capsys.readouterr().err


@pytest.mark.parametrize("k, graph, n", [("0", "grid-6x6", 36), ("-1", "grid-6x6", 36), ("24", "myciel4", 23)])
def test_batch_command_refuses_a_k_out_of_range_before_running(tmp_path, quorvel_cli, capsys, k, graph, n):
    db = tmp_path / "x.sqlite"
    argv = ["batch", "grid-6x6", "myciel4", "-k", "2", k, "--methods", "vns", "--db", str(db), "--workers", "1"]
    assert quorvel_cli(argv) == 2
    err = capsys.readouterr().err
    assert err == "quorvel: error: {}: k = {} is out of range: an attack hits 1 to {} vertices on this graph\n".format(
        graph, k, n
    )
    assert not db.exists()


def test_the_batch_command_runs_a_method_without_a_seed_once(tmp_path, dask_processes, quorvel_cli, capsys):
    db = tmp_path / "runs.sqlite"
    command = "batch myciel4 -k 1 --seeds 3 1 2 --methods certified vns --iter-limit 40".split()
    command += _quietly_on(dask_processes, db) + ["--search-trajectories"]
    assert quorvel_cli(command) == 0
    out, err = capsys.readouterr()
    assert err.splitlines()[0] == "quorvel: vns takes no seed: 1 run per graph and k instead of 3"
    assert out.startswith("4 runs: 0 already recorded, 4 ok, 0 failed")
    found = rows(db)
    assert sorted((row["method"], row["seed"]) for row in found) == [
        ("certified", 1),
        ("certified", 2),
        ("certified", 3),
        ("vns", 1),
    ]
    assert all(row["search_trajectory"] for row in found)

    assert quorvel_cli(["report", str(db)]) == 0
    lines = [line.split() for line in capsys.readouterr().out.splitlines()]
    (vns,) = [line for line in lines if line[0] == "vns"]
    assert vns[1:3] == ["1", "0"] and vns[5] == "-"  # one run: no spread
    (certified,) = [line for line in lines if line[0] == "certified"]
    assert certified[1] == "3" and certified[5] != "-"


def test_a_database_of_the_earlier_layout_is_read_and_resumed(tmp_path, cluster):
    db = tmp_path / "old.sqlite"
    shutil.copy(OLD_DB, db)
    old = rows(db)
    assert [(row["k"], row["method"], row["seed"], row["status"]) for row in old] == [
        (k, method, seed, "ok") for k in (1, 2) for method in ("certified", "vns") for seed in (1, 2)
    ] + [(3, "certified", 1, "interrupted")]
    assert all("search_trajectory" not in row for row in old)
    table = results.format_tables(results.summarize(old))
    vns = [line.split() for line in table.splitlines() if line.split()[:1] == ["vns"]]
    assert [line[1] for line in vns] == ["2", "2"] and [line[5] for line in vns] == ["-", "-"]

    summary = batch.run(
        ["grid-6x6"], [1, 2, 3], [1, 2], ["certified", "vns"], db=str(db), options=TINY, scheduler=cluster
    )
    # k 3 is new but for its interrupted run; the second vns run of the old layout stays as it was.
    assert (summary.planned, summary.skipped, summary.ok, summary.failed) == (9, 6, 3, 0)
    after = rows(db)
    # Columns added since (the search's own trajectory, the vertex names) are empty in the old rows.
    assert [{**row, "search_trajectory": None} for row in after[:8]] == [
        {**row, "search_trajectory": None, "nodes": None} for row in old[:8]
    ]
    assert all(row["search_trajectory"] is None for row in after[:8])
    new = after[8:]
    assert sorted((row["k"], row["method"], row["seed"]) for row in new) == [
        (3, "certified", 1),
        (3, "certified", 2),
        (3, "vns", 1),
    ]
    assert_certified_rows(new)
    assert all(row["search_trajectory"] is None for row in new)
    assert all(row["nodes"] == list(range(36)) for row in new)


def test_batch_without_the_extra_names_it(tmp_path, monkeypatch, quorvel_cli, capsys):
    monkeypatch.setitem(sys.modules, "distributed", None)  # import fails as if not installed
    assert quorvel_cli(["batch", "grid-6x6", "-k", "1", "--db", str(tmp_path / "x.sqlite")]) == 2
    assert "pip install 'quorvel[experiments]'" in capsys.readouterr().err
    with pytest.raises(batch.ExtraMissing, match=r"quorvel\[experiments\]"):
        batch.run(["grid-6x6"], [1], [1], ["vns"], db=str(tmp_path / "x.sqlite"))


def test_progress_bar_on_a_terminal(tmp_path, cluster):
    script = textwrap.dedent("""
        import sys
        from quorvel_tools import batch
        from quorvel_tools.cli import main
        sys.exit(main(["batch", "myciel4", "-k", "1", "2", "--methods", "vns", "--iter-limit", "20",
                       "--db", sys.argv[1], "--scheduler", sys.argv[2]]))
    """)
    # The child's stdin, stdout and stderr are the terminal.  It is spawned, not
    # forked from Python: the cluster's threads live in this process, and Python
    # code run between fork and exec could deadlock on a lock one of them held.
    controller, terminal = pty.openpty()
    child = subprocess.Popen(
        [sys.executable, "-c", script, str(tmp_path / "runs.sqlite"), cluster],
        stdin=terminal,
        stdout=terminal,
        stderr=terminal,
        start_new_session=True,
    )
    os.close(terminal)
    output = b""
    try:
        while True:
            try:
                chunk = os.read(controller, 4096)
            except OSError:  # the terminal closes when the child is gone
                break
            if not chunk:
                break
            output += chunk
    finally:
        os.close(controller)
    status = child.wait()
    text = output.decode("utf-8", "replace")
    assert status == 0, text
    assert "2/2" in text and "eta" in text and "myciel4 k=" in text and "weight" in text
    assert "\x1b[" in text  # drawn in place, not as log lines
    assert "[1/2]" not in text


def test_the_adapter_reads_a_solve_result():
    result = solve(
        "myciel4", 1, **({"method": "vns"} if "method" in inspect.signature(solve).parameters else {}), iter_limit=20
    )
    row = batch.result_row(result)
    assert row["labels"] == list(result.labels) and row["weight"] == result.weight == sum(result.labels)
    assert row["raw_weight"] == result.search.weight
    assert row["iterations"] == getattr(result, "iterations", result.search.iterations)
    assert row["defended"] == 1 and row["status"] == "ok"
    assert row["trajectory"] and row["trajectory"][-1][1] == result.weight
    assert json.loads(json.dumps(row)) == row


def test_in_memory_graphs_run_and_keep_their_vertex_names(tmp_path, cluster):
    db = tmp_path / "runs.sqlite"
    towns = nx.Graph([("paris", "lyon"), ("lyon", "nice"), ("nice", "paris"), ("nice", "monaco")])
    towns.name = "towns"
    matrix = np.array([[0, 1, 0], [1, 0, 1], [0, 1, 0]])
    summary = batch.run(
        [towns, ("path", matrix), "myciel4"],
        [1],
        [1],
        ["certified", "vns"],
        db=str(db),
        options=TINY,
        scheduler=cluster,
    )
    assert (summary.planned, summary.ok, summary.failed) == (6, 6, 0)
    by_graph = {}
    for row in rows(db):
        by_graph.setdefault(row["graph"], []).append(row)
    assert sorted(by_graph) == ["myciel4", "path", "towns"]
    for row in by_graph["towns"]:
        assert row["nodes"] == ["paris", "lyon", "nice", "monaco"] and row["n"] == 4
        assert certify(towns, dict(zip(row["nodes"], row["labels"])), 1).defended
    assert all(row["nodes"] == [0, 1, 2] and row["m"] == 2 for row in by_graph["path"])
    assert all(row["nodes"] == list(range(23)) for row in by_graph["myciel4"])


def test_in_memory_graphs_named_alike_are_refused(tmp_path):
    with pytest.raises(ValueError, match=r"^two graphs are named 'g'; give each its own name, as \(name, graph\)$"):
        batch.run(
            [("g", nx.path_graph(3)), ("g", nx.path_graph(4))],
            [1],
            [1],
            ["vns"],
            db=str(tmp_path / "x.sqlite"),
            workers=1,
        )


def test_one_bound_per_graph_and_k_is_shared_by_its_runs(tmp_path, cluster):
    # The gap column fills without exact runs: every run of a graph and k
    # records the same bound, the one lower_bound gives for the seconds asked.
    from quorvel_tools import lower_bound

    db = tmp_path / "bounded.sqlite"
    summary = batch.run(
        ["grid-6x6"], [1, 2], [1, 2], ["vns", "certified"], db=str(db), options=TINY, scheduler=cluster, bound=5.0
    )
    assert (summary.planned, summary.ok) == (6, 6)
    grid = read_graph("grid-6x6")
    expected = {k: lower_bound(grid, k, time_limit=5.0) for k in (1, 2)}
    found = rows(db)
    assert {(row["k"], row["lower_bound"]) for row in found} == set(expected.items())
    assert all(row["lower_bound"] <= row["weight"] for row in found)
