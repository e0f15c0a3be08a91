"""A graph of 200,000 vertices: a certified labelling and a lower bound within a short time limit."""

import pytest

from quorvel_tools import lower_bound, solve

from helpers import grid

pytestmark = pytest.mark.timeout(600)  # a hang guard only; bench/ measures the time


@pytest.fixture(scope="module")
def big_grid():
    return grid(450, 450)


@pytest.fixture(scope="module")
def solved(big_grid):
    return solve(big_grid, 2, time_limit=2, seed=1)


def test_solve_returns_a_certified_labelling_and_why_it_stopped(solved):
    assert len(solved.labels) == 202_500
    assert solved.defended and solved.certified and not solved.interrupted
    assert solved.stop_reason.text in ("time limit", "stall")


def test_lower_bound_is_positive_and_below_the_weight(big_grid, solved):
    assert 0 < lower_bound(big_grid, 2, time_limit=2) <= solved.weight
