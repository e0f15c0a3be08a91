import random
from collections import deque

import pytest

import quorvel


@pytest.mark.parametrize(
    "neighbors, expected",
    [
        ([], []),
        ([[]], [[0]]),
        ([[1], [0], []], [[0, 1], [2]]),
        ([[2], [2], [0, 1]], [[0, 2, 1]]),  # 1 is reached through 2, after it
        ([[3], [2], [1], [0]], [[0, 3], [1, 2]]),
        ([[1, 1], [0, 0]], [[0, 1]]),  # a repeated neighbour is queued once
        ([[], [0]], [[0], [1]]),  # directed: 0 reaches nothing, 1 does not take 0 again
        ([[0]], [[0]]),  # self loop
        ([[4, 1], [0, 2], [1, 3], [2, 4], [3, 0]], [[0, 4, 1, 3, 2]]),  # neighbours in list order
    ],
)
def test_components(neighbors, expected):
    assert quorvel.find_connected_components(neighbors) == expected


def reference_components(neighbors):
    seen = [False] * len(neighbors)
    result = []
    for v in range(len(neighbors)):
        if seen[v]:
            continue
        seen[v] = True
        queue, order = deque([v]), []
        while queue:
            x = queue.popleft()
            order.append(x)
            for u in neighbors[x]:
                if not seen[u]:
                    seen[u] = True
                    queue.append(u)
        result.append(order)
    return result


@pytest.mark.parametrize("seed", range(6))
def test_components_partition_in_search_order(seed):
    rng = random.Random(seed)
    n = rng.randint(1, 60)
    neighbors = [[rng.randrange(n) for _ in range(rng.choice([0, 0, 1, 2, 3]))] for _ in range(n)]
    got = quorvel.find_connected_components(neighbors)
    assert got == reference_components(neighbors)
    assert sorted(v for comp in got for v in comp) == list(range(n))
    assert [comp[0] for comp in got] == sorted(comp[0] for comp in got)


@pytest.mark.parametrize(
    "neighbors, message",
    [
        ([[1], [2]], "adjacency list of vertex 1 holds 2, which is not a vertex (n = 2)"),
        ([[-1]], "adjacency list of vertex 0 holds -1, which is not a vertex (n = 1)"),
        # found by the search even when its vertex is reached late
        ([[2], [], [0, 7]], "adjacency list of vertex 2 holds 7, which is not a vertex (n = 3)"),
    ],
)
def test_components_reject_entries_that_are_not_vertices(neighbors, message):
    with pytest.raises(IndexError) as info:
        quorvel.find_connected_components(neighbors)
    assert str(info.value) == message
