"""Faults of batches: unusable databases, lost schedulers, killed workers and drivers, Ctrl-C at any time.

Against real SQLite files, real Dask schedulers and workers on 127.0.0.1 and
real signals; every fault is one line (exit 2) or a clean stop, and no run's
process outlives the worker or driver it belongs to.
"""

import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import threading
import time

import pytest

distributed = pytest.importorskip("distributed")
import dask  # noqa: E402

from quorvel_tools import batch  # noqa: E402
from quorvel_tools._printable import printable  # noqa: E402
from quorvel_tools.batch import tables as results  # noqa: E402
from quorvel_tools.batch.cluster import usable_cpus  # noqa: E402
from quorvel_tools.batch.database import SCHEMA_VERSION, open_database  # noqa: E402
from quorvel_tools.batch.planning import expand_graphs  # noqa: E402

from helpers import dask_processes as start_dask  # noqa: E402
from helpers import fill  # noqa: E402

COMMAND = [sys.executable, "-m", "quorvel_tools"]
QUIET_HTTP = {"dashboard_address": None, "scheduler_kwargs": {"dashboard_address": "127.0.0.1:0"}}
OLD_DB = os.path.join(os.path.dirname(os.path.dirname(__file__)), "data", "batch_runs_v1.sqlite")
LONG_VNS = {"time_limit": 30, "iter_limit": 10**8}  # runs far longer than any test waits


def run(args, timeout=120):
    done = subprocess.run(
        COMMAND + [str(a) for a in args], capture_output=True, text=True, timeout=timeout, stdin=subprocess.DEVNULL
    )
    return done.returncode, done.stdout, done.stderr


def one_error_line(err):
    lines = err.splitlines()
    assert len(lines) == 1 and lines[0].startswith("quorvel: error: "), err
    return lines[0]


@pytest.fixture(scope="module")
def cluster():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, **QUIET_HTTP) as local:
        yield local.scheduler_address


def _other_program(path):
    connection = sqlite3.connect(str(path))
    connection.execute("CREATE TABLE runs (id INTEGER PRIMARY KEY, athlete TEXT, seconds REAL)")
    connection.execute("INSERT INTO runs VALUES (1, 'x', 9.9)")
    connection.commit()
    connection.close()


def _newer(path):
    shutil.copy(OLD_DB, str(path))
    connection = sqlite3.connect(str(path))
    connection.execute("PRAGMA user_version = {}".format(SCHEMA_VERSION + 1))
    connection.close()


def _immutable(path):
    shutil.copy(OLD_DB, str(path))
    if subprocess.run(["chattr", "+i", str(path)], capture_output=True).returncode != 0:
        pytest.skip("chattr +i is not supported here")


DATABASES = [
    ("text file", lambda p: p.write_text("my notes\n"), "not an SQLite database"),
    ("directory", lambda p: p.mkdir(), "is a directory"),
    ("another program's", _other_program, "an SQLite database of another program (tables runs)"),
    ("newer", _newer, "schema version {}, written by a newer release".format(SCHEMA_VERSION + 1)),
    ("immutable", _immutable, "cannot write the batch database"),
]


def _contents(path):
    if path.is_dir():
        return sorted(os.listdir(str(path)))
    return path.read_bytes()


@pytest.mark.parametrize("name, make, message", DATABASES, ids=[row[0] for row in DATABASES])
def test_an_unusable_database_is_refused_before_any_run_and_left_as_it_was(tmp_path, name, make, message):
    db = tmp_path / "runs.db"
    make(db)
    before, listing = _contents(db), sorted(os.listdir(str(tmp_path)))
    try:
        started = time.monotonic()
        status, out, err = run(["batch", "grid-6x6", "-k", "1", "--workers", "1", "--db", db, "--iter-limit", "5"])
        assert status == 2 and message in one_error_line(err) and out == ""
        assert time.monotonic() - started < 30  # loose: no cluster was started and no run made
        assert _contents(db) == before and sorted(os.listdir(str(tmp_path))) == listing
        if name == "another program's":
            connection = sqlite3.connect(str(db))
            assert connection.execute("PRAGMA journal_mode").fetchone() == ("delete",)  # not switched to WAL
            connection.close()
            status, out, err = run(["report", db])
            assert status == 2 and "not a batch database" in one_error_line(err)
    finally:
        subprocess.run(["chattr", "-i", str(db)], capture_output=True)


def test_a_database_on_a_full_disk_is_refused_before_any_run(small_disk):
    db = small_disk / "runs.sqlite"
    shutil.copy(OLD_DB, str(db))
    open_database(str(db)).close()  # up to date and in WAL mode: the next write goes to a new log
    recorded = results.load_runs(str(db))
    for name in os.listdir(str(small_disk)):
        if name != "runs.sqlite":
            os.unlink(str(small_disk / name))
    fill(small_disk)
    before = db.read_bytes()
    status, _, err = run(["batch", "grid-6x6", "-k", "1", "--workers", "1", "--db", db])
    assert status == 2 and "cannot write the batch database" in one_error_line(err)
    assert db.read_bytes() == before
    assert results.load_runs(str(db)) == recorded  # nothing of the old contents lost


def test_report_reads_a_database_on_a_read_only_mount(small_disk):
    db = small_disk / "runs.sqlite"
    shutil.copy(OLD_DB, str(db))
    open_database(str(db)).close()  # in WAL mode, as a batch leaves it
    expected = run(["report", db])
    assert expected[0] == 0
    subprocess.run(["mount", "-o", "remount,ro", str(small_disk)], check=True)
    assert run(["report", db]) == expected


def test_the_bundled_older_database_keeps_working(tmp_path):
    db = tmp_path / "old.sqlite"
    shutil.copy(OLD_DB, str(db))
    before = results.load_runs(str(db))
    open_database(str(db)).close()
    connection = sqlite3.connect(str(db))
    assert connection.execute("PRAGMA user_version").fetchone() == (SCHEMA_VERSION,)
    connection.close()
    after = results.load_runs(str(db))
    assert [{k: v for k, v in row.items() if k in before[0]} for row in after] == before


def test_two_drivers_on_one_database_share_the_plan(tmp_path, cluster):
    db = str(tmp_path / "shared.sqlite")
    summaries = []

    def drive():
        summaries.append(
            batch.run(
                ["grid-6x6", "myciel4"],
                [1, 2],
                [1, 2, 3],
                ["certified"],
                db=db,
                options={"iter_limit": 40, "time_limit": 10},
                scheduler=cluster,
            )
        )

    drivers = [threading.Thread(target=drive) for _ in range(2)]
    for driver in drivers:
        driver.start()
    for driver in drivers:
        driver.join(timeout=120)
    assert len(summaries) == 2
    assert sum(summary.ok for summary in summaries) == 12  # each run made once, by one of them
    rows = results.load_runs(db)
    assert len(rows) == 12 and all(row["status"] == "ok" for row in rows)


def _children(pid):
    """The processes whose parent is ``pid``."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/{}/stat".format(entry)) as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        found.append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    return found


def _alive(pid):
    try:
        with open("/proc/{}/stat".format(pid)) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def _wait_for_run_process(worker_pid):
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        children = [pid for pid in _children(worker_pid) if "child_main" in _cmdline(pid)]
        if children:
            return children[0]
        time.sleep(0.05)
    raise AssertionError("the run's process never started")


def _cmdline(pid):
    try:
        with open("/proc/{}/cmdline".format(pid), "rb") as f:
            return f.read().decode(errors="replace")
    except OSError:
        return ""


def _gone_within(pid, seconds):
    deadline = time.monotonic() + seconds
    while _alive(pid):
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            return False
        time.sleep(0.02)
    return True


def test_a_vns_run_ends_with_its_killed_worker(tmp_path):
    with dask.config.set({"distributed.scheduler.allowed-failures": 0}):
        cluster = distributed.LocalCluster(n_workers=1, threads_per_worker=1, **QUIET_HTTP)
    with cluster, distributed.Client(cluster) as client:
        ((_, worker),) = client.run(os.getpid).items()
        thread = threading.Thread(
            target=batch.run,
            args=(["geometric-60"], [2], [1], ["vns"]),
            kwargs=dict(db=str(tmp_path / "runs.sqlite"), options=LONG_VNS, scheduler=cluster.scheduler_address),
        )
        thread.start()
        child = _wait_for_run_process(worker)
        os.kill(worker, signal.SIGKILL)
        assert _gone_within(child, 2.0), "the run's process outlived its worker"
        thread.join(timeout=60)


@pytest.fixture
def dask_processes(tmp_path):
    """A scheduler and one worker as processes of their own on 127.0.0.1: (address, scheduler, worker pid)."""
    with start_dask(tmp_path, nanny=False) as (address, scheduler, worker):
        yield address, scheduler, worker.pid


@pytest.mark.parametrize("how", ["Ctrl-C", "SIGTERM", "SIGKILL"])
def test_a_vns_run_ends_when_its_driver_is_stopped(tmp_path, dask_processes, how):
    address, _, worker = dask_processes
    driver = subprocess.Popen(
        COMMAND
        + [
            "batch",
            "geometric-60",
            "-k",
            "2",
            "--methods",
            "vns",
            "--time-limit",
            "30",
            "--iter-limit",
            str(10**8),
            "--scheduler",
            address,
            "--db",
            str(tmp_path / "runs.sqlite"),
            "--quiet",
        ],
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        start_new_session=True,
    )
    try:
        child = _wait_for_run_process(worker)
        driver.send_signal({"Ctrl-C": signal.SIGINT, "SIGTERM": signal.SIGTERM, "SIGKILL": signal.SIGKILL}[how])
        assert _gone_within(child, 2.0), "the run's process outlived its driver"
        _, err = driver.communicate(timeout=30)
    finally:
        if driver.poll() is None:
            driver.kill()
            driver.wait()
    if how != "SIGKILL":
        assert driver.returncode == 130 and b"Traceback" not in err, err


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.mark.parametrize(
    "address, message",
    [
        ("nonsense", "--scheduler 'nonsense': not a scheduler address"),
        ("tcp://127.0.0.1:{port}", "cannot reach a Dask scheduler at tcp://127.0.0.1:"),
    ],
)
def test_a_wrong_scheduler_is_one_line_at_once(tmp_path, address, message):
    started = time.monotonic()
    status, _, err = run(
        [
            "batch",
            "grid-6x6",
            "-k",
            "1",
            "--db",
            tmp_path / "r.sqlite",
            "--scheduler",
            address.format(port=_free_port()),
        ]
    )
    assert status == 2 and message in one_error_line(err)
    assert time.monotonic() - started < 30  # loose: no minute-long wait


def _long_vns_batch(tmp_path, graphs, *args):
    """A batch of vns runs far longer than any test waits, in a session of its own."""
    command = ["batch"] + graphs + ["-k", "2", "--methods", "vns", "--time-limit", "30", "--iter-limit", str(10**8)]
    return subprocess.Popen(
        COMMAND + command + list(args) + ["--db", str(tmp_path / "runs.sqlite")],
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        start_new_session=True,
    )


def test_a_scheduler_lost_mid_batch_is_one_line(tmp_path, dask_processes):
    address, scheduler, worker = dask_processes
    driver = _long_vns_batch(tmp_path, ["geometric-60"], "--scheduler", address, "--quiet")
    try:
        _wait_for_run_process(worker)
        scheduler.kill()
        _, err = driver.communicate(timeout=90)
    finally:
        if driver.poll() is None:
            driver.kill()
            driver.wait()
    assert driver.returncode == 2 and "lost the Dask scheduler" in one_error_line(err.decode())


def _descendants(pid):
    found, todo = [], [pid]
    while todo:
        children = _children(todo.pop())
        found += children
        todo += children
    return found


@pytest.mark.parametrize("when", ["cluster start", "runs"])
@pytest.mark.parametrize("presses", [1, 2])
def test_ctrl_c_ends_a_batch_at_once_without_tracebacks(tmp_path, when, presses):
    driver = _long_vns_batch(tmp_path, ["geometric-60", "grid-6x6"], "--workers", "2")
    try:
        deadline = time.monotonic() + 60
        while True:  # the first worker processes are being started, or the runs' own processes run
            processes = _descendants(driver.pid)
            if (when == "runs") == any("child_main" in _cmdline(pid) for pid in processes) and processes:
                break
            assert time.monotonic() < deadline and driver.poll() is None, "the batch never got there"
            time.sleep(0.01)
        for _ in range(presses):
            os.killpg(driver.pid, signal.SIGINT)  # as a terminal does: the whole group
            time.sleep(0.1)
        pressed = time.monotonic()
        _, err = driver.communicate(timeout=60)
        ended = time.monotonic() - pressed
        assert all(_gone_within(pid, 2.0) for pid in processes), "a process of the batch outlived it"
    finally:
        try:
            os.killpg(driver.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    assert driver.returncode == 130 and b"Traceback" not in err and b"Warning" not in err, err
    assert ended < 10  # loose: no waiting for the start or the close to finish


def test_the_default_workers_follow_the_cpus_the_process_may_use():
    code = "from quorvel_tools.batch.cluster import usable_cpus; print(usable_cpus())"
    allowed = sorted(os.sched_getaffinity(0))[:2]
    done = subprocess.run(
        [sys.executable, "-c", code],
        capture_output=True,
        text=True,
        check=True,
        preexec_fn=lambda: os.sched_setaffinity(0, allowed),
    )
    assert int(done.stdout) == len(allowed) and usable_cpus() == len(os.sched_getaffinity(0))


def test_the_workers_http_servers_listen_on_this_machine_only():
    from quorvel_tools.batch.cluster import Client

    with Client(distributed, 1, None) as client:
        hosts = client.run(
            lambda dask_worker: sorted({s.getsockname()[0] for s in dask_worker.http_server._sockets.values()})
        )
    assert list(hosts.values()) == [["127.0.0.1"]]


def test_file_names_are_taken_literally(tmp_path, cluster):
    graph = tmp_path / "g[1] $x$ #%?\x1b[2J.edges"
    assert run(["convert", "grid-6x6", graph])[0] == 0
    (tmp_path / "g1 $x$ #%?.edges").write_text("0 1\n")  # what the brackets would match as a pattern
    assert expand_graphs([str(graph)]) == [str(graph)]
    db = tmp_path / "runs #1 %41 ?.sqlite"
    status, out, err = run(
        ["batch", graph, "-k", "1", "--db", db, "--scheduler", cluster, "--iter-limit", "20", "--quiet"]
    )
    assert status == 0 and "\x1b" not in out + err and printable(str(graph)) in err, err
    plots = tmp_path / "plots"
    status, out, err = run(["report", db, "--plots", plots])
    if status == 2 and "experiments extra" in err:
        pytest.skip("needs matplotlib")
    assert status == 0 and printable(str(graph)) in out and "\x1b" not in out, err
    expected = {graph.name, "g1 $x$ #%?.edges", db.name, db.name + "-wal", db.name + "-shm", "plots"}
    assert set(os.listdir(str(tmp_path))) <= expected  # no stray file of a name cut at '?' or '#'
    assert len(os.listdir(str(plots))) == 4
