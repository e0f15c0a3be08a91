import itertools
import random

import pytest

import quorvel

from helpers import run_fresh

PATH = [[1], [0, 2], [1]]
score = quorvel.solution_quasi_infeasibility_roulette


def test_empty_attack_list():
    assert score([0, 2, 0], PATH, [], 1, 10) == (0, {}, set())
    assert score([0, 2, 0], PATH, [], 1, 10, True) == (0, {0: set(), 1: set(), 2: set()}, set())
    # No attack is checked, so even a negative label sum passes.
    assert score([-5, 0, 0], PATH, [], 1, 10) == (0, {}, set())


def test_counts_undefended_attacks_and_records_coverage():
    attacks = [[0, 2], [0], [1], [0, 1], [2]]
    count, coverage, infeasible = score([0, 2, 0], PATH, attacks, 1, 10, create_coverage_info=True)
    assert count == 1 and infeasible == {0}
    assert coverage == {0: set(), 1: {1, 2, 3, 4}, 2: set()}
    # Without coverage the dictionary stays empty.
    assert score([0, 2, 0], PATH, attacks, 1, 10) == (1, {}, {0})


def test_defence_set_members_beyond_the_graph_become_keys():
    # The labelling lists a vertex 1 that has no adjacency list of its own.
    assert score([0, 3], [[1]], [[0]], 1, 10, True) == (0, {0: set(), 1: {0}}, set())


def test_no_tries_and_no_exact_mode_fails_everything():
    attacks = [[0], [1], [0, 1, 2], []]
    assert score([1, 1, 1], PATH, attacks, 0, 1) == (4, {}, {0, 1, 2, 3})


def test_invariants_on_random_graphs():
    rng = random.Random(5)
    for _ in range(60):
        n = rng.randint(1, 8)
        g = [[u for u in range(n) if u != v and rng.random() < 0.4] for v in range(n)]
        labels = [rng.randint(0, 3) for _ in range(n)]
        k = rng.randint(1, n)
        attacks = [list(c) for c in itertools.combinations(range(n), k)]
        for tries, cutoff in ((3, 0), (1, 1000)):
            count, coverage, infeasible = score(labels, g, attacks, tries, cutoff, True)
            assert count == len(infeasible)
            assert set(coverage) == set(range(n))
            covered = set().union(*coverage.values())
            assert not covered & infeasible
            assert covered | infeasible == set(range(len(attacks)))
            for v, indices in coverage.items():
                for i in indices:
                    ok, defence = quorvel.is_attack_defended(labels, g, attacks[i], 1, 1000)
                    assert ok and (v in defence or cutoff == 0)


def test_bad_input_is_rejected_before_any_check():
    with pytest.raises(IndexError, match="attacked vertex 7"):
        score([0, 2, 0], PATH, [[0], [7]], 1, 10)
    with pytest.raises(IndexError, match="holds 9, which"):
        score([0, 2, 0], [[9], [0], [1]], [[1], [0]], 1, 10)
    with pytest.raises(ValueError, match="vector::reserve"):
        score([-5, 0, 0], PATH, [[0]], 1, 10)


def test_roulette_scores_are_reproducible_from_the_seed():
    result = run_fresh(
        """
        import json, quorvel
        import itertools
        g = [[2, 4], [0, 3, 4, 7], [3, 4], [1, 7], [0, 1, 3, 5, 7], [1, 2, 6, 7], [0, 1], [0, 2, 4, 6]]
        labels = [0, 0, 0, 2, 2, 2, 0, 3]
        attacks = [list(c) for c in itertools.combinations(range(8), 3)]
        counts = [quorvel.solution_quasi_infeasibility_roulette(labels, g, attacks, 1, 0)[0] for _ in range(12)]
        exact = quorvel.solution_quasi_infeasibility_roulette(labels, g, attacks, 1, 10**6)[0]
        print(json.dumps([counts, exact]))
        """
    )
    # Roulette mode may miss defences (never invent one): counts vary from
    # call to call but never drop below the exact count.
    assert result == [[27, 21, 24, 24, 26, 22, 26, 24, 25, 25, 24, 23], 21]
