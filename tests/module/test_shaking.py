import pytest

import quorvel

from helpers import draws_nothing, run_fresh


@pytest.mark.parametrize(
    "solution, k, expected",
    [
        ([0, 3, 0], 0, [0, 2, 0]),  # only the final removal, and only vertex 1 can lose
        ([5], 2, [4]),
        ([-2, 0], 0, [-3, 0]),  # a negative label is not zero: the final removal may lower it
    ],
)
def test_forced_results(solution, k, expected):
    assert quorvel.shaking(solution, k) == expected


@pytest.mark.parametrize(
    "solution, k",
    [([1, 1], 1), ([1, 1], 2), ([0, 4, 0, 1], 1), ([0, 4, 0, 1], 3), ([0, 4, 0, 1], 5), ([2] * 30, 17), ([7, 0, 0], 7)],
)
def test_one_unit_less_for_k_up_to_the_weight(solution, k):
    before = list(solution)
    for _ in range(20):
        result = quorvel.shaking(solution, k)
        assert sum(result) == sum(solution) - 1
        assert len(result) == len(solution) and min(result) >= 0
    assert solution == before


def test_k_above_the_weight_removes_every_unit_first():
    for _ in range(20):
        result = quorvel.shaking([1, 1], 5)
        assert sum(result) == 4 and min(result) >= 0


@pytest.mark.parametrize(
    "solution, k, message",
    [
        ([], 1, "empty"),
        ([], 0, "empty"),
        ([3, 1], -1, "negative"),
        ([0, 0, 0], 0, "every label is 0"),
        ([-1], 1, "every label is 0 before the final removal"),
    ],
)
def test_undefined_calls_raise_value_error(solution, k, message):
    with pytest.raises(ValueError, match=message):
        quorvel.shaking(solution, k)


def test_errors_known_upfront_draw_nothing():
    # After the rejected calls the generator is where a fresh one starts.
    assert draws_nothing(
        """
        import quorvel
        for args in ([], 1), ([3], -1), ([0, 0], 0):
            try:
                quorvel.shaking(*args)
            except ValueError:
                pass
        """
    )


def test_draws_match_the_model():
    # Pair phase and single phase of the selection (W above 65535), k above W,
    # negative labels, repeated calls on the same list.
    out = run_fresh(
        """
        import quorvel, search_model as M
        from helpers import MT19937
        g = MT19937()
        cases = [([0, 3, 0], 1), ([5, 1, 0, 2], 3), ([1, 1], 5), ([100000], 3), ([70000, 5, 0, 2], 4),
                 ([40000] * 3, 70000), ([-2, 3, 0], 2), ([2] * 40, 1), ([2] * 40, 1), ([9, 9, 9, 9], 36)]
        print(json.dumps([quorvel.shaking(s, k) == M.shaking(g, s, k) for s, k in cases]))
        """
    )
    assert all(out)


def test_pinned_sequence():
    out = run_fresh(
        """
        import quorvel
        s = [0, 3, 1, 0, 2, 0, 4, 1]
        trail = []
        for k in (1, 2, 3, 0, 5, 12):
            s = quorvel.shaking(s, k)
            trail.append(s)
        print(json.dumps(trail))
        """
    )
    assert out == PINNED_SHAKING


PINNED_SHAKING = [
    [0, 2, 1, 1, 1, 0, 4, 1],
    [0, 2, 1, 2, 1, 0, 3, 0],
    [0, 3, 0, 3, 1, 0, 1, 0],
    [0, 3, 0, 2, 1, 0, 1, 0],
    [0, 1, 0, 2, 1, 2, 0, 0],
    [0, 0, 1, 3, 2, 4, 1, 0],
]
