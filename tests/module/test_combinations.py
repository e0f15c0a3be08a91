import itertools

import pytest

import quorvel


def wrapped_count(n, k):
    """The count with 32-bit factors and 64-bit products, as the core does it."""
    if k <= 0:
        return 1
    r = 1
    for i in range(1, k + 1):
        factor = (n - i + 1 + 2**31) % 2**32 - 2**31
        r = r * (factor % 2**64) % 2**64 // i
    return r


@pytest.mark.parametrize(
    "n, k, expected",
    [
        (5, 2, 10),
        (5, 0, 1),
        (5, -3, 1),
        (3, 5, 0),
        (0, 0, 1),
        (0, 1, 0),
        (-1, 1, 18446744073709551615),
        (62, 31, 465428353255261088),  # still exact
        (64, 32, 353746890224241583),  # wrapped; true value 1832624140942590534
        (67, 33, 8829174638479413),  # wrapped; true value 14226520737620288370
    ],
)
def test_calc_num_combinations_values(n, k, expected):
    assert quorvel.calc_num_combinations(n, k) == expected


def test_calc_num_combinations_matches_the_wrapping_arithmetic():
    for n in list(range(-4, 72)) + [2**31 - 1, -(2**31), 100000]:
        for k in range(-2, 40):
            assert quorvel.calc_num_combinations(n, k) == wrapped_count(n, k), (n, k)


@pytest.mark.parametrize(
    "xs, k, expected",
    [
        ([7, 8, 9], 2, [[7, 8], [7, 9], [8, 9]]),
        ([1, 1, 2], 2, [[1, 1], [1, 2], [1, 2]]),  # equal values are distinct elements
        ([3, 1, 2], 2, [[3, 1], [3, 2], [1, 2]]),  # no sorting
        ([], 0, [[]]),
        ([4, 5], 0, [[]]),
        ([], 1, []),
        ([4, 5], 3, []),
        ([4, 5, 6], 3, [[4, 5, 6]]),
        ([4, 5, 6], 1, [[4], [5], [6]]),
        ((9, 8), 1, [[9], [8]]),  # any sequence of ints
    ],
)
def test_generate_combinations_new_cases(xs, k, expected):
    assert quorvel.generate_combinations_new(xs, k) == expected


@pytest.mark.parametrize("n", [1, 5, 8, 11])
def test_generate_combinations_new_order_is_lexicographic_over_positions(n):
    xs = [(7 * i) % 5 - 2 for i in range(n)]  # unsorted, with repeats
    for k in range(n + 1):
        expected = [list(c) for c in itertools.combinations(xs, k)]
        assert quorvel.generate_combinations_new(xs, k) == expected


@pytest.mark.parametrize(
    "xs, k, message",
    [
        ([1, 2], -1, "cannot create std::vector larger than max_size()"),
        ([], -1, "cannot create std::vector larger than max_size()"),
        ([], -(2**31), "cannot create std::vector larger than max_size()"),
        # The count (465428353255261088) is beyond the largest list size: the
        # reservation fails before anything is built.
        (list(range(62)), 31, "vector::reserve"),
    ],
)
def test_generate_combinations_new_length_errors(xs, k, message):
    with pytest.raises(ValueError) as info:
        quorvel.generate_combinations_new(xs, k)
    assert str(info.value) == message
