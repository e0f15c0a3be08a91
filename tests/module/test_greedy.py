import random

import pytest

import quorvel

STAR = [[1, 2, 3], [0], [0], [0]]
DOUBLE_STAR = [[5, 6, 7, 8], [5], [5], [5], [5], [0, 1, 2, 3, 4], [0], [0], [0]]


@pytest.mark.parametrize(
    "neighbors, num_attacks, expected",
    [
        ([], 1, ([], 0)),
        ([[]], 1, ([1], 1)),
        # same count, and vertex 1 is still uncovered: it wins the tie
        ([[], []], 1, ([1, 1], 2)),
        ([[1], [0, 2], [1]], 1, ([0, 2, 0], 2)),
        ([[1], [0, 2], [1]], 2, ([0, 3, 0], 3)),
        (STAR, 5, ([4, 0, 0, 0], 4)),
        # 1, 2 and 3 all cover three vertices; 3 is the last uncovered one
        ([[1], [0, 2], [1, 3], [2, 4], [3]], 10, ([0, 2, 0, 3, 0], 5)),
        # second step: 0 and 1 both cover only vertex 0; the covered 1 does not replace 0
        ([[1], [0, 2], [1, 3], [2]], 3, ([1, 0, 3, 0], 4)),
        # the already covered vertex 0 is chosen and gets count + 1
        (DOUBLE_STAR, 10, ([4, 0, 0, 0, 0, 6, 0, 0, 0], 10)),
        (DOUBLE_STAR, 2, ([3, 0, 0, 0, 0, 3, 0, 0, 0], 6)),
        ([[1], [0]], 0, ([0, 1], 1)),
        ([[1], [0]], -1, ([0, 0], 0)),
        # repeated entries and self-loops count once
        ([[1, 1, 0], [0, 0]], 5, ([0, 2], 2)),
        # a huge num_attacks means no cap (no wrap-around of num_attacks + 1)
        (STAR, 2**31 - 1, ([4, 0, 0, 0], 4)),
        ([[1], [0]], -(2**31), ([0, -(2**31) + 1], -(2**31) + 1)),
    ],
)
def test_greedy_table(neighbors, num_attacks, expected):
    assert quorvel.greedy_uncovered(neighbors, num_attacks) == expected
    assert quorvel.initialize(neighbors, num_attacks) == expected


def reference_greedy(neighbors, num_attacks):
    """The construction written with plain sets, step by step."""
    n = len(neighbors)
    labels, covered = [0] * n, set()
    while len(covered) < n:
        best, best_count, best_new = -1, 0, set()
        for v in range(n):
            new = (set(neighbors[v]) | {v}) - covered
            if len(new) > best_count or (len(new) == best_count and len(new) > 0 and v in new):
                best, best_count, best_new = v, len(new), new
        label = best_count if best in best_new else best_count + 1
        labels[best] = min(label, num_attacks + 1)
        covered |= best_new
    return labels, sum(labels)


@pytest.mark.parametrize("seed", range(12))
def test_greedy_matches_set_reference(seed):
    r = random.Random(seed)
    n = r.randint(1, 25)
    p = r.choice([0.05, 0.15, 0.4])
    # not necessarily symmetric, with occasional repeats and self-loops
    neighbors = [[u for u in range(n) if r.random() < p] + ([v] if r.random() < 0.1 else []) for v in range(n)]
    for lst in neighbors:
        if lst and r.random() < 0.2:
            lst.append(lst[0])
    num_attacks = r.randint(0, 4)
    assert quorvel.greedy_uncovered(neighbors, num_attacks) == reference_greedy(neighbors, num_attacks)


@pytest.mark.parametrize("neighbors", [[[1], [2]], [[-1]], [[0], [0, 5], []]])
def test_out_of_range_neighbour_raises_index_error(neighbors):
    for fn in (quorvel.greedy_uncovered, quorvel.initialize):
        with pytest.raises(IndexError, match="which is not a vertex"):
            fn(neighbors, 2)


def test_weight_outside_32_bits_raises_overflow_error():
    # two isolated vertices, each capped at num_attacks + 1 = -2^31 + 1
    with pytest.raises(OverflowError):
        quorvel.greedy_uncovered([[], []], -(2**31))
