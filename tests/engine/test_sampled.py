"""The module's check of a labelling on an evenly spaced sample of the attacks."""

import itertools
import math
import random

import pytest

from quorvel_tools.sampled import SampledCheck, sampled_check

from helpers import cycle, defends_all, defends_attack, grid, path, random_graph, star


def _labellings(n, rng):
    """A few labellings of n vertices: all 0, all 2, and random ones with labels 0 to 3."""
    return [[0] * n, [2] * n] + [[rng.randint(0, 3) for _ in range(n)] for _ in range(6)]


_RNG = random.Random(7)
_GRAPHS = {
    "path-5": path(5),
    "cycle-6": cycle(6),
    "star-4": star(4),
    "grid-3x3": grid(3, 3),
    "random-8": random_graph(random.Random(3), 8, 0.35),
}
_CASES = [
    (name, k, labels)
    for name, neighbors in _GRAPHS.items()
    for k in (1, 2, 3)
    for labels in _labellings(len(neighbors), _RNG)
]


@pytest.mark.parametrize("name, k, labels", _CASES)
def test_a_budget_of_all_attacks_agrees_with_brute_force(name, k, labels):
    neighbors = _GRAPHS[name]
    total = math.comb(len(neighbors), k)
    check = sampled_check(neighbors, labels, k, total)
    assert check.attacks == total and check.budget == total
    assert check.defended == defends_all(neighbors, labels, k)
    if check.defended:
        assert check.checked == total and check.attack is None
    else:
        # The first undefended attack in the module's order, k distinct vertices.
        assert check.checked is None
        assert len(set(check.attack)) == k and not defends_attack(neighbors, labels, check.attack)


@pytest.mark.parametrize(
    "n, k, budget, checked",
    [
        (36, 2, 100, 105),  # 630 attacks, every 6th
        (36, 2, 630, 630),  # the budget covers them all
        (36, 2, 10**6, 630),  # more budget than attacks
        (36, 3, 1000, 1020),  # 7140 attacks, every 7th
        (36, 1, 1, 1),  # one sample of 36
    ],
)
def test_the_sample_is_evenly_spaced(n, k, budget, checked):
    neighbors = grid(6, 6)
    check = sampled_check(neighbors, [k + 1] * n, k, budget)
    assert (check.attacks, check.checked, check.defended, check.attack) == (math.comb(n, k), checked, True, None)


def test_an_undefended_attack_off_the_sample_goes_unseen():
    # On the path 0-...-4 every attack on vertex 4 is lost (its one neighbour has no unit to
    # spare); a budget of 1 looks at one attack of ten, one that avoids vertex 4.
    neighbors = path(5)
    labels = [2, 0, 2, 0, 0]
    undefended = [a for a in itertools.combinations(range(5), 2) if not defends_attack(neighbors, labels, a)]
    assert undefended
    everything = sampled_check(neighbors, labels, 2, 10)
    assert not everything.defended and tuple(everything.attack) in undefended
    once = sampled_check(neighbors, labels, 2, 1)
    assert once.defended and once.checked == 1


def test_the_json_form_keeps_its_keys_in_order():
    check = sampled_check(path(3), [0, 2, 0], 2, 5)
    assert isinstance(check, SampledCheck)
    document = check.to_dict()
    assert list(document) == ["method", "budget", "attacks", "checked", "defended", "attack", "time"]
    assert {key: document[key] for key in list(document)[:-1]} == {
        "method": "sampled",
        "budget": 5,
        "attacks": 3,
        "checked": None,
        "defended": False,
        "attack": [0, 2],
    }
