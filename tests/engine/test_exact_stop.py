"""The exact solver answers Ctrl-C and its time limit at once: its child process, and real signals into real calls.

Timings are asserted only loosely (a loaded machine must pass);
bench/bench_exact.py --mode stop measures them.
"""

import json
import os
import signal
import subprocess
import sys
import threading
import time

import child_jobs
import pytest

from helpers import interrupt_when_ready, python_command

child = pytest.importorskip("quorvel_tools.exact.child")
pytestmark = pytest.mark.skipif(not child.available(), reason="no child processes here")

# Far more than a stop needs, far less than the seconds a stop waited for HiGHS before.
LOOSE = 5.0


def _gone(pid):
    """Whether ``pid`` has ended (a zombie waiting to be reaped by someone else counts)."""
    try:
        with open("/proc/{}/stat".format(pid)) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


@pytest.fixture
def busy_thread():
    """Another thread alive in this process while the child starts (as in a Dask worker)."""
    done = threading.Event()
    thread = threading.Thread(target=done.wait)
    thread.start()
    yield
    done.set()
    thread.join()


@pytest.mark.parametrize(
    "function,args,seconds,stop_after,stopped,value,ended",
    [
        (child_jobs.counting, (3, 0.0), None, None, None, "done", False),
        # The function sees should_stop() turn True at the deadline and returns by itself.
        (child_jobs.counting, (10**6, 0.01), 0.3, None, "time limit", "stopped at", False),
        (child_jobs.counting, (10**6, 0.01), None, 5, "Ctrl-C", "stopped at", False),
        # It never asks: the child is ended.
        (child_jobs.stuck, (), 0.3, None, "time limit", None, True),
        (child_jobs.stuck, (), None, 1, "Ctrl-C", None, True),
    ],
    ids=["returns", "deadline asked", "stop asked", "deadline ended", "stop ended"],
)
@pytest.mark.usefixtures("busy_thread")
def test_child_streams_events_and_stops(function, args, seconds, stop_after, stopped, value, ended):
    events = []
    should_stop = None if stop_after is None else (lambda: len(events) >= stop_after)
    began = time.monotonic()
    with child.Child() as c:
        outcome = c.run(function, args, on_event=events.append, seconds=seconds, should_stop=should_stop)
        assert _gone(c.pid)
    assert time.monotonic() - began < LOOSE
    assert (outcome.stopped, outcome.ended) == (stopped, ended)
    if function is child_jobs.counting:
        # Every event came, in order, before the function's value.
        assert events == list(range(len(events)))
        assert outcome.value[0] == value and outcome.value[1] == len(events)
    else:
        assert events == [c.pid] and outcome.value is None


def test_child_passes_back_large_inputs_and_values():
    data = [[v, v + 1, v * 7] for v in range(200_000)]
    events = []
    outcome = child.Child().run(child_jobs.echo, (data,), on_event=events.append)
    assert outcome == child.Outcome(None, data, False) and events == [len(data)]


@pytest.mark.parametrize(
    "function,error,text",
    [
        (child_jobs.raises, ValueError, "no such labelling"),
        (child_jobs.raises_unpicklable, child.ChildError, "held a lock"),
        (child_jobs.exits, child.ChildError, "status 7"),
    ],
)
def test_child_failures_reach_the_caller(function, error, text):
    events = []
    with pytest.raises(error) as raised:
        child.Child().run(function, on_event=events.append)
    assert text in str(raised.value) + str(raised.value.__cause__)
    if function is child_jobs.exits:
        assert events == ["going"]


def test_an_error_in_the_callback_ends_the_child():
    c = child.Child()

    def fail(event):
        raise OverflowError("the caller's own")

    with pytest.raises(OverflowError):
        c.run(child_jobs.stuck, on_event=fail)
    assert _gone(c.pid)


def test_ctrl_c_at_the_terminal_stops_the_parent_and_ends_the_child():
    # SIGINT to the whole process group, as a terminal sends it; the child
    # never reports it, the parent ends it.
    code = """
        import os, signal, time
        signal.signal(signal.SIGINT, signal.default_int_handler)  # also when started with SIGINT ignored
        from quorvel_tools.exact import child
        import child_jobs
        c = child.Child()
        began = []
        def ready(pid):
            print("ready", flush=True)
            began.append(time.monotonic())
        outcome = c.run(child_jobs.stuck, on_event=ready)
        print(json.dumps(dict(outcome=list(outcome), late=time.monotonic() - began[0], pid=c.pid)))
    """
    process = subprocess.Popen(
        python_command(code), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True
    )
    try:
        assert process.stdout.readline() == "ready\n"
        time.sleep(0.3)
        os.killpg(process.pid, signal.SIGINT)
        out, err = process.communicate(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    assert process.returncode == 0, err
    found = json.loads(out)
    assert found["outcome"] == ["Ctrl-C", None, True] and found["late"] < 0.3 + LOOSE
    assert _gone(found["pid"])


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc")
def test_child_dies_with_its_parent():
    code = """
        from quorvel_tools.exact import child
        import child_jobs
        def ready(pid):
            print(pid, flush=True)
        child.Child().run(child_jobs.stuck, on_event=ready)
    """
    process = subprocess.Popen(python_command(code), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        pid = int(process.stdout.readline())
        assert not _gone(pid)
        process.kill()
        process.wait()
        end = time.monotonic() + LOOSE
        while not _gone(pid) and time.monotonic() < end:
            time.sleep(0.05)
        assert _gone(pid)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def test_run_here_stops_where_the_function_asks():
    events = []
    outcome = child.run_here(child_jobs.counting, (10**6, 0.01), on_event=events.append, seconds=0.2)
    assert outcome.stopped == "time limit" and outcome.value == ("stopped at", len(events)) and not outcome.ended


# -- real calls ------------------------------------------------------------------------------------

# A 40 x 40 grid at k = 3: its starting search, model, relaxation and rounds
# each take seconds, and the phase runs in a child.  The script arms a real
# SIGINT to itself when the call reaches the phase named, and records what the
# call held (the lightest certified weight and the highest bound) at that moment.
PHASE_CALL = """
    import os, signal, threading, time
    signal.signal(signal.SIGINT, signal.default_int_handler)  # also when started with SIGINT ignored
    import networkx as nx
    from quorvel_tools import certify, exact, lower_bound
    from quorvel_tools.exact import api, start
    from quorvel_tools.packing_bound import packing_bound
    phase, call, delay = {phase!r}, {call!r}, {delay!r}
    grid = nx.convert_node_labels_to_integers(nx.grid_2d_graph(40, 40))
    g = [sorted(grid[v]) for v in range(len(grid))]
    cheap = packing_bound(g, 3)
    held, signalled = dict(weight=None, bound=cheap), []

    def fire():
        signalled.append((time.monotonic(), dict(held)))
        os.kill(os.getpid(), signal.SIGINT)

    def arm(now):
        if now and not signalled and not timer:
            timer.append(threading.Timer(delay, fire))
            timer[0].start()
    timer = []

    search = start.certified_search
    def searching(*args, **kwargs):
        arm(phase == "starting search")
        return search(*args, **kwargs)
    start.certified_search = searching

    def holding(keep):  # the certified labellings the call takes in, on the way and as its best
        def wrapper(self, labels):
            keep(self, labels)
            held["weight"] = min(w for w in (held["weight"], sum(labels)) if w is not None)
        return wrapper
    api._Driver._hold, api._Driver._offer = holding(api._Driver._hold), holding(api._Driver._offer)

    phase_run = api._Driver._phase
    def phasing(self, child):
        arm(phase == "model and relaxation")
        return phase_run(self, child)
    api._Driver._phase = phasing

    event = api._Driver._event
    def on_event(self, e):
        event(self, e)
        held["bound"] = max(held["bound"], self.bound)
        arm(phase == "round" and self.bound > cheap)  # the relaxation is in: a round begins
    api._Driver._event = on_event

    if call == "exact":
        r = exact(g, 3)
        out = dict(weight=r.weight, bound=r.lower_bound, interrupted=r.interrupted,
                   defended=certify(g, r.labels, 3).defended)
    else:
        out = dict(bound=lower_bound(g, 3, time_limit=1e9))
    done = time.monotonic()
    at, before = signalled[0]
    out.update(late=done - at, held=before, cheap=cheap)
    print(json.dumps(out), flush=True)
"""


@pytest.mark.parametrize(
    "call,phase,delay",
    [
        ("exact", "starting search", 0.3),
        ("exact", "model and relaxation", 1.0),
        ("exact", "round", 1.0),
        ("lower_bound", "round", 1.0),
    ],
)
def test_sigint_into_exact_returns_at_once_with_what_it_held(call, phase, delay):
    code = PHASE_CALL.format(phase=phase, call=call, delay=delay)
    done = subprocess.run(python_command(code), capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    r = json.loads(done.stdout.strip().splitlines()[-1])
    assert r["late"] < LOOSE, r
    assert r["bound"] >= r["held"]["bound"] >= r["cheap"]
    if call == "exact":
        assert r["interrupted"] and r["defended"], r
        # Even inside the starting search it held a certified labelling (repaired and tightened).
        assert r["weight"] <= r["held"]["weight"] and r["bound"] <= r["weight"], r


def test_ctrl_c_during_the_bound_of_solve_stops_the_call_there(tmp_path):
    # quorvel solve G -k 3 --bound 60 --time-limit 60: the first Ctrl-C ends
    # the bound, and the search does not start after it.
    import networkx as nx

    from quorvel_tools import certify
    from quorvel_tools.formats import read_graph

    g = nx.convert_node_labels_to_integers(nx.grid_2d_graph(40, 40))
    graph = tmp_path / "grid.edges"
    graph.write_text("".join("{} {}\n".format(u, v) for u, v in g.edges()))
    out = tmp_path / "result.json"
    code = """
        import sys, time
        from quorvel_tools.cli import main
        print("ready", flush=True)
        began = time.monotonic()
        status = main(["solve", {graph!r}, "-k", "3", "--bound", "60", "--time-limit", "60", "--quiet",
                       "--json", {out!r}])
        print(json.dumps(dict(status=status, seconds=time.monotonic() - began)))
    """.format(graph=str(graph), out=str(out))
    status, stdout, stderr = interrupt_when_ready(code, 3.0, timeout=120)
    assert status == 0, stderr
    ran = json.loads(stdout.strip().splitlines()[-1])
    assert ran["status"] == 130 and ran["seconds"] < 3.0 + LOOSE, (ran, stderr)
    written = json.loads(out.read_text())
    assert written["interrupted"] is True and written["stop_reason"] == "Ctrl-C"
    labels = written["labels"]
    assert certify(read_graph(str(graph)), labels, 3).defended
    assert written["lower_bound"] <= sum(labels)
