"""Hostile inputs and outputs of the command, against real devices, mounts and signals.

Each fault must end as one ``quorvel: error:`` line (exit 2) soon after it is
met, and must leave every file as it was but the one output named.
"""

import contextlib
import csv
import json
import os
import random
import resource
import shutil
import signal
import stat
import subprocess
import sys
import threading
import time

import pytest

from quorvel_tools._printable import printable
from quorvel_tools.batch import tables as results
from quorvel_tools.installation import installed

from helpers import fill

COMMAND = [sys.executable, "-m", "quorvel_tools"]
SANITIZED = bool(os.environ.get("QUORVEL_SANITIZE"))
# A bounded read stays far below this; AddressSanitizer's shadow memory and quarantine add a few hundred MiB.
PEAK_MIB = 1000 if SANITIZED else 300
OLD_DB = os.path.join(os.path.dirname(os.path.dirname(__file__)), "data", "batch_runs_v1.sqlite")


def run(args, stdin=subprocess.DEVNULL, limit=None, cwd=None, env=None):
    """Run the command; its exit status, stdout, stderr and peak resident memory in MiB."""
    if limit is not None and SANITIZED:
        pytest.skip("AddressSanitizer reserves far more address space than the limit allows")

    def limited():
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    child = subprocess.Popen(
        COMMAND + [str(a) for a in args],
        stdin=stdin,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        cwd=cwd,
        preexec_fn=limited,
        env=dict(os.environ, OPENBLAS_NUM_THREADS="1", **(env or {})),
    )
    # Read both pipes on threads and reap the child here, so that its own peak
    # is read (RUSAGE_CHILDREN would give the largest child of the whole run).
    streams = {}
    readers = [
        threading.Thread(target=lambda name=name, f=f: streams.__setitem__(name, f.read()))
        for name, f in (("out", child.stdout), ("err", child.stderr))
    ]
    for reader in readers:
        reader.start()
    timer = threading.Timer(120, child.kill)
    timer.start()
    try:
        _, status, usage = os.wait4(child.pid, 0)
    finally:
        timer.cancel()
    for reader in readers:
        reader.join()
    child.stdout.close()
    child.stderr.close()
    child.returncode = _exit_code(status)
    return child.returncode, streams["out"].decode(), streams["err"].decode(), usage.ru_maxrss / 1024


def _exit_code(status):
    return -os.WTERMSIG(status) if os.WIFSIGNALED(status) else os.WEXITSTATUS(status)


def one_error_line(err):
    lines = err.splitlines()
    assert len(lines) == 1 and lines[0].startswith("quorvel: error: "), err
    return lines[0]


@pytest.fixture
def labels_file(tmp_path):
    path = tmp_path / "labels.txt"
    path.write_text("1\n" * 36)
    return path


def _refused_quickly(args, message, stdin=subprocess.DEVNULL, limit=None):
    started = time.monotonic()
    status, out, err, peak = run(args, stdin=stdin, limit=limit)
    # Loose bounds: the point is a bounded prefix, not an exact figure.
    assert time.monotonic() - started < 20 and peak < PEAK_MIB, (time.monotonic() - started, peak)
    assert status == 2 and message in one_error_line(err), err


@pytest.mark.parametrize("device", ["/dev/zero", "/dev/urandom"])
@pytest.mark.parametrize("role", ["GRAPH", "LABELS", "--start", "--positions", "stdin"])
def test_endless_devices_are_refused_within_a_bounded_prefix(tmp_path, labels_file, device, role):
    stdin = subprocess.DEVNULL
    if role == "GRAPH":
        args = ["solve", device, "-k", "1"]
    elif role == "LABELS":
        args = ["check", "grid-6x6", device, "-k", "1"]
    elif role == "--start":
        if not installed("exact"):
            pytest.skip("needs the exact method")
        args = ["solve", "grid-6x6", "-k", "1", "--exact", "--start", device]
    elif role == "--positions":
        pytest.importorskip("matplotlib")
        args = ["plot", "grid-6x6", labels_file, "-o", tmp_path / "p.png", "--positions", device]
    else:
        args, stdin = ["solve", "-", "-k", "1"], open(device, "rb")
    with contextlib.closing(stdin) if stdin != subprocess.DEVNULL else contextlib.nullcontext():
        _refused_quickly(args, "not text", stdin=stdin)


def test_an_endless_line_and_a_huge_declared_size_are_refused(tmp_path):
    # Text without an end of line: stopped at the longest line a graph may have.
    letters = subprocess.Popen(["tr", "\\0", "a"], stdin=open("/dev/zero", "rb"), stdout=subprocess.PIPE)
    try:
        _refused_quickly(["solve", "-", "-k", "1"], "the line is longer than", stdin=letters.stdout)
    finally:
        letters.kill()
        letters.wait()
    # A 20-byte file declaring ten million vertices, under a 3 GB limit of the address space.
    big = tmp_path / "big.col"
    big.write_text("p edge 9999999 1\n")
    _refused_quickly(["solve", big, "-k", "1"], "vertex count 9,999,999 needs about", limit=3 << 30)
    # A (sparse) file of 4 GB: refused by its size before a byte is read.
    huge = tmp_path / "huge.edges"
    with open(str(huge), "wb") as f:
        f.truncate(4 << 30)
    _refused_quickly(["solve", huge, "-k", "1"], "the file is larger than", limit=3 << 30)


@pytest.mark.parametrize(
    "cells, message",
    [
        (30000, "found '1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 '... (59,999 characters)"),
        (40000, "line 1: the line is longer than 65,536 bytes"),
    ],
)
def test_a_long_labelling_line_is_quoted_briefly(tmp_path, cells, message):
    labels = tmp_path / "long.txt"
    labels.write_text("1 " * cells + "\n")
    status, _, err, _ = run(["check", "grid-6x6", labels, "-k", "1"])
    assert status == 2 and one_error_line(err).endswith(message)


def _device(path):
    try:
        os.mknod(str(path), stat.S_IFCHR | 0o666, os.makedev(1, 3))  # a /dev/null of our own
    except (PermissionError, OSError) as error:
        pytest.skip("cannot make a device node here: {}".format(error))


def _immutable(path):
    path.write_text("{}\n")
    if subprocess.run(["chattr", "+i", str(path)], capture_output=True).returncode != 0:
        pytest.skip("chattr +i is not supported here")


@pytest.fixture
def graph_file(tmp_path):
    path = tmp_path / "g.edges"
    assert run(["convert", "grid-6x6", path])[0] == 0
    return path


OUTPUTS = [
    # (name, how the output is made, what the message says)
    ("device", _device, "is a device"),
    ("symlink", lambda p: os.symlink(str(p) + ".elsewhere", str(p)), "is a symbolic link"),
    ("directory", lambda p: p.mkdir(), "is a directory"),
    ("read-only", lambda p: (p.write_text("{}\n"), p.chmod(0o444)), "is read-only"),
    ("immutable", _immutable, "is immutable"),
]


def _state(path):
    info = os.lstat(str(path))
    content = path.read_bytes() if stat.S_ISREG(info.st_mode) else None
    return stat.S_IFMT(info.st_mode), stat.S_IMODE(info.st_mode), content


@pytest.mark.parametrize("command", ["solve --json", "check --json", "convert", "plot -o", "report --csv"])
@pytest.mark.parametrize("name, make, message", OUTPUTS, ids=[row[0] for row in OUTPUTS])
def test_outputs_that_are_not_plain_files_are_refused_and_left_alone(
    tmp_path, graph_file, labels_file, command, name, make, message
):
    out = tmp_path / "out.json"
    make(out)
    before = _state(out)
    listing = sorted(os.listdir(str(tmp_path)))
    if command == "plot -o":
        pytest.importorskip("matplotlib")
    args = {
        "solve --json": ["solve", graph_file, "-k", "1", "--json", out],
        "check --json": ["check", graph_file, labels_file, "-k", "1", "--json", out],
        "convert": ["convert", graph_file, out, "--to", "edgelist"],
        "plot -o": ["plot", graph_file, labels_file, "-o", out],
        "report --csv": ["report", OLD_DB, "--csv", out],
    }[command]
    try:
        status, stdout, err, _ = run(args)
        assert status == 2 and one_error_line(err).startswith("quorvel: error: {}: {}".format(out, message))
        assert stdout == ""  # refused before the work
        assert _state(out) == before and sorted(os.listdir(str(tmp_path))) == listing
    finally:
        subprocess.run(["chattr", "-i", str(out)], capture_output=True)


@pytest.mark.parametrize(
    "args",
    [
        ["solve", "{graph}", "-k", "1", "--json", "{graph}"],
        ["convert", "{graph}", "{graph}"],
        ["check", "{graph}", "{labels}", "-k", "1", "--json", "{labels}"],
    ],
)
def test_an_input_is_never_an_output(graph_file, labels_file, args):
    before = graph_file.read_bytes(), labels_file.read_bytes()
    status, _, err, _ = run([a.format(graph=graph_file, labels=labels_file) for a in args])
    assert status == 2 and "is also an input of the command" in one_error_line(err)
    assert (graph_file.read_bytes(), labels_file.read_bytes()) == before


def test_a_replaced_output_keeps_its_permissions(tmp_path, graph_file):
    out = tmp_path / "out.json"
    out.write_text("old\n")
    out.chmod(0o640)
    assert run(["solve", graph_file, "-k", "1", "--json", out])[0] == 0
    assert json.loads(out.read_text())["command"] == "solve" and stat.S_IMODE(out.stat().st_mode) == 0o640


def test_a_full_disk_loses_no_output_and_leaves_no_stray_file(small_disk, graph_file):
    out = small_disk / "out.json"
    out.write_text("old\n")
    fill(small_disk)
    status, _, err, _ = run(["solve", graph_file, "-k", "1", "--json", out])
    assert status == 2 and one_error_line(err).startswith("quorvel: error: {}: ".format(out))
    assert out.read_text() == "old\n" and sorted(os.listdir(str(small_disk))) == ["filler", "out.json"]


def test_report_on_a_full_disk_leaves_no_truncated_csv_or_plot(small_disk):
    pytest.importorskip("matplotlib")
    fill(small_disk)
    for args in (["--csv", small_disk / "runs.csv"], ["--plots", small_disk / "plots"]):
        status, _, err, _ = run(["report", OLD_DB] + args)
        assert status == 2 and "No space left on device" in one_error_line(err)
    assert sorted(os.listdir(str(small_disk))) in (["filler"], ["filler", "plots"])
    assert not os.path.isdir(str(small_disk / "plots")) or os.listdir(str(small_disk / "plots")) == []


def _busy(pid, cpu_seconds):
    """Wait until process ``pid`` has used ``cpu_seconds`` of processor time (it is searching)."""
    deadline = time.monotonic() + 60
    tick = os.sysconf("SC_CLK_TCK")
    while time.monotonic() < deadline:
        with open("/proc/{}/stat".format(pid)) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        if (int(fields[11]) + int(fields[12])) / tick >= cpu_seconds:
            return
        time.sleep(0.05)
    raise AssertionError("the process never got busy")


@pytest.fixture(scope="module")
def large_graph(tmp_path_factory):
    rng = random.Random(5)
    n = 20000
    path = tmp_path_factory.mktemp("large") / "large.edges"
    path.write_text("".join("{} {}\n".format(u, rng.randrange(n)) for u in range(n) for _ in range(2)))
    return path


@pytest.mark.parametrize("method", ["certified", "vns"])
@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGINT])
def test_signals_during_solve_json_leave_a_complete_json_and_no_stray_file(tmp_path, large_graph, method, signum):
    out = tmp_path / "out" / "result.json"
    out.parent.mkdir()
    child = subprocess.Popen(
        COMMAND + ["solve", str(large_graph), "-k", "1", "--method", method, "--time-limit", "60", "--json", str(out)],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
    )
    try:
        _busy(child.pid, 2.0)
        # Again and again until it ends: during the search, its finish and the writing of the JSON.
        while child.poll() is None:
            child.send_signal(signum)
            time.sleep(0.1)
        out_text, err = child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
    assert child.returncode == 130 and b"Traceback" not in err, err
    if method == "vns" and os.listdir(str(out.parent)) == []:
        # The module's search keeps nothing certified: a signal during the finish of its start ends the
        # command without result (and without a stray file).
        assert err.endswith(b"quorvel: interrupted\n"), err
        return
    assert os.listdir(str(out.parent)) == ["result.json"]
    document = json.loads(out.read_text())
    assert document["command"] == "solve" and document["graph"]["vertices"] == len(document["labels"])


def test_report_refuses_its_own_database_as_csv(tmp_path):
    db = tmp_path / "runs.sqlite"
    shutil.copy(OLD_DB, str(db))
    before = db.read_bytes()
    status, _, err, _ = run(["report", db, "--csv", db])
    assert status == 2 and "is also an input of the command" in one_error_line(err)
    assert db.read_bytes() == before


def test_csv_cells_that_a_spreadsheet_would_run_are_quoted(tmp_path):
    path = tmp_path / "runs.csv"
    results.write_csv([{"id": 1, "graph": '=HYPERLINK("x")', "error": "@SUM(1)", "n": -3, "method": "-x"}], str(path))
    with open(str(path), newline="") as f:
        (header, row) = list(csv.reader(f))
    assert dict(zip(header, row)) == {
        "id": "1",
        "graph": '\'=HYPERLINK("x")',
        "error": "'@SUM(1)",
        "n": "-3",
        "method": "'-x",
    }


@pytest.mark.parametrize(
    "text, shown",
    [
        ("plain.edges", "plain.edges"),
        ("a\x1b[31mred\x1b[0m\nnext\r.edges", "a\\x1b[31mred\\x1b[0m\\nnext\\r.edges"),
        ("tab\there\x7f\x9b", "tab\\there\\x7f\\x9b"),
    ],
)
def test_control_characters_are_printed_as_escapes(tmp_path, text, shown):
    assert printable(text) == shown
    graph = tmp_path / text
    assert run(["convert", "grid-6x6", graph, "--to", "edgelist"])[0] == 0
    status, out, _, _ = run(["solve", graph, "-k", "1"])
    assert status == 0 and shown in out and "\x1b" not in out and "\r" not in out
