import random

import pytest

import quorvel

from helpers import DATA, draws_nothing, run_fresh

EXACT = 2**32 - 1  # cutoff that keeps every defence check exact (no draws)


def exact_count(labels, neighbors, attacks):
    return quorvel.solution_quasi_infeasibility_roulette(labels, neighbors, attacks, 1, EXACT)[0]


@pytest.mark.parametrize(
    "solution, neighbors, attacks, expected",
    [
        # nothing to defend: unchanged, count 0
        ([3, 0, 1], [[1], [0, 2], [1]], [], ([3, 0, 1], (0, 4))),
        # count 0 from the start: unchanged
        ([0, 2, 0], [[1], [0, 2], [1]], [[0], [2]], ([0, 2, 0], (0, 2))),
        # a single vertex has no pair to swap
        ([0], [[]], [[0]], ([0], (1, 0))),
        # pair (1, 0) of [0, 2]: x = 0 ([2, 0]) is tried before x = 1 ([1, 1])
        ([0, 2], [[], []], [[0]], ([2, 0], (0, 2))),
        ([0, 2], [[], []], [[0], [1]], ([1, 1], (0, 2))),
        # both labels 0: no move at all
        ([0, 0], [[1], [0]], [[0]], ([0, 0], (1, 0))),
        # negative labels are kept and the weight is their sum
        ([-3, 1], [[1], [0]], [], ([-3, 1], (0, -2))),
    ],
)
def test_small_cases(solution, neighbors, attacks, expected):
    for cutoff in (EXACT, 0):
        assert quorvel.local_search_swap_first_impr(solution, neighbors, attacks, 5, cutoff) == expected


@pytest.mark.parametrize("tries, cutoff, count", [(0, 0, 1), (5, 0, 0), (0, EXACT, 0)])
def test_empty_graph_with_an_empty_attack(tries, cutoff, count):
    # No vertex and no labels: the check's remembered state must not be
    # mistaken for the (equally empty) state of an earlier check.  With no
    # tries the wheel never finds the empty defence.
    assert quorvel.solution_quasi_infeasibility_roulette([], [], [[]], tries, cutoff)[0] == count
    assert quorvel.local_search_swap_first_impr([], [], [[]], tries, cutoff) == ([], (count, 0))


@pytest.mark.parametrize("seed", range(8))
def test_weight_kept_and_count_never_worse(seed):
    r = random.Random(seed)
    n = r.randint(2, 12)
    neighbors = [sorted({u for u in range(n) if u != v and r.random() < 0.3}) for v in range(n)]
    solution = [r.choice([0, 0, 1, 2, 3]) for _ in range(n)]
    attacks = [sorted(r.sample(range(n), 2)) for _ in range(r.randint(1, 15))]
    before = exact_count(solution, neighbors, attacks)
    labels, (count, weight) = quorvel.local_search_swap_first_impr(solution, neighbors, attacks, 3, EXACT)
    assert weight == sum(labels) == sum(solution)
    # exact checks: attacks outside a move's re-check list really stay defended
    assert count == exact_count(labels, neighbors, attacks) <= before
    labels, (count, weight) = quorvel.local_search_swap_first_impr(solution, neighbors, attacks, 3, 0)
    assert weight == sum(labels) == sum(solution)


@pytest.mark.parametrize(
    "solution, neighbors, attacks, error, match",
    [
        ([0, 1], [[1], [0], []], [[0]], ValueError, "2 labels but the graph has 3"),
        ([0, 1, 0], [[1], [0]], [], ValueError, "3 labels but the graph has 2"),
        ([0, 1], [[1], [0]], [[2]], IndexError, "attacked vertex 2"),
        ([0, 1], [[1], [0]], [[-1]], IndexError, "attacked vertex -1"),
        ([0, 1], [[5], [0]], [], IndexError, "holds 5, which"),
        ([0, 1], [[1], [-2]], [[1]], IndexError, "holds -2, which"),
        ([2**31 - 1, 1], [[1], [0]], [[0]], OverflowError, "32-bit"),
        # the roulette wheel cannot be sized by a negative label sum
        ([-3, 1], [[1], [0]], [[0]], ValueError, None),
    ],
)
def test_bad_input(solution, neighbors, attacks, error, match):
    with pytest.raises(error, match=match):
        quorvel.local_search_swap_first_impr(solution, neighbors, attacks, 5, 0)


def test_rejected_calls_and_empty_attack_list_draw_nothing():
    assert draws_nothing(
        """
        import quorvel
        calls = [([0, 1], [[1], [0], []], [[0]]), ([0, 1], [[1], [0]], [[2]]), ([0, 1], [[5], [0]], []),
                 ([2**31 - 1, 1], [[1], [0]], [[0]]), ([-3, 1], [[1], [0]], [[0]]), ([3, 0, 1], [[1], [0, 2], [1]], [])]
        for args in calls:
            try:
                quorvel.local_search_swap_first_impr(*args, 5, 0)
            except (ValueError, IndexError, OverflowError):
                pass
        """
    )


def test_passes_shuffles_and_moves_match_the_model():
    # Exact-mode checks draw nothing, so every draw is a shaking or shuffle
    # draw that the model reproduces; the moves, re-check lists and accepted
    # labellings must agree call for call.
    out = run_fresh(
        """
        import quorvel, search_model as M
        from helpers import MT19937
        g = MT19937()
        nb = json.load(open(%r))
        attacks = quorvel.generate_combinations_new(list(range(len(nb))), 2)
        s, _ = quorvel.greedy_uncovered(nb, 2)
        same, counts = [], []
        for step in range(12):
            k = 1 + step %% 4
            a, b = quorvel.shaking(s, k), M.shaking(g, s, k)
            window = attacks[step * 37 %% 600: step * 37 %% 600 + 120]
            r1 = quorvel.local_search_swap_first_impr(a, nb, window, 5, M.EXACT)
            r2 = M.local_search(g, quorvel, b, nb, window, 5)
            same.append(a == b and r1 == r2)
            counts.append(r1[1][0])
            s = r1[0]
        print(json.dumps([same, counts]))
        """
        % str(DATA / "search_graph40.json")
    )
    same, counts = out
    assert all(same)
    assert any(c > 0 for c in counts)  # the later calls end with undefended attacks left


@pytest.mark.parametrize("n", [256, 257])
def test_shuffles_match_the_model_on_both_sides_of_the_packed_pair_bound(n):
    # Up to 256 vertices a pair is shuffled as one 16-bit word, above as a
    # 32-bit one: the order of the pairs and the draws after the calls must
    # not tell them apart.
    out = run_fresh(
        """
        import random, quorvel, search_model as M
        from helpers import MT19937, random_graph
        g = MT19937()
        n = %d
        nb = random_graph(random.Random(n), n, 0.02)
        attacks = [[v] for v in range(0, n, 4)]
        s = [2 if v %% 11 == 0 else 0 for v in range(n)]
        same, counts = [], []
        for _ in range(2):
            r1 = quorvel.local_search_swap_first_impr(s, nb, attacks, 5, M.EXACT)
            r2 = M.local_search(g, quorvel, s, nb, attacks, 5)
            same.append(r1 == r2)
            counts.append(r1[1][0])
            s = quorvel.shaking(r1[0], 2)
            same.append(s == M.shaking(g, r1[0], 2))
        print(json.dumps([same, counts]))
        """
        % n
    )
    same, counts = out
    assert all(same)
    assert counts[0] > 0


def test_pinned_sequence_in_roulette_mode():
    out = run_fresh(
        """
        import quorvel
        nb = json.load(open(%r))
        attacks = quorvel.generate_combinations_new(list(range(len(nb))), 2)[::7]
        s, _ = quorvel.greedy_uncovered(nb, 2)
        trail = []
        for k in (1, 2, 3, 1, 2, 4, 1):
            s = quorvel.shaking(s, k)
            s, fit = quorvel.local_search_swap_first_impr(s, nb, attacks, 3, 2)
            trail.append(fit)
        print(json.dumps([s, trail]))
        """
        % str(DATA / "search_graph40.json")
    )
    assert out == PINNED


PINNED = [
    [
        0,
        2,
        0,
        0,
        0,
        3,
        0,
        0,
        0,
        3,
        0,
        2,
        0,
        0,
        0,
        0,
        2,
        0,
        0,
        0,
        0,
        0,
        2,
        0,
        0,
        2,
        0,
        2,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
    ],
    [[0, 24], [0, 23], [0, 22], [0, 21], [1, 20], [1, 19], [2, 18]],
]
