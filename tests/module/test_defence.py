import pytest

import quorvel

from helpers import MT19937, run_fresh

PATH = [[1], [0, 2], [1]]  # 0 - 1 - 2
EXACT = dict(tries=1, num_alternatives_cutoff=10**6)
ROULETTE = dict(tries=20, num_alternatives_cutoff=0)


def defended(solution, neighbors, attack, mode):
    return quorvel.is_attack_defended(solution, neighbors, attack, **mode)


@pytest.mark.parametrize("mode", [EXACT, ROULETTE], ids=["exact", "roulette"])
@pytest.mark.parametrize(
    "solution, neighbors, attack, expected",
    [
        ([0, 3, 0], PATH, [0, 2], (True, {1})),  # vertex 1 sends two units
        ([0, 2, 0], PATH, [0, 2], (False, set())),  # ... but has only one to spare
        ([1, 2, 0], PATH, [0, 2], (True, {0, 1})),  # guarded vertex 0 is in the defence set
        ([0, 1, 0], PATH, [0], (False, set())),  # a neighbour with label 1 cannot send
        ([0], [[]], [0], (False, set())),  # no neighbour at all
        ([2, 0], [[1], [0]], [0, 1], (True, {0})),  # a guarded attacked vertex defends its neighbour
        ([-1, 2, -1], PATH, [0, 2], (False, set())),  # negative labels act like 0 ...
        ([-1, 3, -1], PATH, [0, 2], (True, {1})),
        ([1, -1, 1], PATH, [1], (False, set())),  # ... and never defend
        ([0, 2, 0], PATH, [0, 0], (True, {1})),  # a repeated vertex counts once
        ([1, 1, 1], PATH, [0, 1, 2], (True, {0, 1, 2})),
    ],
)
def test_defence_rule(solution, neighbors, attack, expected, mode):
    assert defended(solution, neighbors, attack, mode) == expected


@pytest.mark.parametrize(
    "tries, cutoff, attack, expected",
    [
        (0, 2, [], (True, set())),
        (1, 0, [], (True, set())),
        (0, 1, [], (False, set())),
        (-5, 0, [], (False, set())),
        (1, 1, [0, 2], (True, {0, 2})),
        (0, 1, [0, 2], (False, set())),
        (0, 2, [0, 2], (True, {0, 2})),
    ],
)
def test_empty_and_guarded_attacks(tries, cutoff, attack, expected):
    assert quorvel.is_attack_defended([1, 0, 1], PATH, attack, tries, cutoff) == expected


def test_shared_defender():
    star = [[2], [2], [0, 1]]
    for mode in (EXACT, ROULETTE):
        assert defended([0, 0, 2], star, [0, 1], mode) == (False, set())
        assert defended([0, 0, 3], star, [0, 1], mode) == (True, {2})


def test_mode_switches_at_the_cutoff():
    # Vertex 0 has two candidate defenders, so there are N = 2 alternatives.
    # With no tries, roulette mode always fails while exact mode succeeds.
    g = [[1, 2], [0], [0]]
    assert quorvel.is_attack_defended([0, 2, 2], g, [0], 0, 3)[0] is True  # N < cutoff: exact
    assert quorvel.is_attack_defended([0, 2, 2], g, [0], 0, 2)[0] is False  # N == cutoff: roulette


def test_exact_mode_returns_first_workable_alternative_in_set_order():
    # Candidates 1 and 2 are collected in a hash set whose iteration order
    # puts 2 first, so the first alternative tried is "defended by 2".
    assert quorvel.is_attack_defended([0, 2, 2], [[1, 2], [0], [0]], [0], 1, 10) == (True, {2})
    # When 2 cannot help, the next alternative does.
    assert quorvel.is_attack_defended([0, 2, 1], [[1, 2], [0], [0]], [0], 1, 10) == (True, {1})


def test_exact_mode_backtracks_over_shared_defenders():
    # 0 and 1 both see 2 and 3; 3 can send one unit and 2 one unit.
    g = [[2, 3], [2, 3], [0, 1], [0, 1]]
    assert quorvel.is_attack_defended([0, 0, 2, 2], g, [0, 1], 1, 100) == (True, {2, 3})
    assert quorvel.is_attack_defended([0, 0, 2, 1], g, [0, 1], 1, 100) == (False, set())


@pytest.mark.parametrize(
    "solution, neighbors, attack, fragment",
    [
        ([0, 2, 0], PATH, [3], "attacked vertex 3"),
        ([0, 2, 0], PATH, [-1], "attacked vertex -1"),
        ([0, 2], PATH, [2], "attacked vertex 2"),  # no label for vertex 2
        ([0, 2], [[1, 5], [0]], [0], "vertex 0 holds 5, which"),
        ([0, 2], [[-2], [0]], [0], "vertex 0 holds -2, which"),
    ],
)
def test_bad_indices_raise_index_error(solution, neighbors, attack, fragment):
    with pytest.raises(IndexError, match=fragment):
        quorvel.is_attack_defended(solution, neighbors, attack, 1, 10)


def test_negative_label_sum_is_a_value_error():
    with pytest.raises(ValueError, match="vector::reserve"):
        quorvel.is_attack_defended([-1, 0], [[1], [0]], [], 1, 10)


def test_roulette_draws_follow_the_generator():
    # Vertex 0 sees 3 (two spare units), 5 (label 1: none) and 6 (one spare
    # unit): its wheel is [3, 3, 6].  Every check makes one draw in [0, 2],
    # so the defenders chosen spell out the generator's outputs from seed 123.
    result = run_fresh(
        """
        import json, quorvel
        g = [[3, 5, 6], [], [], [0], [], [0], [0]]
        labels = [0, 0, 0, 3, 0, 1, 2]
        picks = [sorted(quorvel.is_attack_defended(labels, g, [0], 1, 0)[1]) for _ in range(40)]
        print(json.dumps(picks))
        """
    )
    mt = MT19937(123)
    assert MT19937(123)() == 2991312382
    assert result == [[[3, 3, 6][mt.uniform(0, 2)]] for _ in range(40)]


def test_roulette_makes_one_draw_per_served_vertex_and_attempt():
    # Two unguarded vertices share their only defender (one spare unit):
    # each attempt draws once, then finds an empty wheel.  A following probe
    # with a wheel of 64 distinct defenders shows how many draws were made.
    result = run_fresh(
        """
        import json, quorvel
        star = [[2], [2], [0, 1]]
        quorvel.is_attack_defended([0, 0, 2], star, [0, 1], 7, 0)
        quorvel.is_attack_defended([0, 0, 2], star, [0, 1], 7, 10)  # exact mode: no draw
        quorvel.is_attack_defended([0, 0, 1], star, [0, 1], 7, 0)   # no candidate: no draw
        probe = [list(range(1, 65))] + [[0]] * 64
        labels = [0] + [2] * 64
        print(json.dumps([sorted(quorvel.is_attack_defended(labels, probe, [0], 1, 0)[1]) for _ in range(5)]))
        """
    )
    mt = MT19937(123)
    for _ in range(7):
        mt.uniform(0, 0)
    assert result == [[1 + mt.uniform(0, 63)] for _ in range(5)]


def test_arguments_are_converted_strictly():
    assert quorvel.is_attack_defended((0, 3, 0), ((1,), (0, 2), (1,)), (0, 2), 1, 10) == (True, {1})
    with pytest.raises(TypeError):
        quorvel.is_attack_defended([0, 3, 0], PATH, [0, 2], 1.0, 10)
    with pytest.raises(TypeError):
        quorvel.is_attack_defended([0, 3, 0], PATH, [0, 2], 1, -1)
    with pytest.raises(TypeError):
        quorvel.is_attack_defended([0, 3, 0], PATH, [0, 2], 2**31, 10)
    with pytest.raises(TypeError):
        quorvel.is_attack_defended(None, PATH, [0, 2], 1, 10)
    with pytest.raises(TypeError):
        quorvel.is_attack_defended("030", PATH, [0, 2], 1, 10)
