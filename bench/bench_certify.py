"""Exact certificate versus checking every attack, and the cost of repair/tighten.

Two graphs of 200 vertices built from fixed seeds (a random geometric graph
and a sparse random graph).  For k = 2 and 3 the script prints:

* the weight of the greedy start labelling (``quorvel.initialize``), the
  units ``repair`` adds to it and ``tighten`` then removes, with their times;
* the same from the all-zero labelling and from a short ``quorvel.vns`` run
  (its sampled attack sets can let an undefended attack through);
* the time of ``certify`` on the certified labelling against checking all
  C(200, k) attacks in exact mode, once attack by attack through
  ``quorvel.is_attack_defended`` and once as attack lists scored by
  ``quorvel.solution_quasi_infeasibility_roulette``.  For k = 3 the
  attack-by-attack loop runs on an evenly spaced sample and is extrapolated
  (marked "est.").

Usage: python bench/bench_certify.py [--sample-step N]
"""

import argparse
import itertools
import math
import random
import time

import quorvel
from quorvel_tools.certificate import certify, repair, tighten

EXACT_CUTOFF = 10**9
N = 200


def geometric_graph(n, degree, seed):
    rng = random.Random(seed)
    points = [(rng.random(), rng.random()) for _ in range(n)]
    radius = math.sqrt(degree / (n * math.pi))
    neighbors = [[] for _ in range(n)]
    for a, b in itertools.combinations(range(n), 2):
        if math.dist(points[a], points[b]) <= radius:
            neighbors[a].append(b)
            neighbors[b].append(a)
    return neighbors


def sparse_random_graph(n, degree, seed):
    rng = random.Random(seed)
    p = degree / (n - 1)
    neighbors = [[] for _ in range(n)]
    for a, b in itertools.combinations(range(n), 2):
        if rng.random() < p:
            neighbors[a].append(b)
            neighbors[b].append(a)
    return neighbors


def timed(function, *args):
    start = time.perf_counter()
    result = function(*args)
    return result, time.perf_counter() - start


def repair_and_tighten(neighbors, labels, k):
    repaired, t_repair = timed(repair, neighbors, labels, k)
    tightened, t_tighten = timed(tighten, neighbors, repaired, k)
    return repaired, tightened, t_repair, t_tighten


def per_attack_loop(neighbors, labels, k, step):
    """Seconds to check all attacks one call at a time (estimated when step > 1)."""
    checked = undefended = 0
    start = time.perf_counter()
    for index, attack in enumerate(itertools.combinations(range(len(neighbors)), k)):
        if index % step:
            continue
        checked += 1
        if not quorvel.is_attack_defended(labels, neighbors, list(attack), 1, EXACT_CUTOFF)[0]:
            undefended += 1
    elapsed = time.perf_counter() - start
    total = math.comb(len(neighbors), k)
    return elapsed * total / checked, undefended, checked


def list_scoring(neighbors, labels, k, chunk=100_000):
    """Seconds to score all attacks as lists, in chunks to bound memory."""
    undefended = 0
    start = time.perf_counter()
    combos = itertools.combinations(range(len(neighbors)), k)
    while True:
        attacks = [list(a) for a in itertools.islice(combos, chunk)]
        if not attacks:
            break
        count, _, _ = quorvel.solution_quasi_infeasibility_roulette(labels, neighbors, attacks, 1, EXACT_CUTOFF, False)
        undefended += count
    return time.perf_counter() - start, undefended


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sample-step", type=int, default=20, help="check every N-th attack one by one for k = 3")
    parser.add_argument("--vns-seconds", type=int, default=2, help="time limit of the vns run (0 skips it)")
    args = parser.parse_args()

    graphs = {
        "geometric-200": geometric_graph(N, 8, seed=11),
        "sparse-200": sparse_random_graph(N, 4, seed=12),
    }
    for name, neighbors in graphs.items():
        edges = sum(len(lst) for lst in neighbors) // 2
        print(f"== {name}: {N} vertices, {edges} edges")
        for k in (2, 3):
            greedy, _ = quorvel.initialize(neighbors, k)
            g_cert, t_g = timed(certify, neighbors, greedy, k)
            r, t_, t_rep, t_tig = repair_and_tighten(neighbors, greedy, k)
            print(
                f"k={k} greedy start: weight {sum(greedy)}, certified {g_cert.defended} "
                f"({t_g * 1e3:.2f} ms, {g_cert.sets_examined} sets); "
                f"repair +{sum(r) - sum(greedy)} units ({t_rep * 1e3:.1f} ms), "
                f"tighten -{sum(r) - sum(t_)} units ({t_tig * 1e3:.1f} ms) -> weight {sum(t_)}"
            )
            z = [0] * N
            zr, zt, z_rep, z_tig = repair_and_tighten(neighbors, z, k)
            print(
                f"k={k} all-zero start: repair +{sum(zr)} units ({z_rep * 1e3:.1f} ms), "
                f"tighten -{sum(zr) - sum(zt)} units ({z_tig * 1e3:.1f} ms) -> weight {sum(zt)}"
            )

            if args.vns_seconds > 0:
                start = time.perf_counter()
                raw, fitness, *_ = quorvel.vns(
                    neighbors, 10_000, 2_000, 500, k, args.vns_seconds, 1_000_000, 1, 5, 0.5, 20, 1_000
                )
                t_vns = time.perf_counter() - start
                v_cert = certify(neighbors, raw, k)
                vr, vt, v_rep, v_tig = repair_and_tighten(neighbors, raw, k)
                print(
                    f"k={k} vns start: weight {sum(raw)} fitness {fitness} ({t_vns:.1f} s), "
                    f"certified {v_cert.defended}; repair +{sum(vr) - sum(raw)} units ({v_rep * 1e3:.1f} ms), "
                    f"tighten -{sum(vr) - sum(vt)} units ({v_tig * 1e3:.1f} ms) -> weight {sum(vt)}"
                )

            labels = t_
            cert, t_cert = timed(certify, neighbors, labels, k)
            step = 1 if k == 2 else args.sample_step
            t_loop, loop_bad, checked = per_attack_loop(neighbors, labels, k, step)
            t_list, list_bad = list_scoring(neighbors, labels, k)
            est = "" if step == 1 else f" est. from {checked} attacks"
            print(
                f"k={k} certified labelling (weight {sum(labels)}), {math.comb(N, k)} attacks:\n"
                f"    certify                {t_cert * 1e3:10.3f} ms  defended={cert.defended}, "
                f"{cert.sets_examined} sets examined\n"
                f"    is_attack_defended     {t_loop * 1e3:10.1f} ms{est}, undefended {loop_bad}\n"
                f"    list scoring (native)  {t_list * 1e3:10.1f} ms  undefended {list_bad}\n"
                f"    speed-up over list scoring: {t_list / t_cert:.0f}x"
            )


if __name__ == "__main__":
    main()
