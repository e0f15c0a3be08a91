import itertools
import random

import pytest

import quorvel

binary = quorvel.binary_solution_quasi_infeasibility_roulette_lazy_combinations
ISOLATED5 = [[], [], [], [], []]


def run(capsys, labels, graph, k, budget, log=1, tries=1, cutoff=1000):
    result = binary(labels, graph, k, budget, tries, cutoff, log)
    return result, capsys.readouterr().out.splitlines()


def checked_lines(n):
    return ["Checked %d" % i for i in range(1, n + 1)]


@pytest.mark.parametrize(
    "unguarded, budget, expected, checks",
    [
        # budget 3: step 3, positions 0, 3, 6, 9 = [0,1], [0,4], [1,4], [3,4]
        (4, 3, (1, [0, 4]), 2),
        (3, 3, (1, [3, 4]), 4),
        (2, 3, (0, []), 4),
        # budget 4: step 2, positions 0, 2, 4, 6, 8 = [0,1], [0,3], [1,2], [1,4], [2,4]
        (3, 4, (1, [0, 3]), 2),
        (2, 4, (1, [1, 2]), 3),
        # budget 10 or more: every candidate
        (2, 10, (1, [0, 2]), 2),
        (None, 10, (0, []), 10),
    ],
)
def test_stride_over_the_candidates(capsys, unguarded, budget, expected, checks):
    labels = [1] * 5
    if unguarded is not None:
        labels[unguarded] = 0
    result, lines = run(capsys, labels, ISOLATED5, 2, budget)
    assert result == expected
    assert lines == ["Checking %d out of %d" % (min(10, budget), budget)] + checked_lines(checks)


def test_progress_lines_follow_the_log_interval(capsys):
    result, lines = run(capsys, [1] * 5, ISOLATED5, 2, 50, log=4)
    assert result == (0, [])
    assert lines == ["Checking 10 out of 50", "Checked 4", "Checked 8"]
    _, lines = run(capsys, [1] * 5, ISOLATED5, 2, 50, log=-3)
    assert lines == ["Checking 10 out of 50", "Checked 3", "Checked 6", "Checked 9"]
    _, lines = run(capsys, [1] * 5, ISOLATED5, 2, 50, log=1000000)
    assert lines == ["Checking 10 out of 50"]


def test_sizes_at_the_edges(capsys):
    assert run(capsys, [1] * 5, ISOLATED5, 6, 5) == ((0, []), ["Checking 0 out of 5"])
    # The single empty attack is checked once.
    assert run(capsys, [1] * 5, ISOLATED5, 0, 5) == ((0, []), ["Checking 1 out of 5", "Checked 1"])
    assert run(capsys, [1] * 5, ISOLATED5, 0, 5, tries=0, cutoff=0) == ((1, []), ["Checking 1 out of 5", "Checked 1"])


def test_invalid_arguments(capsys):
    for budget, log in ((0, 1), (5, 0)):
        with pytest.raises(ValueError):
            binary([1] * 5, ISOLATED5, 2, budget, 1, 10, log)
        assert capsys.readouterr().out == ""
    with pytest.raises(ValueError):
        binary([1] * 5, ISOLATED5, -1, 7, 1, 10)
    assert capsys.readouterr().out == "Checking 1 out of 7\n"


@pytest.mark.parametrize("n, k, budget", [(9, 3, 5), (12, 4, 40), (40, 3, 6), (60, 3, 7), (30, 5, 11)])
def test_checked_positions_match_the_lexicographic_order(capsys, n, k, budget):
    rng = random.Random(n * 100 + k)
    candidates = list(itertools.combinations(range(n), k))
    step = max(len(candidates) // budget, 1)
    checked = candidates[::step]
    graph = [[] for _ in range(n)]
    for _ in range(6):
        labels = [1] * n
        bad = rng.sample(range(n), 2)
        for v in bad:
            labels[v] = 0
        expected_checks = next((i + 1 for i, c in enumerate(checked) if set(c) & set(bad)), len(checked))
        first_bad = next((list(c) for c in checked if set(c) & set(bad)), None)
        result, lines = run(capsys, labels, graph, k, budget)
        assert result == ((1, first_bad) if first_bad else (0, []))
        assert lines[1:] == checked_lines(expected_checks)
