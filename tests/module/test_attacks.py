import itertools
import json
import pathlib
import random

import pytest

import quorvel

PINNED = pathlib.Path(__file__).parent.parent / "data" / "attacks_pinned.json"
PATH4 = [[1], [0, 2], [1, 3], [2]]


def summary(count, s, possible):
    return f"There are {count} attacks for neighborhood {s} out of possible {possible}\n"


def reference_attack_set(n, k, neighbors, s):
    """The distinct attacks, without their order or the early stop."""
    small = [v for comp in quorvel.find_connected_components(neighbors) if len(comp) < k for v in comp]
    attacks = set()
    for v in range(n):
        region = {v}
        for u in neighbors[v]:
            region.add(u)
            if s >= 2:
                for w in neighbors[u]:
                    region.add(w)
                    if s == 3:
                        region.update(neighbors[w])
        region.update(small)
        attacks.update(itertools.combinations(sorted(region), k))
    return attacks


@pytest.mark.parametrize(
    "n, k, neighbors, s, expected, line",
    [
        # path 0-1-2-3: regions {0,1}, {0,1,2}, {1,2,3}, {2,3}; order is the set's
        (4, 2, PATH4, 1, [[2, 3], [1, 3], [1, 2], [0, 2], [0, 1]], summary(5, 1, 6)),
        # three isolated vertices are all small: vertex 0 already yields everything
        (3, 2, [[], [], []], 3, [[1, 2], [0, 2], [0, 1]], summary(3, 3, 3)),
        # a triangle plus an isolated vertex: the isolated one widens every region
        (4, 2, [[1, 2], [0, 2], [0, 1], []], 1, [[2, 3], [1, 3], [1, 2], [0, 3], [0, 2], [0, 1]], summary(6, 1, 6)),
        (0, 1, [], 3, [], summary(0, 3, 0)),
        (0, 2, [[1], [0]], 3, [], summary(0, 3, 0)),
        (2, 0, [[1], [0]], 3, [[]], summary(1, 3, 1)),
        (3, 5, [[1], [0, 2], [1]], 2, [], summary(0, 2, 0)),
        # n below the number of vertices: possible is C(2, 2) = 1, reached by
        # vertex 0, so vertex 1 (which would add [0, 2] and [1, 2]) is not visited
        (2, 2, PATH4, 1, [[0, 1]], summary(1, 1, 1)),
        (-3, 1, PATH4, 1, [], summary(0, 1, 2**64 - 3)),  # wrapped count, no vertex
    ],
)
def test_make_attacks_cases(capsys, n, k, neighbors, s, expected, line):
    assert quorvel.make_attacks_Ns(n, k, neighbors, s) == expected
    assert capsys.readouterr().out == line


def test_make_attacks_default_radius_is_3(capsys):
    path = [[u for u in (v - 1, v + 1) if 0 <= u < 8] for v in range(8)]
    by_default = quorvel.make_attacks_Ns(n=8, k=2, neighbors=path)
    assert capsys.readouterr().out == summary(len(by_default), 3, 28)
    assert by_default == quorvel.make_attacks_Ns(8, 2, path, 3)
    assert by_default != quorvel.make_attacks_Ns(8, 2, path, 2)


@pytest.mark.parametrize(
    "n, k, neighbors, s, error, message",
    [
        (4, 2, PATH4, 0, IndexError, "Allowed neighborhood sizes (s) are 1, 2 or 3"),
        (4, 2, PATH4, 4, IndexError, "Allowed neighborhood sizes (s) are 1, 2 or 3"),
        (5, 2, [[1], [0, 9]], -1, IndexError, "Allowed neighborhood sizes (s) are 1, 2 or 3"),
        (5, 2, PATH4, 1, ValueError, "make_attacks_Ns: n = 5 exceeds the number of vertices (4 adjacency lists)"),
        (2, 2, [[1], [0, 9]], 2, IndexError, "adjacency list of vertex 1 holds 9, which is not a vertex (n = 2)"),
        (2, 2, [[-1], [0]], 1, IndexError, "adjacency list of vertex 0 holds -1, which is not a vertex (n = 2)"),
        (4, -1, PATH4, 1, ValueError, "cannot create std::vector larger than max_size()"),
    ],
)
def test_make_attacks_errors_come_before_any_output(capsys, n, k, neighbors, s, error, message):
    with pytest.raises(error) as info:
        quorvel.make_attacks_Ns(n, k, neighbors, s)
    assert str(info.value) == message
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("seed", range(8))
def test_make_attacks_are_the_distinct_local_attacks(capsys, seed):
    rng = random.Random(seed)
    size = rng.randint(3, 16)
    neighbors = [[] for _ in range(size)]
    for _ in range(rng.randint(0, 2 * size)):
        a, b = rng.randrange(size), rng.randrange(size)
        if a != b and b not in neighbors[a]:
            neighbors[a].append(b)
            if rng.random() < 0.8:  # mostly symmetric
                neighbors[b].append(a)
    k, s = rng.randint(1, 4), rng.randint(1, 3)
    got = quorvel.make_attacks_Ns(size, k, neighbors, s)
    assert all(len(a) == k and a == sorted(set(a)) for a in got)
    assert len(set(map(tuple, got))) == len(got)
    possible = quorvel.calc_num_combinations(size, k)
    reference = reference_attack_set(size, k, neighbors, s)
    # The early stop only ever skips vertices once everything is found.
    assert set(map(tuple, got)) == reference
    assert capsys.readouterr().out == summary(len(got), s, possible)


def pinned_graph():
    """A 6x6 grid with three chords, a 2-vertex and a 1-vertex component."""
    neighbors = [[] for _ in range(39)]

    def edge(a, b):
        neighbors[a].append(b)
        neighbors[b].append(a)

    for r in range(6):
        for c in range(6):
            v = 6 * r + c
            if c < 5:
                edge(v, v + 1)
            if r < 5:
                edge(v, v + 6)
    edge(0, 35)
    edge(7, 22)
    edge(36, 37)
    return neighbors


PINNED_CASES = [(2, 3), (3, 1), (4, 1)]


def test_make_attacks_order_is_pinned(capsys):
    pinned = json.loads(PINNED.read_text())
    neighbors = pinned_graph()
    assert pinned["neighbors"] == neighbors
    for case in pinned["cases"]:
        k, s = case["k"], case["s"]
        got = quorvel.make_attacks_Ns(len(neighbors), k, neighbors, s)
        assert got == case["attacks"], (k, s)
        assert capsys.readouterr().out == case["line"]
    assert [(c["k"], c["s"]) for c in pinned["cases"]] == PINNED_CASES


if __name__ == "__main__":
    # Regenerates the pinned fixture; only on purpose, after checking that
    # a change of order is intended.
    import contextlib
    import io

    graph = pinned_graph()
    cases = []
    for k, s in PINNED_CASES:
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            attacks = quorvel.make_attacks_Ns(len(graph), k, graph, s)
        cases.append({"k": k, "s": s, "line": out.getvalue(), "attacks": attacks})
    PINNED.write_text(json.dumps({"neighbors": graph, "cases": cases}, separators=(",", ":")) + "\n")


def test_attacks_larger_than_the_graph_allocate_nothing(capfd):
    # A k far beyond the number of vertices has no attack; nothing may be
    # sized by k (about 2^31 entries here).
    assert quorvel.make_attacks_Ns(3, 2**31 - 1, [[1], [0, 2], [1]], 2) == []
    assert capfd.readouterr().out.startswith("There are 0 attacks for neighborhood 2 out of possible ")
