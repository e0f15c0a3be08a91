import math
import random

import pytest

from quorvel_tools import _native
from quorvel_tools.certificate import certify, repair, tighten

from helpers import cycle, grid, path, random_graph, star


def assert_repaired(neighbors, before, after, k):
    assert certify(neighbors, after, k).defended
    assert all(b >= a for a, b in zip(before, after))


def assert_tightened(neighbors, before, after, k):
    assert certify(neighbors, after, k).defended
    assert all(b <= a for a, b in zip(before, after))
    # No single unit can go any more.
    for v in range(len(after)):
        if after[v] >= 1:
            lower = after[:v] + [after[v] - 1] + after[v + 1 :]
            assert not certify(neighbors, lower, k).defended, v


GRAPHS = {
    "path-7": path(7),
    "cycle-9": cycle(9),
    "grid-3x4": grid(3, 4),
    "star-6": star(6),
    "random": random_graph(random.Random(1), 14, 0.25),
    "one-way": random_graph(random.Random(2), 14, 0.25, one_way=True),
    "isolated": [[1], [0], [], [4], [3]],
}


@pytest.mark.parametrize("name", sorted(GRAPHS))
@pytest.mark.parametrize("k", [1, 2, 3])
def test_repair_then_tighten_from_all_zero(name, k):
    neighbors = GRAPHS[name]
    zero = [0] * len(neighbors)
    repaired = repair(neighbors, zero, k)
    assert_repaired(neighbors, zero, repaired, k)
    tightened = tighten(neighbors, repaired, k)
    assert_tightened(neighbors, repaired, tightened, k)


@pytest.mark.parametrize(
    "neighbors, labels, k, expected",
    [
        # One unit short in the middle of a path: the shared neighbour gets it.
        (path(3), [0, 2, 0], 2, [0, 3, 0]),
        # Centre of a star short of two units for three leaves.
        (star(4), [2, 0, 0, 0, 0], 3, [4, 0, 0, 0, 0]),
        # Vertex 0 lists nobody: only a label of its own helps it.
        ([[], [0]], [0, 3], 1, [1, 3]),
        # Vertex 2 lists only 0, so 0 gets the unit even though 1 serves more.
        ([[1], [0, 2], [0]], [0, 2, 0], 1, [2, 2, 0]),
        # An unguarded helper first has to keep a unit for itself.
        (path(3), [0, 0, 0], 1, [0, 2, 0]),
        # Already defended: nothing changes.
        (path(3), [0, 3, 0], 2, [0, 3, 0]),
    ],
)
def test_repair_known_violations(neighbors, labels, k, expected):
    result = repair(neighbors, labels, k)
    assert result == expected
    assert_repaired(neighbors, labels, result, k)


def test_repair_raises_negative_labels_only_as_needed():
    result = repair(path(3), [-2, -1, 5], 1)
    assert result == [-2, 2, 5]
    assert_repaired(path(3), [-2, -1, 5], result, 1)


@pytest.mark.parametrize("seed", range(30))
def test_repair_and_tighten_on_random_graphs(seed):
    rng = random.Random(seed)
    n = rng.randint(4, 12)
    k = rng.randint(1, 4)
    neighbors = random_graph(random.Random(seed), n, rng.choice([0.2, 0.4]), one_way=seed % 3 == 0)
    labels = [rng.choice([0, 0, 1, 2, 3]) for _ in range(n)]
    repaired = repair(neighbors, labels, k)
    assert_repaired(neighbors, labels, repaired, k)
    assert_tightened(neighbors, repaired, tighten(neighbors, repaired, k), k)


@pytest.mark.parametrize("n", range(2, 14))
def test_tighten_reaches_the_optimum_on_a_path(n):
    result = tighten(path(n), [2] * n, 1)
    assert sum(result) == math.ceil(2 * n / 3)
    assert_tightened(path(n), [2] * n, result, 1)


@pytest.mark.parametrize("n", range(3, 14))
def test_tighten_on_a_cycle(n):
    result = tighten(cycle(n), [2] * n, 1)
    assert_tightened(cycle(n), [2] * n, result, 1)
    # Removal in index order lowers the first vertices to 0 and ends in the
    # pattern 0, 0, 2 repeated; on cycles of 3m + 1 vertices that leaves the
    # last vertex at 2 where an optimum needs a 1 elsewhere.
    assert result == ([0, 0, 2] * n)[: n - 1] + [2]
    assert sum(result) == math.ceil(2 * n / 3) + (1 if n % 3 == 1 else 0)


def test_tighten_takes_largest_labels_first():
    # Vertex 0 can be served by 1 or 2, which list nobody and so keep a unit
    # each.  The larger label is lowered first, so the smaller one serves;
    # between equal labels the lower index goes first.
    neighbors = [[1, 2], [], []]
    assert tighten(neighbors, [0, 2, 3], 1) == [0, 2, 1]
    assert tighten(neighbors, [0, 3, 2], 1) == [0, 1, 2]
    assert tighten(neighbors, [0, 2, 2], 1) == [0, 1, 2]


def test_tighten_leaves_nonpositive_labels_alone():
    assert tighten(path(3), [-1, 4, 0], 2) == [-1, 3, 0]


@pytest.mark.parametrize("k", [0, -1, 4])
def test_nothing_to_defend(k):
    # Natively, no attack of k vertices means nothing to add and everything to take away;
    # the package refuses such a k.
    assert _native.repair(path(3), [0, 0, 0], k) == [0, 0, 0]
    assert _native.tighten(path(3), [2, 1, 0], k) == [0, 0, 0]
    for function in (repair, tighten):
        with pytest.raises(ValueError, match="k = {} is out of range: an attack hits 1 to 3 vertices".format(k)):
            function(path(3), [2, 1, 0], k)


def test_tighten_rejects_an_undefended_labelling():
    with pytest.raises(ValueError, match="defends every attack of size 2; repair it first"):
        tighten(path(3), [0, 2, 0], 2)


@pytest.mark.parametrize("function", [repair, tighten])
def test_invalid_input(function):
    with pytest.raises(ValueError, match="labels has 2 entries"):
        function(path(3), [0, 3], 1)
    with pytest.raises(IndexError, match=r"adjacency list of vertex 0 holds 5, which"):
        function([[5], [0]], [0, 3], 1)


def test_pinned_results_on_a_grid():
    # From nothing, repair settles on the four vertices that dominate the 4x4
    # grid and gives each the k units its neighbours may need; nothing is left
    # for tighten to take away.
    neighbors = grid(4, 4)
    for k in (1, 2, 3):
        repaired = repair(neighbors, [0] * 16, k)
        expected = [0] * 16
        for v in (1, 7, 8, 14):
            expected[v] = k + 1
        assert repaired == expected
        assert tighten(neighbors, repaired, k) == expected
