import json
import random
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import quorvel
from quorvel_tools import certify, repair, tighten
from quorvel_tools.certified import CertifiedRun, StopReason, certified_search
from quorvel_tools.stop import AnyOf, BoundReached, IterationLimit, Stall, TimeLimit

from helpers import brute_force_optimum, complete, cycle, defends_all, grid, path, random_graph, star

SMALL_GRAPHS = [
    ("path5", path(5)),
    ("path6", path(6)),
    ("cycle6", cycle(6)),
    ("cycle7", cycle(7)),
    ("K5", complete(5)),
    ("star5", star(5)),
    ("grid2x3", grid(2, 3)),
    ("random7", random_graph(random.Random(3), 7, 0.4)),
    ("one-way6", random_graph(random.Random(8), 6, 0.6, one_way=True, repeats=True)),
    ("isolated", [[1], [0], [], [3]]),  # a vertex without neighbours, one listing itself
]


@pytest.mark.parametrize("threads", [1, 2])
@pytest.mark.parametrize("name,neighbors", SMALL_GRAPHS, ids=[g[0] for g in SMALL_GRAPHS])
def test_small_graphs_reach_the_optimum_of_a_brute_force(name, neighbors, threads):
    n = len(neighbors)
    for k in range(1, min(n, 3) + 1):
        if (k + 2) ** n > 20000:
            continue
        run = certified_search(neighbors, k, seed=1, stop=IterationLimit(2000), threads=threads)
        assert defends_all(neighbors, run.labels, k)
        assert sum(run.labels) == run.weight
        assert run.weight == brute_force_optimum(neighbors, k)[0], (name, k, run.labels)


@pytest.mark.parametrize(
    "neighbors,k,optimum",
    [
        (path(30), 1, 20),  # ceil(2n/3)
        (cycle(31), 1, 21),
        (complete(12), 4, 5),  # min(n, k + 1)
        (star(20), 3, 4),
        (complete(6), 6, 6),  # every vertex attacked at once
    ],
)
def test_known_optima(neighbors, k, optimum):
    run = certified_search(neighbors, k, seed=2, stop=IterationLimit(3000), threads=1)
    assert run.weight == optimum
    assert certify(neighbors, run.labels, k).defended


def test_every_labelling_is_certified_on_random_graphs():
    rng = random.Random(5)
    for trial in range(30):
        n = rng.randint(2, 40)
        neighbors = random_graph(rng, n, rng.choice([0.05, 0.15, 0.4]), one_way=trial % 3 == 0, repeats=trial % 3 == 0)
        k = rng.randint(1, min(n, 4))
        seen = []
        run = certified_search(
            neighbors,
            k,
            seed=trial,
            stop=IterationLimit(300),
            callback=lambda p: seen.append((p.iterations, p.weight, p.improved)),
        )
        assert certify(neighbors, run.labels, k).defended
        assert run.weight == sum(run.labels) and all(x >= 0 for x in run.labels)
        weights = [w for _, w in run.trajectory]
        assert weights == sorted(weights, reverse=True) and len(set(weights)) == len(weights)
        assert weights[-1] == run.weight
        assert [w for _, w, improved in seen if improved] == weights


def test_start_labelling_is_repaired_then_improved():
    neighbors = grid(6, 6)
    bare = certified_search(neighbors, 2, start=[0] * 36, stop=IterationLimit(0))
    assert certify(neighbors, bare.labels, 2).defended
    heavy = [3] * 36
    run = certified_search(neighbors, 2, start=heavy, stop=IterationLimit(500))
    assert certify(neighbors, run.labels, 2).defended and run.weight < sum(heavy)
    negative = certified_search(neighbors, 1, start=[-5] * 36, stop=IterationLimit(0))
    assert min(negative.labels) >= 0 and certify(neighbors, negative.labels, 1).defended
    # Huge labels come down by bisection, not one unit at a time.
    huge = certified_search(neighbors, 3, start=[2**31 - 1] * 36, stop=IterationLimit(0))
    assert max(huge.labels) <= 4 and certify(neighbors, huge.labels, 3).defended


def test_same_seed_same_run_and_pinned_results():
    neighbors = grid(8, 8)
    runs = [certified_search(neighbors, 2, seed=7, stop=IterationLimit(3000), threads=1) for _ in range(2)]
    assert runs[0].labels == runs[1].labels and runs[0].iterations == runs[1].iterations == 3000
    assert [w for _, w in runs[0].trajectory] == [w for _, w in runs[1].trajectory]
    # Pinned: a change of behaviour shows here first.
    assert (runs[0].weight, runs[0].labels[:16]) == PINNED_GRID8_K2_SEED7
    labellings = {tuple(certified_search(neighbors, 3, seed=s, stop=IterationLimit(300)).labels) for s in range(6)}
    assert len(labellings) > 1


PINNED_GRID8_K2_SEED7 = (43, [0, 0, 3, 0, 0, 0, 2, 0, 2, 0, 0, 0, 3, 0, 0, 2])


def _two_grids():
    """Two components, one of them a grid whose vertex 0 also lists itself."""
    g = grid(4, 5) + [[u + 20 for u in near] for near in grid(3, 3)]
    g[0] = g[0] + [0]
    return g


# Undirected and one-way lists, repeated entries, a vertex listing itself, several components.
BASELINE_GRAPHS = [
    ("grid9x11", grid(9, 11)),
    ("cycle31", cycle(31)),
    ("star20", star(20)),
    ("random60", random_graph(random.Random(21), 60, 0.08)),
    ("one-way40", random_graph(random.Random(22), 40, 0.15, one_way=True, repeats=True)),
    ("two-grids", _two_grids()),
]


@pytest.mark.parametrize("threads", [1, 2])
@pytest.mark.parametrize("name,neighbors", BASELINE_GRAPHS, ids=[g[0] for g in BASELINE_GRAPHS])
def test_the_first_labelling_is_no_heavier_than_greedy_repair_tighten(name, neighbors, threads):
    for k in (1, 2, 3):
        greedy = quorvel.greedy_uncovered(neighbors, k)[0]
        baseline = sum(tighten(neighbors, repair(neighbors, greedy, k), k))
        seen = []
        run = certified_search(
            neighbors, k, seed=4, stop=IterationLimit(0), threads=threads, callback=lambda p: seen.append(p.weight)
        )
        assert run.trajectory[0][1] == seen[0] <= baseline, (name, k)
        assert run.weight <= baseline and certify(neighbors, run.labels, k).defended


@pytest.mark.parametrize("threads", [1, 2])
def test_a_given_bound_stops_the_search_at_once(threads):
    # The optimum of a path of 30 vertices against single attacks is 20.
    neighbors = path(30)
    optimal = certified_search(neighbors, 1, seed=2, stop=IterationLimit(3000), threads=1).labels
    assert sum(optimal) == 20
    # A start at the bound: not one step after it.
    run = certified_search(neighbors, 1, seed=1, start=optimal, stop=BoundReached(20) | TimeLimit(60), threads=threads)
    assert (run.iterations, run.weight, run.stop_reason) == (0, 20, StopReason.lower_bound)
    # Reached on the way: the search ends on the step that reaches it (with two threads, the other
    # search ends at its next step, long before the two would meet).
    reached = []
    run = certified_search(
        neighbors,
        1,
        seed=1,
        stop=BoundReached(20) | TimeLimit(60),
        threads=threads,
        callback=lambda p: reached.append(p.iterations) if p.weight == 20 else None,
    )
    assert run.weight == 20 and run.stop_reason == StopReason.lower_bound and not run.interrupted
    if threads == 1:
        assert run.iterations == reached[0]
    assert run.iterations < 8192


@pytest.mark.parametrize("threads", [2, 3])
def test_several_threads_repeat_a_seeded_run(threads):
    # Searches that meet every 8,192 iterations: 30,000 make several meetings.
    graphs = [grid(9, 11), random_graph(random.Random(9), 30, 0.15, one_way=True, repeats=True)]
    for neighbors in graphs:
        for k in (1, 2, 3):
            runs = [
                certified_search(neighbors, k, seed=5, stop=IterationLimit(30000), threads=threads) for _ in range(2)
            ]
            assert runs[0].labels == runs[1].labels
            assert [w for _, w in runs[0].trajectory] == [w for _, w in runs[1].trajectory]
            assert runs[0].iterations == 30000 and runs[0].stop_reason == StopReason.iteration_limit
            assert runs[0].weight == sum(runs[0].labels) == runs[0].trajectory[-1][1]
            assert certify(neighbors, runs[0].labels, k).defended
    # Every attack, checked one by one on a graph small enough for it.
    small = random_graph(random.Random(10), 12, 0.25, one_way=True)
    run = certified_search(small, 2, seed=1, stop=IterationLimit(20000), threads=threads)
    assert defends_all(small, run.labels, 2)


def test_global_generator_untouched():
    code = """
        import json, quorvel
        from quorvel_tools.certified import certified_search
        from quorvel_tools.stop import IterationLimit
        if {search}:
            grid = [[u for u in (v - 1, v + 1, v - 6, v + 6) if 0 <= u < 36 and (abs(u - v) == 6 or u // 6 == v // 6)]
                    for v in range(36)]
            certified_search(grid, 2, seed=5, stop=IterationLimit(500))
        print(json.dumps([quorvel.shaking([1, 2, 0, 3, 1, 0, 2, 4], 3) for _ in range(8)]))
    """
    outputs = [_run_fresh(textwrap.dedent(code).format(search=flag)) for flag in (False, True)]
    assert outputs[0] == outputs[1]


def _run_fresh(code):
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout.strip().splitlines()[-1])


def test_stall_limit_ends_the_run():
    run = certified_search(path(8), 1, stop=Stall(0.3))
    assert 0.3 <= run.total_time < 30
    assert run.weight == 6 and not run.interrupted and run.stop_reason.text == "stall"


@pytest.mark.parametrize(
    "limits, reason",
    [
        (TimeLimit(0.2), "time limit"),
        (Stall(0.2), "stall"),
        (TimeLimit(30.0) | IterationLimit(50), "iteration limit"),
        # The optimum of a path of 8 vertices against single attacks is 6.
        (TimeLimit(30.0) | BoundReached(6), "lower bound reached"),
    ],
)
def test_each_rule_stops_the_search_under_its_own_name(limits, reason):
    run = certified_search(path(8), 1, seed=3, stop=limits)
    assert run.stop_reason.text == reason and not run.interrupted
    assert certify(path(8), run.labels, 1).defended


def test_options_are_a_typed_object():
    from quorvel_tools.certified import CertifiedSearchOptions

    options = CertifiedSearchOptions(seed=4, iter_limit=7)
    assert (
        options.seed,
        options.time_limit,
        options.iter_limit,
        options.stall,
        options.lower_bound,
        options.start,
    ) == (4, 10.0, 7, None, None, [])
    assert options.finish_reserve == 0.0
    assert CertifiedSearchOptions(finish_reserve=2.5).finish_reserve == 2.5
    with pytest.raises(TypeError):
        CertifiedSearchOptions(4)  # keywords only


def test_callback_and_other_threads_run_during_the_search():
    neighbors = grid(12, 12)
    ticks = [0]
    stop = threading.Event()

    def count():
        while not stop.is_set():
            ticks[0] += 1

    calls = []

    def callback(p):
        calls.append((p.seconds, p.iterations, p.weight, p.improved, ticks[0]))

    worker = threading.Thread(target=count)
    worker.start()
    try:
        run = certified_search(neighbors, 2, seed=1, stop=TimeLimit(1.0), callback=callback)
    finally:
        stop.set()
        worker.join()
    assert calls[0][3] and calls[0][2] == run.trajectory[0][1]
    assert sum(1 for c in calls if not c[3]) >= 2  # heartbeats about every 0.2 s
    assert [c[0] for c in calls] == sorted(c[0] for c in calls)
    # The counting thread went on while the search ran between two callbacks.
    assert calls[-1][4] > calls[0][4]
    assert all(isinstance(c[1], int) and isinstance(c[2], int) for c in calls)


def test_an_exception_from_the_callback_ends_the_search_at_once():
    raised = []

    def failing_callback(p):
        if p.iterations >= 10:
            raised.append(time.monotonic())
            raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough") as caught:
        certified_search(grid(10, 10), 2, stop=TimeLimit(30), callback=failing_callback)
    assert time.monotonic() - raised[0] < 0.1
    # The callback's own frame is in the traceback.
    assert any(entry.name == "failing_callback" for entry in caught.traceback)


def test_keyboard_interrupt_inside_the_callback_ends_the_search_like_ctrl_c():
    def callback(p):
        if p.iterations >= 50:
            raise KeyboardInterrupt

    run = certified_search(grid(10, 10), 2, stop=TimeLimit(30), callback=callback)
    assert run.interrupted and 50 <= run.iterations < 10**6 and run.stop_reason.text == "Ctrl-C"
    assert certify(grid(10, 10), run.labels, 2).defended


# 300,000 vertices are searched in two halves on threads of their own.
@pytest.mark.parametrize("n", [3000, 300_000])
def test_ctrl_c_returns_the_best_labelling_so_far(n):
    code = textwrap.dedent(
        """
        import json, sys, time
        from quorvel_tools import certify
        from quorvel_tools.certified import certified_search
        from quorvel_tools.stop import TimeLimit
        n = int(sys.argv[1])
        neighbors = [[u for u in (v - 2, v - 1, v + 1, v + 3) if 0 <= u < n] for v in range(n)]
        started = []
        def callback(progress):
            if not started:
                started.append(1)
                print("running", flush=True)
        run = certified_search(neighbors, 3, seed=1, stop=TimeLimit(60), callback=callback)
        ended = time.monotonic()
        print(json.dumps({"ended": ended, "interrupted": run.interrupted, "total": run.total_time,
                          "certified": certify(neighbors, run.labels, 3).defended,
                          "weight": run.weight, "best": run.trajectory[-1][1]}), flush=True)
        """
    )
    child = subprocess.Popen(
        [sys.executable, "-c", code, str(n)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True
    )
    try:
        assert child.stdout.readline() == "running\n"
        time.sleep(0.5)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=30)
    finally:
        child.kill()
    assert child.returncode == 0, err
    result = json.loads(out.strip().splitlines()[-1])
    assert result["interrupted"] and result["certified"]
    assert result["weight"] == result["best"]
    assert result["ended"] - sent < 0.5
    assert result["total"] < 30


@pytest.mark.parametrize(
    "args,kwargs,error,message",
    [
        ((path(3), 0), {}, ValueError, "k must be between 1 and the number of vertices"),
        ((path(3), 4), {}, ValueError, "k must be between 1"),
        (([], 1), {}, ValueError, "k must be between 1"),
        ((path(3), 1), {"start": [1, 1]}, ValueError, "start has 2 labels for a graph of 3 vertices"),
        ((path(3), 1), {"stop": TimeLimit(-1)}, ValueError, "time_limit must be a non-negative"),
        ((path(3), 1), {"stop": Stall(float("nan"))}, ValueError, "stall must be a non-negative"),
        ((path(3), 1), {"stop": IterationLimit(-2)}, ValueError, "iter_limit must not be negative"),
        ((path(3), 1), {"finish_reserve": -0.5}, ValueError, "finish_reserve must be a finite non-negative"),
        ((path(3), 1), {"finish_reserve": float("nan")}, ValueError, "finish_reserve must be a finite"),
        ((path(3), 1), {"finish_reserve": float("inf")}, ValueError, "finish_reserve must be a finite"),
        ((path(3), 1), {"seed": -1}, ValueError, "seed must be between 0 and 2\\*\\*64 - 1"),
        (([[1], [5]], 1), {}, IndexError, "adjacency list of vertex 1 holds 5"),
    ],
)
def test_invalid_input(args, kwargs, error, message):
    with pytest.raises(error, match=message):
        certified_search(*args, **kwargs)


def test_result_type():
    run = certified_search(path(4), 4, stop=IterationLimit(10))
    assert isinstance(run, CertifiedRun)
    assert run.iterations == 10 and not run.interrupted and run.stop_reason.text == "iteration limit"
    assert run.weight == 4 and certify(path(4), run.labels, 4).defended


@pytest.fixture(scope="module")
def mid_grid():
    """Large enough that the search's start (greedy cover and tightening) takes measurable time."""
    return grid(200, 200)


def test_finish_reserve_stops_the_search_before_its_time_limit(mid_grid):
    full = certified_search(mid_grid, 2, seed=1, stop=TimeLimit(1.0))
    early = certified_search(mid_grid, 2, seed=1, stop=TimeLimit(1.0), finish_reserve=3.0)
    assert full.stop_reason == early.stop_reason == StopReason.time_limit
    assert early.total_time < 1.0 <= full.total_time
    assert certify(mid_grid, early.labels, 2).defended
    # A reserve longer than the whole limit leaves no time after the start.
    none = certified_search(mid_grid, 2, seed=1, stop=TimeLimit(30.0), finish_reserve=1e9)
    assert none.stop_reason.text == "time limit" and none.iterations == 0 and none.total_time < 30.0
    assert none.weight == sum(none.labels) and certify(mid_grid, none.labels, 2).defended


def test_finish_reserve_is_ignored_without_a_time_limit():
    runs = [certified_search(grid(6, 6), 2, seed=7, stop=IterationLimit(500), finish_reserve=r) for r in (0.0, 1e9)]
    assert runs[0].labels == runs[1].labels and runs[1].stop_reason.text == "iteration limit"


def test_a_large_graph_is_searched_in_its_own_numbering_and_answered_in_the_callers():
    # Above the size at which the search renumbers the graph and walks it
    # region by region.  Vertex numbers shuffled so that no order helps.
    side = 260
    plain = grid(side, side)
    order = list(range(side * side))
    random.Random(5).shuffle(order)
    where = {v: i for i, v in enumerate(order)}
    shuffled = [[] for _ in order]
    for v, near in enumerate(plain):
        shuffled[where[v]] = [where[u] for u in near]
    runs = [certified_search(shuffled, 2, seed=3, stop=IterationLimit(3000), threads=1) for _ in range(2)]
    assert runs[0].labels == runs[1].labels and runs[0].weight == sum(runs[0].labels)
    assert (runs[0].trajectory[0][1], runs[0].weight) == PINNED_SHUFFLED_GRID260
    # Its own start, in linear time over the renumbered rows, is no heavier than greedy -> repair -> tighten.
    greedy = quorvel.greedy_uncovered(shuffled, 2)[0]
    assert runs[0].trajectory[0][1] <= sum(tighten(shuffled, repair(shuffled, greedy, 2), 2))
    assert certify(shuffled, runs[0].labels, 2).defended
    # A start labelling is read in the caller's numbering: a certified one
    # is only ever lowered (searched whole; parts would repair their seams).
    again = certified_search(shuffled, 2, start=runs[0].labels, stop=IterationLimit(0), threads=1)
    assert all(0 <= x <= y for x, y in zip(again.labels, runs[0].labels))
    assert certify(shuffled, again.labels, 2).defended
    # With two threads, searched in two parts at once: a seed still repeats the run.
    split = [certified_search(shuffled, 2, seed=3, stop=IterationLimit(3000), threads=2) for _ in range(2)]
    assert split[0].labels == split[1].labels and split[0].iterations == 3000
    assert certify(shuffled, split[0].labels, 2).defended


PINNED_SHUFFLED_GRID260 = (45091, 45059)  # the start, the end


@pytest.mark.parametrize(
    "rule, limits",
    [
        (TimeLimit(10.0), dict(time_limit=10.0)),
        # Of two rules of one kind the tighter counts; a bound is tighter when higher.
        (TimeLimit(10.0) | IterationLimit(500) | TimeLimit(4.0), dict(time_limit=4.0, iter_limit=500)),
        (Stall(2.0) | (BoundReached(3) | BoundReached(5)), dict(stall=2.0, lower_bound=5)),
        (AnyOf(), {}),
    ],
)
def test_stop_rules_combine_into_the_searchs_limits(rule, limits):
    assert rule.limits() == dict(dict.fromkeys(("time_limit", "iter_limit", "stall", "lower_bound")), **limits)
    assert rule == AnyOf(rule) and rule | AnyOf() == rule


def test_stop_reasons_keep_the_words_stored_results_use():
    texts = {reason.text for reason in StopReason.__members__.values()}
    assert texts == {
        "time limit",
        "stall",
        "iteration limit",
        "Ctrl-C",
        "lower bound reached",
        "proven optimal",
        "bound settled",
    }
