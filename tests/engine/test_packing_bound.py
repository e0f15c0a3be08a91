"""The packing bound with its ascent: never above the optimum, its relaxation or a certified weight."""

import json
import math
import random

import networkx as nx
import pytest

from quorvel_tools.certified import certified_search
from quorvel_tools.graphs import to_adjacency_lists
from quorvel_tools.packing_bound import packing_bound
from quorvel_tools.stop import IterationLimit

from helpers import brute_force_optimum, complete, cycle, grid, interrupt_when_ready, path, random_graph, star
from packing_reference import ownership_lp


def _lists(g):
    return to_adjacency_lists(g)[0]


def _small():
    """Seeded graphs of 2..7 vertices, some with one-sided lists and repeats, and a few shapes."""
    rng = random.Random(34)
    graphs = [
        (
            "random-{}".format(i),
            random_graph(rng, rng.randint(2, 7), rng.choice([0.3, 0.5, 0.7]), one_way=i % 2 == 1, repeats=i % 3 == 0),
        )
        for i in range(30)
    ]
    return graphs + [
        ("path-6", path(6)),
        ("cycle-7", cycle(7)),
        ("star-6", star(5)),
        ("complete-5", complete(5)),
        ("grid-2x3", grid(2, 3)),
        ("one-sided-star", [[1, 2, 3], [], [], []]),
    ]


SMALL = _small()


@pytest.mark.parametrize("name,g", SMALL, ids=[name for name, _ in SMALL])
def test_never_above_the_optimum(name, g):
    # Early rounds (broad soft maximum, long steps) and the last ones alike.
    for k in range(1, min(3, len(g)) + 1):
        optimum = brute_force_optimum(g, k)[0]
        for rounds in (1, 7, None):
            assert 1 <= packing_bound(g, k, rounds=rounds) <= optimum, (k, rounds)
        assert packing_bound(g, k, time_limit=0.0) <= optimum, k


def _one_sided(n, p, seed):
    rng = random.Random(seed)
    return [[u for u in range(n) if u != v and rng.random() < p] for v in range(n)]


MEDIUM = [
    ("grid-12x12", grid(12, 12)),
    ("geometric-300", _lists(nx.random_geometric_graph(300, 0.1, seed=5))),
    ("barabasi-200", _lists(nx.barabasi_albert_graph(200, 2, seed=1))),
    ("powerlaw-cluster-300", _lists(nx.powerlaw_cluster_graph(300, 2, 0.3, seed=2))),
    ("wheel-40", _lists(nx.wheel_graph(40))),
    ("one-sided-120", _one_sided(120, 0.04, seed=3)),
]


@pytest.mark.parametrize("name,g", MEDIUM, ids=[name for name, _ in MEDIUM])
def test_below_its_relaxation_and_close_to_it(name, g):
    # A dual solution's objective never exceeds the relaxation's optimum; the
    # ascent's last rounds come within a few percent of it (less close at
    # k = 3 around hubs).
    for k in (1, 2, 3):
        relaxation = ownership_lp(g, k)
        bound = packing_bound(g, k)
        assert bound <= math.ceil(relaxation - 1e-6), k
        assert bound >= (0.98 if k < 3 else 0.94) * relaxation, k


LARGER = [
    ("geometric-1000", _lists(nx.random_geometric_graph(1000, 0.057, seed=1))),
    ("powerlaw-cluster-1000", _lists(nx.powerlaw_cluster_graph(1000, 3, 0.2, seed=4))),
    ("barabasi-1000", _lists(nx.barabasi_albert_graph(1000, 2, seed=6))),
]


@pytest.mark.parametrize("name,g", LARGER, ids=[name for name, _ in LARGER])
def test_never_above_a_certified_weight(name, g):
    for k in (1, 2, 3):
        weight = certified_search(g, k, seed=0, stop=IterationLimit(20_000)).weight
        assert packing_bound(g, k) <= weight, k


@pytest.mark.parametrize("name,g", MEDIUM + LARGER, ids=[name for name, _ in MEDIUM + LARGER])
def test_at_least_the_passes_alone(name, g):
    for k in (1, 2, 3):
        passes = packing_bound(g, k, rounds=0)
        assert packing_bound(g, k) >= passes, k
        assert packing_bound(g, k, time_limit=0.0) >= packing_bound(g, k, time_limit=0.0, rounds=0), k


# Fixed calls, pinned: a change of the ascent shows here first.
@pytest.mark.parametrize(
    "name,g,k,rounds,expected",
    [
        ("grid-12x12", grid(12, 12), 2, None, 86),
        ("grid-12x12", grid(12, 12), 3, 40, 79),
        ("geometric-300", MEDIUM[1][1], 2, None, 98),
        ("barabasi-200", MEDIUM[2][1], 3, 40, 73),
        ("one-sided-120", MEDIUM[5][1], 2, None, 55),
        ("wheel-40", MEDIUM[4][1], 3, None, 4),
    ],
)
def test_pinned(name, g, k, rounds, expected):
    assert packing_bound(g, k, rounds=rounds) == expected


def test_the_threads_change_nothing():
    g = grid(250, 250)  # enough list entries for several threads
    for k in (1, 2):
        values = {packing_bound(g, k, rounds=30, threads=threads) for threads in (1, 3, 8)}
        assert len(values) == 1, k


def test_ctrl_c_stops_the_ascent():
    status, out, err = interrupt_when_ready(
        """
        import time
        from helpers import grid
        from quorvel_tools.packing_bound import packing_bound
        g = grid(400, 400)
        print("ready", flush=True)
        began = time.monotonic()
        try:
            packing_bound(g, 2, rounds=100_000)
        except KeyboardInterrupt:
            print(json.dumps(time.monotonic() - began), flush=True)
        """,
        delay=1.0,
    )
    assert status == 0, err
    assert json.loads(out) < 10  # a hang guard only: it stops within a round


@pytest.mark.parametrize("kwargs", [dict(rounds=-1), dict(threads=0), dict(rounds=1.5)])
def test_refuses(kwargs):
    with pytest.raises((ValueError, TypeError)):
        packing_bound(cycle(4), 2, **kwargs)
