"""Faults found by the randomized tests (tests/module/test_robustness.py), each
pinned by a plain test of its own."""

import json
import os
import textwrap

import pytest

from quorvel_tools import certify, tighten

from helpers import run_python

SANITIZED = bool(os.environ.get("QUORVEL_SANITIZE"))


def run_limited(code, address_space=2**30):
    """Runs code in a fresh interpreter whose address space is capped, so a
    call that sizes memory by a parameter fails instead of merely being slow.
    The sanitizer runtime reserves terabytes of shadow memory: no cap there."""
    prefix = (
        ""
        if SANITIZED
        else ("import resource\nresource.setrlimit(resource.RLIMIT_AS, (%d, %d))\n" % (address_space, address_space))
    )
    return run_python(prefix + textwrap.dedent(code)).stdout


def test_binary_verification_with_more_attackers_than_vertices_sizes_nothing():
    # num_attacks = 2^31 - 1 on two vertices used to allocate and clear an
    # index vector of 2^31 - 1 entries (8 GiB) before finding that there is
    # no candidate at all: MemoryError, or seconds of work.
    out = run_limited(
        """
        import json, quorvel
        print(json.dumps(quorvel.binary_solution_quasi_infeasibility_roulette_lazy_combinations(
            [1, 1], [[1], [0]], 2**31 - 1, 5, 1, 10)))
        """
    )
    assert out.splitlines() == ["Checking 0 out of 5", json.dumps([0, []])]


@pytest.mark.timeout(120, method="thread")
def test_tighten_copes_with_the_largest_labels():
    # Removing one unit per check took 2^31 checks per vertex here (minutes
    # for these four vertices, longer for any larger graph).
    path = [[1], [0, 2], [1, 3], [2]]
    assert tighten(path, [2**31 - 1] * 4, 1) == [0, 2, 0, 1]


def tighten_one_unit_at_a_time(neighbors, labels, k):
    out = list(labels)
    order = sorted((v for v in range(len(out)) if out[v] >= 1), key=lambda v: -out[v])
    for v in order:
        while out[v] >= 1:
            out[v] -= 1
            if not certify(neighbors, out, k).defended:
                out[v] += 1
                break
    return out


@pytest.mark.parametrize(
    "neighbors, labels, k",
    [
        ([[1], [0, 2], [1, 3], [2]], [7, 9, 3, 8], 1),
        ([[1], [0, 2], [1, 3], [2]], [7, 9, 3, 8], 2),
        ([[1, 2, 3], [0, 2], [0, 1, 3], [0, 2], []], [5, 0, 6, 1, 1], 2),
        ([[1, 4], [0, 2], [1, 3], [2, 4], [3, 0]], [4, 4, 4, 4, 4], 3),
        ([[1, 2], [0], [0], [4], [3]], [13, 0, 0, 2, 11], 2),
    ],
)
def test_tighten_lowers_each_label_as_far_as_one_unit_at_a_time(neighbors, labels, k):
    assert certify(neighbors, labels, k).defended
    assert tighten(neighbors, labels, k) == tighten_one_unit_at_a_time(neighbors, labels, k)
