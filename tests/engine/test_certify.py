import itertools
import random

import pytest

import quorvel
from quorvel_tools import _native
from quorvel_tools.certificate import Certificate, certify

from helpers import defends_attack, k_refusal, random_graph

EXACT_CUTOFF = 10**9

PATH3 = [[1], [0, 2], [1]]


def random_case(rng):
    k = rng.choice([0, 1, 2, 2, 3, 3, 3, 4, 4, 4])
    n = rng.randint(1, 9) if rng.random() < 0.1 else rng.randint(max(k, 1), 9)
    neighbors = random_graph(rng, n, rng.choice([0.2, 0.35, 0.5]))
    if rng.random() < 0.3:
        # One-way lists: drop some entries, add some one-sided ones and repeats.
        for v in range(n):
            neighbors[v] = [u for u in neighbors[v] if rng.random() < 0.7]
            if rng.random() < 0.3:
                neighbors[v].append(rng.randrange(n))
    labels = [rng.randint(0, k + 1) for _ in range(n)]
    if k >= 2 and rng.random() < 0.6:
        # Scarce spare units, but every unguarded vertex has some defender:
        # failures then come from several vertices competing for the same units.
        labels = [rng.choice([0, 0, 0, 1, 2, rng.randint(0, k + 1)]) for _ in range(n)]
        for v in range(n):
            if labels[v] <= 0 and all(labels[u] < 2 for u in neighbors[v]):
                if neighbors[v]:
                    labels[rng.choice(neighbors[v])] = 2
                else:
                    labels[v] = 1
    return neighbors, labels, k


def test_agrees_with_checking_every_attack():
    rng = random.Random(20240611)
    verdicts = {"defended": 0, "lone vertex fails": 0, "only a group fails": 0, "k out of range": 0}
    for _ in range(400):
        neighbors, labels, k = random_case(rng)
        n = len(neighbors)
        if not 0 < k <= n:
            with pytest.raises(ValueError, match=k_refusal(k, n)):
                certify(neighbors, labels, k)
            verdicts["k out of range"] += 1
            # The native check underneath finds nothing to attack.
            assert _native.certify(neighbors, labels, k) == Certificate(True, [], 0)
            continue
        cert = certify(neighbors, labels, k)
        attacks = list(itertools.combinations(range(n), k))
        undefended = [a for a in attacks if not defends_attack(neighbors, labels, a)]
        case = (neighbors, labels, k)
        assert cert.defended == (not undefended), case
        assert cert.defended == all(
            quorvel.is_attack_defended(labels, neighbors, list(a), 1, EXACT_CUTOFF)[0] for a in attacks
        ), case
        if cert.defended:
            verdicts["defended"] += 1
            assert cert.attack == []
        else:
            lone = any(not defends_attack(neighbors, labels, [v]) for v in range(n))
            verdicts["lone vertex fails" if lone else "only a group fails"] += 1
            assert len(cert.attack) == k and cert.attack == sorted(set(cert.attack)), case
            assert not defends_attack(neighbors, labels, cert.attack), case
            assert quorvel.is_attack_defended(labels, neighbors, cert.attack, 1, EXACT_CUTOFF) == (False, set())
    # Every kind of verdict must be well represented for the comparison to mean much.
    assert min(verdicts.values()) >= 40, verdicts


@pytest.mark.parametrize(
    "neighbors, labels, k, expected",
    [
        # Worked examples of the defence rule.
        (PATH3, [0, 3, 0], 2, Certificate(True, [], 2)),
        (PATH3, [0, 2, 0], 2, Certificate(False, [0, 2], 3, [0, 2])),
        (PATH3, [0, 2, 0], 1, Certificate(True, [], 2)),
        (PATH3, [1, 2, 0], 2, Certificate(True, [], 1)),
        # An isolated unguarded vertex, padded with the lowest other vertices.
        ([[1], [0], []], [2, 0, 0], 1, Certificate(False, [2], 2, [2])),
        ([[1], [0], []], [2, 0, 0], 3, Certificate(False, [0, 1, 2], 2, [2])),
        # A vertex listing itself gets nothing from itself.
        ([[0]], [0], 1, Certificate(False, [0], 1, [0])),
        # Only a vertex's own list counts: 1 lists 0, but 0 lists nobody.
        ([[], [0]], [0, 3], 1, Certificate(False, [0], 1, [0])),
        ([[1], []], [0, 2], 1, Certificate(True, [], 1)),
        # A neighbour listed twice still sends only its spare units.
        ([[1, 1], [0, 2], [1, 1]], [0, 2, 0], 2, Certificate(False, [0, 2], 3, [0, 2])),
        # Negative labels count as 0: they need a defender and never defend.
        (PATH3, [-4, 3, -1], 2, Certificate(True, [], 2)),
        (PATH3, [0, -3, 0], 1, Certificate(False, [0], 1, [0])),
    ],
)
def test_edge_cases(neighbors, labels, k, expected):
    assert certify(neighbors, labels, k) == expected


@pytest.mark.parametrize(
    "neighbors, labels, k",
    [
        (PATH3, [0, 0, 0], 0),
        (PATH3, [0, 0, 0], -2),
        (PATH3, [0, 0, 0], -1),
        (PATH3, [0, 0, 0], 4),
        ([], [], 0),
        ([], [], 1),
    ],
)
def test_nothing_to_attack(neighbors, labels, k):
    # The native check finds nothing to attack; the package refuses such a k.
    assert _native.certify(neighbors, labels, k) == Certificate(True, [], 0)
    with pytest.raises(ValueError, match=k_refusal(k, len(neighbors))):
        certify(neighbors, labels, k)


def test_failing_set_is_minimal_and_found_without_listing_attacks():
    # A star whose centre can send 2 units: any 3 leaves fail together, and
    # the certificate shows 3 leaves padded with the lowest free vertices.
    # Two leaves never fail, and with k = 5 still only 3 of them are needed.
    n = 8
    star = [[1, 2, 3, 4, 5, 6, 7]] + [[0] for _ in range(1, n)]
    labels = [3] + [0] * (n - 1)
    assert certify(star, labels, 2) == Certificate(True, [], 7)
    assert certify(star, labels, 3) == Certificate(False, [1, 6, 7], 9, [1, 6, 7])
    assert certify(star, labels, 5) == Certificate(False, [0, 1, 2, 6, 7], 9, [1, 6, 7])


def test_pinned_certificates_of_a_fixed_graph():
    neighbors = random_graph(random.Random(7), 30, 0.12)
    labels = [2, 0, 0, 0, 0, 0, 2, 1, 2, 0, 1, 0, 0, 1, 2, 0, 2, 0, 2, 2, 2, 0, 0, 0, 0, 0, 0, 2, 0, 0]
    assert [certify(neighbors, labels, k) for k in (1, 2, 3, 4)] == [
        Certificate(True, [], 18),
        Certificate(True, [], 18),
        Certificate(False, [1, 24, 28], 21, [1, 24, 28]),
        Certificate(False, [0, 1, 24, 28], 21, [1, 24, 28]),
    ]


@pytest.mark.parametrize(
    "neighbors, labels, k, error, message",
    [
        (PATH3, [0, 3], 2, ValueError, "labels has 2 entries but the graph has 3 vertices"),
        (
            [[1], [0, 3], [1]],
            [0, 3, 0],
            2,
            IndexError,
            r"adjacency list of vertex 1 holds 3, which is not a vertex \(n = 3\)",
        ),
        ([[1], [0, -1], [1]], [0, 3, 0], 2, IndexError, r"adjacency list of vertex 1 holds -1, which"),
    ],
)
def test_invalid_input(neighbors, labels, k, error, message):
    with pytest.raises(error, match=message):
        certify(neighbors, labels, k)


def test_rejects_values_that_are_not_int32():
    with pytest.raises(
        ValueError,
        match=r"^labels\[1\] is 2147483648, out of range: it must be from -2,147,483,648 "
        "to 2,147,483,647$",
    ):
        certify(PATH3, [0, 2**31, 0], 2)
    assert certify(PATH3, [0, 3, 0], 1.0) == certify(PATH3, [0, 3, 0], 1)  # a whole float is a whole number


def test_a_converted_graph_answers_as_its_lists():
    # Converted once, reused: the same answers as the lists, and the calls still judge the lists.
    from quorvel_tools import repair, tighten

    rng = random.Random(5)
    for _ in range(20):
        neighbors, labels, k = random_case(rng)
        if not 1 <= k <= len(neighbors):
            continue
        graph = _native.Graph(neighbors)
        assert len(graph) == len(neighbors)
        # Every call on one graph, other sizes of attack among them, reads the same compact rows.
        for size in sorted({1, k, len(neighbors)}):
            assert certify(graph, labels, size) == certify(neighbors, labels, size)
            repaired = repair(graph, labels, size)
            assert repaired == repair(neighbors, labels, size)
            assert tighten(graph, repaired, size) == tighten(neighbors, repaired, size)
        with pytest.raises(ValueError, match="labels has"):
            certify(graph, labels + [0], k)
        assert certify(graph, labels, k) == certify(neighbors, labels, k)
        assert _native.count_edges(graph) == _native.count_edges(neighbors)
    broken = _native.Graph([[1], [0, 7]])
    for _ in range(2):  # refused at every call, not only the first
        with pytest.raises(IndexError, match="adjacency list of vertex 1 holds 7, which is not a vertex"):
            certify(broken, [0, 0], 1)


def test_threads_sharing_a_converted_graph_get_the_answers_of_its_lists():
    # The calls release the GIL, so the first ones on a graph build its rows at the same time.
    from concurrent.futures import ThreadPoolExecutor

    neighbors = [[(v + d) % 3000 for d in (1, 2, 2999, 2998)] for v in range(3000)]
    labels = [2 if v % 3 == 0 else 0 for v in range(3000)]
    expected = [certify(neighbors, labels, k) for k in (1, 2, 3)]
    for _ in range(5):
        graph = _native.Graph(neighbors)
        with ThreadPoolExecutor(6) as pool:
            answers = list(pool.map(lambda i: certify(graph, labels, 1 + i % 3), range(6)))
        assert answers == expected * 2


@pytest.mark.parametrize(
    "neighbors, expected",
    [
        ([[1, 2], [0], [0, 1]], [[1, 2], [0], [0, 1]]),  # plain lists: read through the fast path
        ([(1, 2), [0], [0, 1]], [[1, 2], [0], [0, 1]]),  # a tuple row: the general path
        (([1, 2], [0], [0, 1]), [[1, 2], [0], [0, 1]]),
        ([[True, 2], [0], [0, 1]], [[1, 2], [0], [0, 1]]),  # a bool is an int to the general path, as ever
    ],
)
def test_a_converted_graph_holds_the_lists_it_was_given(neighbors, expected):
    graph = _native.Graph(neighbors)
    assert _native.count_edges(graph) == _native.count_edges(expected)
    for labels in itertools.product(range(3), repeat=3):
        assert certify(graph, labels, 2) == certify(expected, labels, 2)


@pytest.mark.parametrize("row", [3, 69_999])  # from 65,536 rows the upper half is read on a second thread
def test_a_large_graph_read_on_two_threads_holds_its_lists(row):
    n = 70_000
    ring = [[(v - 1) % n, (v + 1) % n] for v in range(n)]
    general = list(ring)
    general[row] = tuple(ring[row])  # a tuple row sends the whole graph through the general path
    labels = [2 if v % 3 == 0 else 0 for v in range(n)]
    graph, expected = _native.Graph(ring), _native.Graph(general)
    assert _native.count_edges(graph) == _native.count_edges(expected) == n
    for k in (1, 2):
        assert certify(graph, labels, k) == certify(expected, labels, k)
    for entry in (0.5, 2**31):
        broken = list(ring)
        broken[row] = [row - 1, entry]
        with pytest.raises(TypeError, match="neighbors must be a sequence of sequences of ints"):
            _native.Graph(broken)


@pytest.mark.parametrize("entry", [-3, 2**31 - 1])
def test_an_entry_in_int_range_but_not_a_vertex_converts_and_is_refused_when_used(entry):
    graph = _native.Graph([[1, entry], [0]])
    with pytest.raises(IndexError, match="adjacency list of vertex 0 holds {}, which is not a vertex".format(entry)):
        certify(graph, [0, 0], 1)


@pytest.mark.parametrize("neighbors", [[[1], [0.5]], [[2**31], [0]], [[-(2**31) - 1]], "ab", [[1], None]])
def test_a_graph_that_is_not_lists_of_ints_is_refused_in_words(neighbors):
    with pytest.raises(TypeError, match="neighbors must be a sequence of sequences of ints, one per vertex"):
        _native.Graph(neighbors)
