"""The memory estimate of the module's search and the refusal of searches that would not fit."""

import contextlib
import io
import math
import os
import random

import pytest

import quorvel
from quorvel_tools.memory import (
    attack_bytes,
    check_vns_memory,
    default_budget,
    estimate_vns_memory,
)

from helpers import cycle, random_graph, run_fresh


def estimate_vns_attacks(neighbors, k, options):
    """The estimate's attacks of both lists and the bytes the run holds, as check_vns_memory answers."""
    e = estimate_vns_memory(neighbors, k, options)
    return e.attacks, e.peak_bytes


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
    e = estimate_vns_memory(g, 3, {"take_all_bound": math.comb(40, 3)})
    assert e.take_all and e.exact and e.construction_bytes == 0
    assert e.full_lists_bytes == count * attack_bytes(3, flat=False)
    # Both lists are sampled from the one full list: 2,000 and 200 attacks by default.
    assert e.samples_bytes == 2200 * attack_bytes(3, flat=False)
    assert size == e.peak_bytes == e.full_lists_bytes + e.samples_bytes + e.search_bytes
    # The option's vns spelling is accepted too; a missing one takes the default (50,000 > 9,880).
    assert estimate_vns_attacks(g, 3, {"comb_take_all_bound": 10**6}) == (count, size)
    assert estimate_vns_attacks(g, 3, {}) == (count, size)


@pytest.mark.parametrize(
    "n, p, seed, k, bound",
    [
        (120, 0.04, 1, 2, 0),  # sparse: both lists (bound below the radius-3 count)
        (150, 0.03, 2, 3, 0),
        (150, 0.03, 2, 3, 10**5),  # the radius-3 list only
        (300, 0.01, 3, 2, 10**3),  # more vertices than are sampled, isolated vertices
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
    e = estimate_vns_memory([[1], [0], []], k, {})
    assert (e.attacks, e.full_lists_bytes, e.construction_bytes) == (expected, expected * attack_bytes(k, False), 0)
    assert estimate_vns_attacks([[1], [0], []], k, {}) == (expected, e.peak_bytes)


@pytest.mark.parametrize(
    "n, p, seed, k, bound",
    [
        (60, 0.08, 5, 2, 0),  # both lists, counted by the walk that builds them
        (120, 0.04, 1, 2, 0),
        (90, 0.03, 6, 3, 10**4),  # the radius-3 list only
        (200, 0.01, 7, 2, 0),  # isolated vertices and small components
    ],
)
def test_small_graphs_are_counted_exactly(n, p, seed, k, bound):
    g = random_graph(random.Random(seed), n, p)
    e = estimate_vns_memory(g, k, {"take_all_bound": bound})
    assert e.exact and not e.take_all
    assert e.attacks == built_attacks(g, k, bound)


def test_large_neighbourhoods_are_estimated_from_a_sample():
    # 1,500 vertices of mean degree 4.5: millions of combinations in the
    # radius-3 neighbourhoods, too many to walk before the search.
    g = random_graph(random.Random(1), 1500, 0.003)
    e = estimate_vns_memory(g, 2, {"take_all_bound": 0})
    assert not e.exact
    with contextlib.redirect_stdout(io.StringIO()):
        intense = len(quorvel.make_attacks_Ns(1500, 2, g, 3))
        light = len(quorvel.make_attacks_Ns(1500, 2, g, 1))
    assert 0.85 * intense <= e.intense <= 1.15 * intense
    assert e.light == light  # few enough to be counted


@pytest.mark.parametrize("n, per_pair", [(200, 4), (300, 8), (20000, 8), (70000, 8)])
def test_the_swap_search_pair_lists_are_counted(n, per_pair):
    # Every pair of vertices is listed, unshuffled and shuffled (two bytes
    # each up to 256 vertices, four up to 65,536, then one list of eight).
    e = estimate_vns_memory(cycle(n), 2, {})
    pairs = n * (n - 1) // 2
    assert per_pair * pairs <= e.pairs_bytes <= e.search_bytes <= per_pair * pairs * 1.5 + 10**4 * n
    # No attack for the local search, no pass, no pair lists.
    assert estimate_vns_memory(cycle(n), n + 1, {}).pairs_bytes == 0


def test_refusal_names_the_pair_lists_when_they_dominate():
    with pytest.raises(MemoryError, match="its local search lists every pair of the 20,000 vertices"):
        check_vns_memory(cycle(20000), 2, {}, budget=2**30)
    # A small graph's refusal is about its attacks.
    with pytest.raises(MemoryError) as err:
        check_vns_memory(cycle(40), 2, {"take_all_bound": 10**6}, budget=1000)
    assert "every pair" not in str(err.value)


@pytest.mark.skipif(
    bool(os.environ.get("QUORVEL_SANITIZE")),
    reason="the sanitizer's shadow memory and redzones are no part of what a run holds",
)
@pytest.mark.parametrize("n, k", [(600, 2), (3000, 2), (400, 3)])
def test_the_estimate_covers_what_a_real_run_holds(n, k):
    # The peak resident memory one vns call adds, in a fresh process; one
    # of its iterations reaches a swap search pass with pair lists.
    result = run_fresh(
        """
        import contextlib, io, random
        import quorvel
        from helpers import random_graph
        from quorvel_tools.memory import estimate_vns_memory

        def status(field):
            with open("/proc/self/status") as f:
                return next(int(line.split()[1]) * 1024 for line in f if line.startswith(field + ":"))

        n, k = %d, %d
        g = random_graph(random.Random(3), n, 6 / n)
        estimate = estimate_vns_memory(g, k, {}).peak_bytes
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        before = status("VmRSS")
        with contextlib.redirect_stdout(io.StringIO()):
            quorvel.vns(g, 50000, 2000, 200, k, 3600, 30, 1, 3, 0.5, 10, 1000)
        print(json.dumps([estimate, status("VmHWM") - before]))
        """
        % (n, k)
    )
    estimate, measured = result
    assert measured <= estimate <= 3 * measured + (16 << 20), result


def test_an_oversized_request_is_refused_before_anything_is_built():
    # 3,000 vertices and k = 3 with a bound that takes every triple: 4.5e9
    # attacks.  Building them would take hundreds of gigabytes; the refusal is
    # arithmetic, immediate.
    ring = [[(v - 1) % 3000, (v + 1) % 3000] for v in range(3000)]
    with pytest.raises(MemoryError) as err:
        check_vns_memory(ring, 3, {"take_all_bound": 10**12}, budget=8 * 2**30)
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


@pytest.mark.parametrize(
    "options, error, message",
    [
        ({"intense_max": True}, TypeError, "intense_max must be an int"),
        ({"comb_lightweight_max": -1}, ValueError, "lightweight_max must not be negative, got -1"),
    ],
)
def test_options_are_judged_before_use(options, error, message):
    with pytest.raises(error, match=message):
        estimate_vns_memory([[1], [0]], 1, options)


def test_a_graph_naming_no_vertex_is_refused():
    with pytest.raises(IndexError, match="holds 5, which is not a vertex"):
        estimate_vns_memory([[1], [5]], 1, {})
