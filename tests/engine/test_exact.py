"""quorvel_tools.exact and lower_bound against brute force on small graphs."""

import importlib
import itertools
import json
import math
import random
import re
import time

import networkx as nx
import pytest

from quorvel_tools import certify, exact, lower_bound
from quorvel_tools.graphs import to_adjacency_lists

from helpers import brute_force_optimum, defends_all, interrupt_when_ready


def _lists(g):
    return to_adjacency_lists(g)[0]


def _sizes(g, top):
    """The attack sizes 1..top that name an attack on g."""
    return range(1, min(top, len(g)) + 1)


def _random_graphs(count, seed):
    """Seeded graphs of 1..7 vertices, half of them with one-sided lists
    (u on v's list without v on u's), some with repeats and self-loops."""
    rng = random.Random(seed)
    graphs = []
    for i in range(count):
        n = rng.randint(1, 7)
        p = rng.choice([0.2, 0.4, 0.6])
        if i % 2:
            g = [[u for u in range(n) if u != v and rng.random() < p] for v in range(n)]
            if n > 1 and i % 4 == 1:
                g[0] = g[0] + [0] + g[0]  # a self-loop and repeated entries count once
        else:
            g = _lists(nx.gnp_random_graph(n, p, seed=rng.randrange(10**6)))
        graphs.append(("random-{}".format(i), g))
    return graphs


SMALL = (
    _random_graphs(24, seed=14)
    + [("path-{}".format(n), _lists(nx.path_graph(n))) for n in (1, 2, 4, 7)]
    + [("cycle-{}".format(n), _lists(nx.cycle_graph(n))) for n in (3, 5, 6)]
    + [("star-{}".format(n), _lists(nx.star_graph(n - 1))) for n in (3, 7)]
    + [("complete-{}".format(n), _lists(nx.complete_graph(n))) for n in (4, 6)]
    + [("grid-2x3", _lists(nx.grid_2d_graph(2, 3))), ("grid-2x2", _lists(nx.grid_2d_graph(2, 2)))]
    + [("empty-3", [[], [], []]), ("one-sided-star", [[1, 2, 3], [], [], []])]
)


EXACT = importlib.import_module("quorvel_tools.exact")
BUDGET = importlib.import_module("quorvel_tools.exact.budget")
MODEL = importlib.import_module("quorvel_tools.exact.model")
PHASE = importlib.import_module("quorvel_tools.exact.highs_run")
START = importlib.import_module("quorvel_tools.exact.start")


@pytest.fixture(params=["complete", "lazy"])
def family(request, monkeypatch):
    """Every joined set in the model up front, or (no budget for them) rows added from violating sets."""
    if request.param == "lazy":
        monkeypatch.setattr(MODEL, "FAMILY_BUDGET", 0)
    return request.param


@pytest.mark.parametrize("name,g", SMALL, ids=[name for name, _ in SMALL])
def test_exact_matches_brute_force(name, g, family):
    for k in _sizes(g, 3):
        optimum, _ = brute_force_optimum(g, k)
        r = exact(g, k)
        assert (r.weight, r.lower_bound, r.proven, r.gap, r.interrupted) == (optimum, optimum, True, 0.0, False), k
        assert len(r.labels) == len(g) and all(0 <= x <= k + 1 for x in r.labels)
        assert sum(r.labels) == r.weight
        assert defends_all(g, r.labels, k)
        # certify refuses a k with no attack of k distinct vertices.
        assert k > len(g) or certify(g, r.labels, k).defended


@pytest.mark.parametrize("name,g", SMALL[:10] + [("cycle-7", _lists(nx.cycle_graph(7)))])
def test_rows_added_lazily_beyond_three(name, g, family):
    # Lazily, from k = 4 on the starting rows no longer describe defence: the
    # rest come from the certificate's violating sets.
    if len(g) < 4:
        pytest.skip("no attack on four vertices")
    optimum, _ = brute_force_optimum(g, 4)
    r = exact(g, 4)
    assert (r.weight, r.proven) == (optimum, True)
    assert defends_all(g, r.labels, 4)


def test_violating_sets_become_rows(monkeypatch):
    # Pinned: the rows the certificate's violating sets add, and the result.
    monkeypatch.setattr(MODEL, "FAMILY_BUDGET", 0)
    r = exact(_lists(nx.cycle_graph(7)), 4)
    assert (r.weight, r.rows_added, r.labels) == (7, 7, [2, 2, 0, 0, 3, 0, 0])


def _joined_by_brute_force(g, k):
    n = len(g)
    defenders = [set(row) - {v} for v, row in enumerate(g)]
    near = [{w for w in range(n) if w != v and defenders[v] & defenders[w]} for v in range(n)]

    def joined(members):
        reached, todo = {members[0]}, [members[0]]
        while todo:
            for w in near[todo.pop()] & set(members) - reached:
                reached.add(w)
                todo.append(w)
        return len(reached) == len(members)

    return {
        frozenset(c) for size in range(1, min(k, n) + 1) for c in itertools.combinations(range(n), size) if joined(c)
    }


@pytest.mark.parametrize("name,g", SMALL[:16] + [("grid-3x4", _lists(nx.grid_2d_graph(3, 4)))])
def test_joined_sets_are_all_found_once(name, g):
    for k in _sizes(g, 4):
        sets = MODEL.Model(g, k).joined_sets(10**6)
        assert len(sets) == len(set(sets)) and set(sets) == _joined_by_brute_force(g, k), k
        assert MODEL.Model(g, k).joined_sets(len(sets) - 1) is None


@pytest.mark.parametrize("n", [6, 9, 12])
def test_relaxation_bound_comes_before_any_round(n, monkeypatch):
    # A run that ends before its first round still has the relaxation's
    # bound, not 1: on a cycle with k = 1 that is 2n/3, the optimum.
    monkeypatch.setattr(PHASE._Phase, "_round", lambda self: False)
    r = exact(_lists(nx.cycle_graph(n)), 1)
    assert (r.weight, r.lower_bound, r.proven) == (2 * n // 3, 2 * n // 3, True)


@pytest.mark.parametrize(
    "graph,k,time_limit,reason,nodes",
    [
        (nx.path_graph("abcd"), 1, None, "proven optimal", list("abcd")),
        ([[1], [0, 2], [1]], 2, None, "proven optimal", None),
        (_lists(nx.grid_2d_graph(6, 6)), 3, 0.0, "time limit", None),
        # the HiGHS phase still running at the deadline, in its child process
        (_lists(nx.gnp_random_graph(50, 0.2, seed=50)), 3, 4.0, "time limit", None),
    ],
)
def test_result_says_why_it_stopped_and_names_the_vertices(graph, k, time_limit, reason, nodes):
    r = exact(graph, k, time_limit=time_limit)
    assert (r.stop_reason.text, r.k, r.nodes, r.interrupted) == (reason, k, nodes, False)
    names = nodes if nodes is not None else range(len(r.labels))
    assert r.labels_by_node == dict(zip(names, r.labels))


def test_one_sided_lists_follow_the_certificate():
    # Only vertex 0 lists the others: they have no defender, so each must be
    # guarded, and 0 is defended by a leaf with label 2 (on the undirected
    # star the optimum would be 2).
    r = exact([[1, 2, 3], [], [], []], 1)
    assert (r.weight, r.proven) == (4, True)
    assert sorted(r.labels[1:]) == [1, 1, 2] and r.labels[0] == 0


@pytest.mark.parametrize("n", range(3, 13))
def test_closed_form_paths_and_cycles_k1(n):
    expected = math.ceil(2 * n / 3)
    assert exact(_lists(nx.path_graph(n)), 1).weight == expected
    assert exact(_lists(nx.cycle_graph(n)), 1).weight == expected


@pytest.mark.parametrize("n", range(1, 8))
def test_closed_form_complete_graphs(n):
    for k in range(1, min(n, 4) + 1):
        r = exact(_lists(nx.complete_graph(n)), k)
        assert (r.weight, r.proven) == (min(n, k + 1), True)


@pytest.mark.parametrize("k", [1, 2, 3])
def test_closed_form_large_star(k, family):
    # Lazily, too many triples around the hub to start with; the ownership
    # rows (each leaf owned by the hub alone) close the relaxation anyway.
    r = exact(_lists(nx.star_graph(30)), k)
    assert (r.weight, r.proven, r.labels[0]) == (k + 1, True, k + 1)
    assert r.rows_added == 0


@pytest.mark.parametrize("call", [exact, lower_bound])
@pytest.mark.parametrize("k", [0, -1, 4, 10])
def test_attack_size_outside_one_to_n_is_refused(call, k):
    with pytest.raises(ValueError, match=r"^k = {} is out of range: an attack hits 1 to 3 vertices".format(k)):
        call([[1], [0, 2], [1]], k)


def test_every_graph_input_gives_the_same_optimum(tmp_path):
    g = nx.grid_2d_graph(3, 3)
    path = tmp_path / "grid.edgelist"
    path.write_text("".join("{} {}\n".format(3 * a + b, 3 * c + d) for (a, b), (c, d) in g.edges()))
    weights = {exact(graph, 2).weight for graph in (g, _lists(g), str(path))}
    assert weights == {brute_force_optimum(_lists(g), 2)[0]}


@pytest.mark.parametrize("start", [[0] * 9, [3] * 9, [5, 0, 1, 0, 0, 0, 0, 0, 2]])
def test_start_is_repaired_and_improved(start):
    g = _lists(nx.grid_2d_graph(3, 3))
    r = exact(g, 2, start=start)
    assert (r.weight, r.proven) == (brute_force_optimum(g, 2)[0], True)


def test_start_alone_when_no_time():
    g = _lists(nx.grid_2d_graph(3, 3))
    start = [3] * 9
    r = exact(g, 2, time_limit=0, start=start)
    assert certify(g, r.labels, 2).defended and r.weight <= 27
    assert r.lower_bound <= brute_force_optimum(g, 2)[0] <= r.weight
    assert not r.interrupted


@pytest.mark.parametrize(
    "kwargs,error",
    [
        (dict(k=True), TypeError),
        (dict(k=1.5), TypeError),  # a whole float, as a numpy integer, counts as the whole number it is
        (dict(k=1, start=[0, 0]), ValueError),
        (dict(k=1, time_limit=-1), ValueError),
        (dict(k=1, time_limit=float("nan")), ValueError),
    ],
)
def test_bad_arguments(kwargs, error):
    with pytest.raises(error):
        exact([[1], [0, 2], [1]], **kwargs)


def test_bad_graph():
    with pytest.raises(IndexError, match="adjacency list of vertex 0 holds 3, which is not a vertex"):
        exact([[3], [0]], 1)


@pytest.mark.parametrize("name, g", [(name, g) for name, g in SMALL if len(g) >= 5][:12])
def test_progress_and_trajectory_follow_the_run(name, g, family, monkeypatch):
    monkeypatch.setattr(BUDGET, "SEARCH_STEPS_PER_VERTEX", 0)  # leave the improvements to HiGHS
    for k in _sizes(g, 3):
        optimum, _ = brute_force_optimum(g, k)
        reports = []
        r = exact(g, k, start=[1] * len(g), progress=reports.append)
        assert r.proven and r.weight == optimum
        times = [seconds for seconds, _ in r.trajectory]
        weights = [weight for _, weight in r.trajectory]
        assert times == sorted(times) and weights == sorted(set(weights), reverse=True) and weights[-1] == optimum
        shown = [(p.weight, p.lower_bound) for p in reports if p.weight is not None]
        assert shown[-1] == (optimum, optimum)
        assert [w for w, _ in shown] == sorted((w for w, _ in shown), reverse=True)
        assert [b for _, b in shown] == sorted(b for _, b in shown)
        assert all(b <= optimum <= w for w, b in shown)
        assert all(
            p.improved == ((p.weight, p.lower_bound) != (q.weight, q.lower_bound)) for q, p in zip(reports, reports[1:])
        )


def test_an_error_in_progress_stops_the_run():
    def fail(p):
        if p.weight is not None:
            raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        exact(_lists(nx.grid_2d_graph(4, 4)), 2, progress=fail)


@pytest.mark.parametrize("k", [1, 2, 3])
def test_bound_never_above_the_optimum(k):
    g = _lists(nx.grid_2d_graph(4, 5))
    optimum = exact(g, k)
    assert optimum.proven
    for seconds in (0.0, 0.05, 0.3):
        assert lower_bound(g, k, time_limit=seconds) <= optimum.weight
        early = exact(g, k, time_limit=seconds)
        assert early.lower_bound <= optimum.weight <= early.weight
        assert certify(g, early.labels, k).defended
        assert early.gap == pytest.approx((early.weight - early.lower_bound) / early.weight)
    assert lower_bound(g, k, time_limit=60) == optimum.weight


def test_ctrl_c_returns_the_best_so_far():
    # A model far too hard to finish; SIGINT while HiGHS runs must end the run
    # with a certified labelling and a valid bound, not a traceback.
    status, out, err = interrupt_when_ready(
        """
        import random
        from quorvel_tools import certify, exact
        from helpers import random_graph
        g = random_graph(random.Random(7), 60, 0.2)
        print("ready", flush=True)
        r = exact(g, 3)
        print(json.dumps(dict(r._asdict(), stop_reason=r.stop_reason.text, defended=certify(g, r.labels, 3).defended)), flush=True)
        """,
        delay=3.0,
    )
    assert status == 0, err
    r = json.loads(out)
    assert r["interrupted"] and r["defended"] and not r["proven"] and r["stop_reason"] == "Ctrl-C"
    assert 1 <= r["lower_bound"] < r["weight"] == sum(r["labels"]) < 60


@pytest.mark.parametrize("name,g", SMALL[:12] + [("star-7", _lists(nx.star_graph(6)))])
def test_rows_with_supply_columns_expand_to_the_capacity_rows(name, g):
    # A row holds supply(v) = sum of x(u, 2) over v's defenders for each v of
    # the set; put that back and it must be the row of the set written out:
    # x(v, 1) for v in S, plus x(u, j) for j = 2 .. min(d_S(u), cap(u) - 1) + 1.
    for k in _sizes(g, 4):
        solver = MODEL.Model(g, k)
        n = len(g)
        defenders = [sorted(set(row) - {v}) for v, row in enumerate(g)]
        for size in range(1, min(k, n) + 1):
            for members in itertools.combinations(range(n), size):
                row = solver.row(frozenset(members))
                expanded = {}
                for c, a in row.items():
                    if c >= solver.first_column[-1]:
                        v = c - solver.first_column[-1]
                        for u in defenders[v]:
                            c2 = solver.column(u, 2)
                            expanded[c2] = expanded.get(c2, 0) + a
                    else:
                        expanded[c] = expanded.get(c, 0) + a
                written = {solver.column(v, 1): 1 for v in members}
                for u in range(n):
                    d = sum(u in defenders[v] for v in members)
                    for level in range(2, min(d, solver.cap[u] - 1) + 2):
                        written[solver.column(u, level)] = written.get(solver.column(u, level), 0) + 1
                assert {c: a for c, a in expanded.items() if a} == written, (k, members)


def test_ctrl_c_inside_a_long_lp_stops_it():
    # The signal lands while HiGHS solves the root relaxation of a model whose
    # LP alone runs for many seconds: the call must stop inside it, not after.
    status, out, err = interrupt_when_ready(
        """
        import signal, time
        import networkx as nx
        from quorvel_tools import certify
        from quorvel_tools import exact
        from quorvel_tools.exact import budget, child, highs_run
        budget.SEARCH_STEPS_PER_VERTEX = 10  # reach the LP soon
        child.available = lambda: False  # HiGHS in this process, where the patch below sees it
        from quorvel_tools.packing_bound import packing_bound
        g = [sorted(row) for row in nx.to_dict_of_lists(nx.convert_node_labels_to_integers(nx.grid_2d_graph(40, 40))).values()]
        inner, seen = highs_run._Phase._run, []
        def run(self, seconds):
            if not seen:
                print("ready", flush=True)
            inner(self, seconds)
            seen.append(str(self.model.highs.getModelStatus()))
        highs_run._Phase._run = run
        signalled = []
        def on_sigint(number, frame):
            signalled.append(time.monotonic())
            signal.default_int_handler(number, frame)
        signal.signal(signal.SIGINT, on_sigint)
        r = exact(g, 3)
        late = time.monotonic() - signalled[0]
        print(json.dumps(dict(r._asdict(), stop_reason=r.stop_reason.text, defended=certify(g, r.labels, 3).defended, statuses=seen,
                              late=late, cheap=packing_bound(g, 3))), flush=True)
        """,
        delay=1.0,
    )
    assert status == 0, err
    r = json.loads(out)
    # No time limit is set: HiGHS answers the interrupt with one of the two
    # (interior point reports an interrupt in some of its stages as a time limit).
    assert r["statuses"] in (["HighsModelStatus.kInterrupt"], ["HighsModelStatus.kTimeLimit"])
    assert r["interrupted"] and r["defended"] and not r["proven"]
    assert r["cheap"] <= r["lower_bound"] < r["weight"] == sum(r["labels"])
    assert r["late"] < 10  # a hang guard only; bench/bench_exact.py measures it
    print("returned {:.2f} s after SIGINT".format(r["late"]))


@pytest.mark.parametrize("name,g", SMALL, ids=[name for name, _ in SMALL])
def test_packing_bound_never_above_the_optimum(name, g):
    from quorvel_tools.packing_bound import packing_bound

    for k in _sizes(g, 3):
        assert 1 <= packing_bound(g, k) <= brute_force_optimum(g, k)[0], k


@pytest.mark.parametrize(
    "g,k,expected",
    [
        # Tight where the optimum is a simple count: 2n/3 on cycles for k = 1,
        # k + 1 on stars and complete graphs.
        (_lists(nx.cycle_graph(12)), 1, 8),
        (_lists(nx.star_graph(9)), 2, 3),
        (_lists(nx.complete_graph(6)), 3, 4),
        # Pinned: every labelling of the grid needs at least these.
        (_lists(nx.grid_2d_graph(10, 10)), 1, 45),
        (_lists(nx.grid_2d_graph(10, 10)), 2, 60),
    ],
)
def test_packing_bound_pinned(g, k, expected):
    from quorvel_tools.packing_bound import packing_bound

    assert packing_bound(g, k) == expected


def _geometric(n, degree, seed):
    """Points in the unit square joined within the radius that gives ``degree`` on average (cells, no n^2 loop)."""
    rng = random.Random(seed)
    radius = math.sqrt(degree / (math.pi * n))
    cells = int(1 / radius)
    points = [(rng.random(), rng.random()) for _ in range(n)]
    where = {}
    for v, (x, y) in enumerate(points):
        where.setdefault((int(x * cells), int(y * cells)), []).append(v)
    lists = [[] for _ in range(n)]
    for v, (x, y) in enumerate(points):
        cx, cy = int(x * cells), int(y * cells)
        for dx, dy in itertools.product((-1, 0, 1), repeat=2):
            for u in where.get((cx + dx, cy + dy), ()):
                if u != v and (x - points[u][0]) ** 2 + (y - points[u][1]) ** 2 <= radius**2:
                    lists[v].append(u)
    return lists


def test_packing_bound_never_falls_with_more_time():
    # The first passes over a family with larger sets (all at weight 1) can
    # come out below the single vertices' pass: a limit that stops them there
    # must still give at least what no time at all gives.
    from quorvel_tools.packing_bound import packing_bound

    g = _geometric(20_000, 10, seed=1)
    for k in (2, 3):
        floor = packing_bound(g, k, time_limit=0)
        for seconds in (0.002, 0.005, 0.01, 0.02, 0.05, 0.1):
            assert packing_bound(g, k, time_limit=seconds) >= floor, (k, seconds)


def _larger_graphs():
    """Graphs of 30..120 vertices where hubs, one-sided lists and repeats shape the family of sets."""
    rng = random.Random(23)
    graphs = [
        ("geometric-120", _lists(nx.random_geometric_graph(120, 0.15, seed=3))),
        ("gnp-60", _lists(nx.gnp_random_graph(60, 0.15, seed=4))),
        ("barabasi-80", _lists(nx.barabasi_albert_graph(80, 2, seed=5))),
        ("wheel-30", _lists(nx.wheel_graph(30))),
    ]
    one_sided = [[u for u in range(50) if u != v and rng.random() < 0.08] for v in range(50)]
    one_sided[7] = one_sided[7] + [7] + one_sided[7]
    graphs.append(("one-sided-50", one_sided))
    return graphs


@pytest.mark.parametrize("name,g", SMALL + _larger_graphs(), ids=[name for name, _ in SMALL + _larger_graphs()])
def test_packing_bound_matches_the_numpy_sweeps(name, g):
    from quorvel_tools.packing_bound import packing_bound

    from packing_reference import numpy_packing_bound

    for k in _sizes(g, 3):
        assert packing_bound(g, k, rounds=0) == numpy_packing_bound(g, k), k


def test_packing_bound_with_no_time_still_bounds():
    # Out of time at once: the singletons and one pass, still at most the optimum.
    from quorvel_tools.packing_bound import packing_bound

    for name, g in SMALL:
        for k in _sizes(g, 3):
            assert 1 <= packing_bound(g, k, time_limit=0.0) <= brute_force_optimum(g, k)[0], (name, k)
    grid = _lists(nx.grid_2d_graph(10, 10))
    assert packing_bound(grid, 2, time_limit=0.0) <= packing_bound(grid, 2, time_limit=60.0) == 60


@pytest.mark.parametrize(
    "g,k,time_limit,error",
    [
        ([[1], [0]], 0, None, ValueError),
        ([[1], [0]], 1, -1.0, ValueError),
        ([[1], [0]], 1, float("nan"), ValueError),
        ([[1], [2]], 1, None, IndexError),
        ([[-1], [0]], 1, None, IndexError),
    ],
)
def test_packing_bound_refuses(g, k, time_limit, error):
    from quorvel_tools.packing_bound import packing_bound

    with pytest.raises(error):
        packing_bound(g, k, time_limit)


@pytest.mark.parametrize("name,g", SMALL, ids=[name for name, _ in SMALL])
def test_the_solver_counts_defenders_and_caps_as_a_plain_count_does(name, g):
    defenders = [sorted(set(row) - {v}) for v, row in enumerate(g)]
    dependants = [sum(u in row for row in defenders) for u in range(len(g))]
    for k in _sizes(g, 3):
        solver = MODEL.Model(g, k)
        assert solver.defenders == defenders
        assert solver.cap == [1 + min(k, d) for d in dependants]
        assert solver.first_column == list(itertools.accumulate([0] + solver.cap))


def test_a_model_too_large_for_the_time_left_leaves_the_packing_bound(monkeypatch):
    # As if building the model took hours: no search for a bound alone, no
    # model, and the packing bound is the answer well before the limit.
    from quorvel_tools.packing_bound import packing_bound

    g = _lists(nx.random_geometric_graph(300, 0.1, seed=5))
    monkeypatch.setattr(BUDGET, "BUILD_SECONDS_PER_ITEM", 1.0)
    monkeypatch.setattr(MODEL.Model, "build", lambda self: pytest.fail("the model was built"))
    search = START.certified_search
    for k in (1, 2, 3):
        cheap = packing_bound(g, k)
        monkeypatch.setattr(START, "certified_search", lambda *a, **kw: pytest.fail("searched for a bound alone"))
        assert lower_bound(g, k, time_limit=60) == cheap
        monkeypatch.setattr(START, "certified_search", search)
        r = exact(g, k, time_limit=60)
        assert r.lower_bound == min(cheap, r.weight)
        assert certify(g, r.labels, k).defended and not r.interrupted


def _slow_build(monkeypatch):
    # As if building the model took longer than the time left after it.
    build = MODEL.Model.build

    def slow_build(self):
        h = build(self)
        time.sleep(max(0.0, (self.budget.deadline - time.monotonic()) / 2 + 0.1))
        return h

    monkeypatch.setattr(MODEL.Model, "build", slow_build)


def _costly(name):
    # As if listing the triples or writing the rows of a grid at k = 3 took hours.
    return lambda monkeypatch: monkeypatch.setattr(BUDGET, name, 1.0)


@pytest.mark.parametrize(
    "g,k,time_limit,slow",
    [
        (_lists(nx.random_geometric_graph(300, 0.1, seed=5)), 2, 3, _slow_build),
        (_lists(nx.grid_2d_graph(40, 40)), 3, 10, _costly("TRIPLE_SECONDS")),
        (_lists(nx.grid_2d_graph(40, 40)), 3, 10, _costly("ROW_SECONDS")),
    ],
    ids=["build", "triples", "rows"],
)
@pytest.mark.usefixtures("phase_in_process")
def test_a_model_stage_that_cannot_end_in_the_time_left_leaves_the_packing_bound(monkeypatch, g, k, time_limit, slow):
    # The model is given up before the relaxation, not after the limit.
    from quorvel_tools.packing_bound import packing_bound

    slow(monkeypatch)
    monkeypatch.setattr(PHASE._Phase, "_root_bound", lambda self: pytest.fail("the relaxation was started"))
    began = time.monotonic()
    assert lower_bound(g, k, time_limit=time_limit) == packing_bound(g, k)
    assert time.monotonic() - began < time_limit
    r = exact(g, k, time_limit=time_limit)
    assert certify(g, r.labels, k).defended and r.lower_bound == min(packing_bound(g, k), r.weight)


@pytest.mark.parametrize("k", [1, 2, 3])
def test_time_limited_bound_never_below_the_packing_bound(k):
    from quorvel_tools.packing_bound import packing_bound

    g = _lists(nx.random_geometric_graph(300, 0.1, seed=5))
    cheap = packing_bound(g, k)
    for seconds in (0.0, 0.2):
        assert lower_bound(g, k, time_limit=seconds) >= cheap
        assert exact(g, k, time_limit=seconds).lower_bound >= cheap


def test_exact_from_the_command_line_shows_a_status_line():
    from helpers import on_a_terminal

    status, stdout, terminal = on_a_terminal("solve", "grid-6x6", "-k", "1", "--exact", "--time-limit", "20")
    assert status == 0 and stdout.startswith("Graph:")
    assert "solving exactly (packing bound, certified start, then HiGHS) for at most 20 s..." in terminal
    weights = re.findall(
        r"searching: [0-9.]+ s of 20 s, [0-9,]+ iterations?, best certified weight ([0-9]+), "
        r"lower bound ([0-9]+)",
        terminal,
    )
    assert weights and int(weights[-1][0]) >= int(weights[-1][1])
