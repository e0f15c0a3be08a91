"""Brute-force answers for small graphs, independent of the package's own checks.

Defence is decided here the slow, obvious way: every attack of k vertices,
every choice of one defender per unguarded attacked vertex.  Use it only on
graphs of a handful of vertices.
"""
from itertools import combinations


def defends_attack(neighbors, labels, attack):
    """Whether each attacked vertex with label <= 0 can get one unit from its own list,
    no vertex u sending more than labels[u] - 1 units."""
    unguarded = [v for v in attack if labels[v] <= 0]
    spare = [max(label - 1, 0) for label in labels]

    def assign(i):
        if i == len(unguarded):
            return True
        for u in set(neighbors[unguarded[i]]):
            if spare[u] > 0:
                spare[u] -= 1
                found = assign(i + 1)
                spare[u] += 1
                if found:
                    return True
        return False

    return assign(0)


def defends_all(neighbors, labels, k):
    """Whether ``labels`` defends every attack of k distinct vertices."""
    n = len(neighbors)
    if k <= 0 or k > n:
        return True
    return all(defends_attack(neighbors, labels, attack) for attack in combinations(range(n), k))


def labellings_of_weight(n, weight, top):
    """Every labelling of n vertices with labels in 0..top summing to ``weight``."""
    if n == 0:
        if weight == 0:
            yield []
        return
    for first in range(min(weight, top), -1, -1):
        for rest in labellings_of_weight(n - 1, weight - first, top):
            yield [first] + rest


def brute_force_optimum(neighbors, k):
    """(weight, labelling) of a lightest labelling with labels <= k + 1 that defends
    every attack of k vertices."""
    n = len(neighbors)
    for weight in range(n * (k + 1) + 1):
        for labels in labellings_of_weight(n, weight, k + 1):
            if defends_all(neighbors, labels, k):
                return weight, labels
    raise AssertionError("all labels k + 1 defend every attack")
