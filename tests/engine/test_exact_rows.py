"""The exact solver's families of rows against brute force: valid for every defending labelling, never above an optimum."""

import importlib
import itertools
import random

import networkx as nx
import numpy as np
import pytest
from test_exact import SMALL, _larger_graphs, _lists, _sizes

from quorvel_tools import lower_bound
from quorvel_tools.certified import certified_search
from quorvel_tools.stop import TimeLimit

from helpers import brute_force_optimum, defends_all

MODEL = importlib.import_module("quorvel_tools.exact.model")
PIECES = importlib.import_module("quorvel_tools.exact.pieces")
SEPARATION = importlib.import_module("quorvel_tools.exact.separation")

TINY = [(name, g) for name, g in SMALL if 2 <= len(g) <= 6] + [("grid-2x3-one-sided", [[1, 3], [2], [5], [4], [5], []])]


def _singles_model(g, k):
    """The model with only the single vertices' rows among the sets (the ownership rows stay)."""
    model = MODEL.Model(g, k)
    model.initial_sets = lambda: [frozenset((v,)) for v in range(model.n)]
    model.build()
    return model


def _relax(model):
    """The relaxation's value and solution."""
    h = model.highs
    columns = model.first_column[-1]
    h.changeColsIntegrality(columns, np.arange(columns, dtype=np.int32), np.zeros(columns, dtype=np.uint8))
    h.run()
    assert h.modelStatusToString(h.getModelStatus()) == "Optimal"
    return h.getInfo().objective_function_value, list(h.getSolution().col_value)


def _dense_rows(model):
    """The model's matrix as a dense array, with its row bounds."""
    h = model.highs
    h.ensureColwise()
    lp = h.getLp()
    a = lp.a_matrix_
    matrix = np.zeros((lp.num_row_, lp.num_col_))
    for column in range(lp.num_col_):
        for at in range(a.start_[column], a.start_[column + 1]):
            matrix[a.index_[at], column] += a.value_[at]
    return matrix, np.asarray(lp.row_lower_), np.asarray(lp.row_upper_)


def _labellings(cap, rng, most=3000):
    """Every labelling within the caps, or ``most`` of them drawn at random when they are more."""
    if np.prod([c + 1 for c in cap]) <= most:
        return itertools.product(*(range(c + 1) for c in cap))
    return (tuple(rng.randint(0, c) for c in cap) for _ in range(most))


@pytest.mark.parametrize("name,g", TINY, ids=[name for name, _ in TINY])
def test_every_row_holds_for_every_defending_labelling(name, g):
    # Each defending labelling, capped, with its supply and ownership columns
    # as their readings say: every row of the model must hold.
    rng = random.Random(len(g))
    for k in (2, 3):
        if k > len(g):
            continue
        model = MODEL.Model(g, k)
        model.build()
        assert model.ownership, "k >= 2 always has ownership rows"
        matrix, lower, upper = _dense_rows(model)
        for labels in _labellings(model.cap, rng):
            if not defends_all(g, labels, k):
                continue
            activity = matrix @ np.asarray(model.start_values(list(labels)))
            assert (activity >= lower - 1e-9).all() and (activity <= upper + 1e-9).all(), (k, labels)


def _separated_bound(model):
    """The relaxation's value after separating until nothing is violated."""
    value, solution = _relax(model)
    for _ in range(50):
        sets = SEPARATION.separate(model, solution, 10**6)
        if not sets:
            return value
        model.add_rows(sets)
        value, solution = _relax(model)
    raise AssertionError("separation did not settle")


@pytest.mark.parametrize("name,g", SMALL, ids=[name for name, _ in SMALL])
def test_relaxations_never_above_the_optimum(name, g):
    # The ownership rows alone, then with every separated row, then the
    # bound in pieces of three vertices with shared costs.
    for k in (2, 3):
        if k > len(g):
            continue
        optimum = brute_force_optimum(g, k)[0]
        model = _singles_model(g, k)
        single = _relax(model)[0]
        separated = _separated_bound(model)
        assert single - 1e-7 <= separated <= optimum + 1e-7, k
        with pytest.MonkeyPatch.context() as patch:
            patch.setattr(PIECES, "PIECES_FROM", 1)
            patch.setattr(PIECES, "PIECE_VERTICES", 3)
            patch.setattr(PIECES, "SMALL_PIECE_VERTICES", 3)
            assert lower_bound(g, k, time_limit=60) <= optimum, k


def _rows_by_brute_force(g, k, values, cap, first):
    """Every set of 2 .. k vertices with a common-defender link, and its row's violation, from scratch."""
    n = len(g)
    defenders = [set(row) - {v} for v, row in enumerate(g)]
    out = {}
    for size in range(2, k + 1):
        for members in itertools.combinations(range(n), size):
            left = sum(values[first[v]] for v in members)
            for u in range(n):
                d = sum(u in defenders[v] for v in members)
                for level in range(2, min(d, cap[u] - 1) + 2):
                    left += values[first[u] + level - 1]
            out[frozenset(members)] = size - left
    return out


@pytest.mark.parametrize(
    "name,g",
    [(name, g) for name, g in SMALL if len(g) >= 4][:14]
    + [("grid-3x4", _lists(nx.grid_2d_graph(3, 4))), ("wheel-7", _lists(nx.wheel_graph(7)))],
)
def test_separation_returns_violated_rows_and_every_violated_pair(name, g):
    # Any point of the unit cube with chained levels: each set returned is
    # violated as its row written out says, and no violated pair is missed.
    rng = random.Random(len(g) * 7 + len(name))
    for k in (2, 3):
        model = MODEL.Model(g, k)
        model.build()
        model.rows = set()
        for _ in range(5):
            values = []
            for u in range(model.n):
                levels = sorted((rng.random() for _ in range(model.cap[u])), reverse=True)
                values.extend(levels)
            truth = _rows_by_brute_force(g, k, values, model.cap, model.first_column)
            found = SEPARATION.separate(model, values, 10**6)
            assert len(found) == len(set(found))
            assert all(truth[s] > SEPARATION.TOLERANCE for s in found if len(s) >= 2), k
            defenders = [set(row) - {v} for v, row in enumerate(g)]
            violated_pairs = {
                s
                for s, excess in truth.items()
                if len(s) == 2 and excess > 2 * SEPARATION.TOLERANCE and set.intersection(*(defenders[v] for v in s))
            }
            assert violated_pairs <= set(found), k


@pytest.mark.parametrize(
    "name,g",
    _larger_graphs() + [("grid-10x10", _lists(nx.grid_2d_graph(10, 10)))],
    ids=[name for name, _ in _larger_graphs()] + ["grid-10x10"],
)
def test_bounds_never_above_a_certified_weight(name, g, monkeypatch, phase_in_process):
    for k in _sizes(g, 3):
        weight = certified_search(g, k, seed=1, stop=TimeLimit(2)).weight
        assert lower_bound(g, k, time_limit=3) <= weight, k
        monkeypatch.setattr(PIECES, "PIECES_FROM", 1)
        monkeypatch.setattr(PIECES, "PIECE_VERTICES", 20)
        monkeypatch.setattr(PIECES, "SMALL_PIECE_VERTICES", 20)
        assert lower_bound(g, k, time_limit=3) <= weight, k
        monkeypatch.undo()


MONOTONE = [
    ("grid-6x6", _lists(nx.grid_2d_graph(6, 6))),
    ("cycle-12", _lists(nx.cycle_graph(12))),
    ("star-30", _lists(nx.star_graph(30))),
    ("wheel-30", _lists(nx.wheel_graph(30))),
    ("geometric-120", _lists(nx.random_geometric_graph(120, 0.15, seed=3))),
    ("barabasi-80", _lists(nx.barabasi_albert_graph(80, 2, seed=5))),
]


@pytest.mark.parametrize("seconds", [0.0, 5.0])
@pytest.mark.parametrize("name,g", MONOTONE, ids=[name for name, _ in MONOTONE])
def test_bound_never_falls_as_k_grows(name, g, seconds):
    # A labelling defending every attack of k vertices defends every attack of fewer.
    bounds = [lower_bound(g, k, time_limit=seconds) for k in (1, 2, 3)]
    assert bounds == sorted(bounds), bounds
