"""Speed of the search on generated graphs.

For each graph size, runs `vns` once with a fixed iteration limit and prints
its wall time and steps per second.  The module does not report how many
defence checks a run makes, so the check rate is measured separately: the
greedy labelling and a few shaken labellings are scored against an attack
list of the intense set's size with `solution_quasi_infeasibility_roulette`,
timed, and divided into the number of attacks checked.

Run from the repository root: python bench/bench_vns.py
"""

import random
import time

import quorvel

SIZES = (50, 100, 200)
NUM_ATTACKS = 2
TAKE_ALL = 10**6  # every pair of vertices is an attack
INTENSE_MAX = 4000
LIGHT_MAX = 400
ITER_LIMIT = 1000
TIME_LIMIT = 3600
K_MIN, K_MAX = 1, 5
MOVE_PROB = 0.5
TRIES = 50
CUTOFF = 100


def random_graph(n, seed, mean_degree=5):
    """A ring (connected) with random chords, symmetric adjacency lists."""
    r = random.Random(seed)
    adj = [set() for _ in range(n)]
    for v in range(n):
        adj[v].add((v + 1) % n)
        adj[(v + 1) % n].add(v)
    p = (mean_degree - 2) / (n - 1)
    for a in range(n):
        for b in range(a + 2, n):
            if r.random() < p:
                adj[a].add(b)
                adj[b].add(a)
    return [sorted(s) for s in adj]


def check_rate(neighbors, seed):
    """Defence checks per second of the verification, on labellings the search visits."""
    r = random.Random(seed)
    n = len(neighbors)
    attacks = quorvel.generate_combinations_new(list(range(n)), NUM_ATTACKS)
    if len(attacks) > INTENSE_MAX:
        attacks = sorted(r.sample(attacks, INTENSE_MAX))
    labels, _ = quorvel.greedy_uncovered(neighbors, NUM_ATTACKS)
    samples = [labels] + [quorvel.shaking(labels, k) for k in (1, 2, 3, 1, 2)]
    start = time.perf_counter()
    checked = 0
    for s in samples:
        quorvel.solution_quasi_infeasibility_roulette(s, neighbors, attacks, TRIES, CUTOFF)
        checked += len(attacks)
    return checked / (time.perf_counter() - start)


def main():
    print(
        "vns: num_attacks=%d intense<=%d lightweight<=%d iter_limit=%d k=%d..%d tries=%d cutoff=%d"
        % (NUM_ATTACKS, INTENSE_MAX, LIGHT_MAX, ITER_LIMIT, K_MIN, K_MAX, TRIES, CUTOFF)
    )
    print("%5s %6s %9s %9s %8s %11s %14s" % ("n", "edges", "wall s", "steps/s", "weight", "greedy wt", "checks/s"))
    for i, n in enumerate(SIZES):
        neighbors = random_graph(n, seed=1000 + i)
        edges = sum(map(len, neighbors)) // 2
        greedy_weight = quorvel.greedy_uncovered(neighbors, NUM_ATTACKS)[1]
        start = time.perf_counter()
        labels, (count, weight), counter, _, _ = quorvel.vns(
            neighbors,
            TAKE_ALL,
            INTENSE_MAX,
            LIGHT_MAX,
            NUM_ATTACKS,
            TIME_LIMIT,
            ITER_LIMIT,
            K_MIN,
            K_MAX,
            MOVE_PROB,
            TRIES,
            CUTOFF,
        )
        wall = time.perf_counter() - start
        rate = check_rate(neighbors, seed=2000 + i)
        print("%5d %6d %9.3f %9.1f %8d %11d %14.0f" % (n, edges, wall, counter / wall, weight, greedy_weight, rate))


if __name__ == "__main__":
    main()
