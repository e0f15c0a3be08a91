"""The native paths that run on two threads, on graphs just above where they start.

Plain lists of 65,536 rows or more are converted half by half; a graph of
262,144 vertices or more is searched in parts while the compact rows are
built beside the search, a small one by searches that meet; from 65,536 vertices the certificate searches
its roots, and the tightening sorts out its vertices, in two halves.
``make test-sanitize`` runs this file under ThreadSanitizer.
"""

import pytest

from quorvel_tools import _native, certify, repair, tighten
from quorvel_tools.certified import certified_search
from quorvel_tools.stop import BoundReached, IterationLimit, TimeLimit

from helpers import grid

pytestmark = pytest.mark.timeout(1800)  # a hang guard only: ThreadSanitizer slows the run tenfold

SIDE = 512  # SIDE * SIDE = 262,144 vertices: a split search


@pytest.fixture(scope="module")
def big():
    return grid(SIDE, SIDE)


def test_split_search_is_certified_and_the_same_from_either_conversion(big):
    seen = []
    run = certified_search(big, 2, seed=3, stop=IterationLimit(60_000), callback=seen.append)
    # Tuples take the general conversion, on one thread.
    again = certified_search(_native.Graph(tuple(map(tuple, big))), 2, seed=3, stop=IterationLimit(60_000))
    assert (run.labels, run.weight, run.iterations) == (again.labels, again.weight, again.iterations)
    assert run.iterations == 60_000 and run.weight == sum(run.labels)
    assert seen and min(p.weight for p in seen) >= run.weight
    assert certify(big, run.labels, 2).defended


def test_searches_that_meet_on_threads_repeat_and_stay_certified():
    # Three searches of a small graph meeting every 8,192 iterations, and one that ends on a bound.
    neighbors = grid(12, 12)
    runs = [certified_search(neighbors, 2, seed=4, stop=IterationLimit(40_000), threads=3) for _ in range(2)]
    assert runs[0].labels == runs[1].labels and runs[0].iterations == 40_000
    assert certify(neighbors, runs[0].labels, 2).defended
    bounded = certified_search(neighbors, 2, seed=4, stop=BoundReached(runs[0].weight) | TimeLimit(600), threads=3)
    assert bounded.weight <= runs[0].weight and certify(neighbors, bounded.labels, 2).defended


def test_the_halves_of_a_certificate_answer_as_one_pass_would(big):
    n = len(big)
    labels = tighten(big, repair(big, [0] * n, 2), 2)
    assert certify(big, labels, 2).defended

    def lowered(vertices):
        broken = list(labels)
        for v in vertices:
            broken[v] -= 1
        return certify(big, broken, 2)

    def set_opened_by(vertices):
        # Tightened: a unit less anywhere opens a set; the first labelled
        # vertex whose set is not a lone vertex (those are found before the
        # halves start) is searched for by a half.
        for v in vertices:
            if labels[v] > 0:
                verdict = lowered([v])
                if len(verdict.violating_set) >= 2:
                    return v, verdict
        raise AssertionError("no set of two or more vertices")

    low, low_verdict = set_opened_by(range(n))
    high, high_verdict = set_opened_by(reversed(range(n)))
    assert max(low_verdict.violating_set) < n // 2 <= min(high_verdict.violating_set)
    both = lowered([low, high])
    # Roots are searched in increasing order: a single pass meets the low set first.
    assert (both.defended, both.attack, both.violating_set) == (False, low_verdict.attack, low_verdict.violating_set)


@pytest.mark.parametrize("row", [1, (1 << 16) - 1], ids=["lower half", "upper half"])
@pytest.mark.parametrize("entry", [1.0, 2**70])
def test_an_entry_either_half_cannot_take_sends_the_lists_down_the_general_path(row, entry):
    lists = [[] for _ in range(1 << 16)]
    lists[row] = [0, entry]
    with pytest.raises(TypeError, match="^neighbors must be a sequence of sequences of ints"):
        _native.Graph(lists)
