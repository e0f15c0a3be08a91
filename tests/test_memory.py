"""The attack-set memory estimate and the refusal of searches that would not fit."""
import contextlib
import io
import math
import os
import random

import pytest

import quorvel
from quorvel_tools.memory import attack_bytes, check_vns_memory, default_budget, estimate_vns_attacks

from helpers import random_graph


def built_attacks(neighbors, k, bound):
    """How many attacks vns really builds before sampling (the module's own construction)."""
    n = len(neighbors)
    if bound >= quorvel.calc_num_combinations(n, k):
        return math.comb(n, k)
    with contextlib.redirect_stdout(io.StringIO()):
        intense = len(quorvel.make_attacks_Ns(n, k, neighbors, 3))
        light = len(quorvel.make_attacks_Ns(n, k, neighbors, 1)) if bound < intense else 0
    return intense + light


def test_take_all_case_is_counted_exactly():
    g = random_graph(random.Random(1), 40, 0.1)
    count, size = estimate_vns_attacks(g, 3, {"take_all_bound": math.comb(40, 3)})
    assert count == math.comb(40, 3) == 9880
    assert size == count * attack_bytes(3, flat=False)
    # The option's vns spelling is accepted too; a missing one takes the default (50,000 > 9,880).
    assert estimate_vns_attacks(g, 3, {"comb_take_all_bound": 10 ** 6}) == (count, size)
    assert estimate_vns_attacks(g, 3, {}) == (count, size)


@pytest.mark.parametrize(
    "n, p, seed, k, bound",
    [
        (120, 0.04, 1, 2, 0),  # sparse: both lists (bound below the radius-3 count)
        (150, 0.03, 2, 3, 0),
        (150, 0.03, 2, 3, 10 ** 5),  # the radius-3 list only
        (300, 0.01, 3, 2, 10 ** 3),  # more vertices than are sampled, isolated vertices
        (400, 0.012, 4, 2, 0),
    ],
)
def test_neighbourhood_estimate_is_close_to_what_vns_builds(n, p, seed, k, bound):
    g = random_graph(random.Random(seed), n, p)
    actual = built_attacks(g, k, bound)
    count, size = estimate_vns_attacks(g, k, {"take_all_bound": bound})
    assert 0.75 * actual <= count <= 1.33 * actual, (count, actual)
    assert size >= count * attack_bytes(k, flat=True)
    # Fixed seed: the same request always gets the same answer.
    assert estimate_vns_attacks(g, k, {"take_all_bound": bound}) == (count, size)


@pytest.mark.parametrize("k, expected", [(0, 1), (5, 0)])
def test_attack_sizes_outside_the_graph(k, expected):
    assert estimate_vns_attacks([[1], [0], []], k, {}) == (expected, 0)


def test_an_oversized_request_is_refused_before_anything_is_built():
    # 3,000 vertices and k = 3 with a bound that takes every triple: 4.5e9
    # attacks.  Building them would take hundreds of gigabytes; the refusal is
    # arithmetic, immediate.
    ring = [[(v - 1) % 3000, (v + 1) % 3000] for v in range(3000)]
    with pytest.raises(MemoryError) as err:
        check_vns_memory(ring, 3, {"take_all_bound": 10 ** 12}, budget=8 * 2 ** 30)
    message = str(err.value)
    assert "4,495,501,000 attacks of 3 vertices" in message
    assert "more than the memory limit of 8.0 GB" in message
    assert "smaller k" in message and "take_all_bound below 4,495,501,000" in message
    assert "method 'certified'" in message


def test_refusal_in_the_neighbourhood_case_names_the_radius_one_list():
    g = random_graph(random.Random(2), 150, 0.03)
    count, size = estimate_vns_attacks(g, 3, {"take_all_bound": 0})
    with pytest.raises(MemoryError) as err:
        check_vns_memory(g, 3, {"take_all_bound": 0}, budget=size - 1)
    assert "{:,} attacks of 3 vertices".format(count) in str(err.value)
    assert "to skip the second, radius-1 list" in str(err.value)
    assert check_vns_memory(g, 3, {"take_all_bound": 0}, budget=size) == (count, size)


def test_default_budget_is_a_quarter_of_physical_memory():
    expected = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE") // 4
    assert default_budget() == expected
    small = [[1], [0]]
    assert check_vns_memory(small, 1, {}) == estimate_vns_attacks(small, 1, {})


def test_option_of_the_wrong_type():
    with pytest.raises(TypeError, match="take_all_bound must be an int"):
        estimate_vns_attacks([[1], [0]], 1, {"take_all_bound": 1.5})
