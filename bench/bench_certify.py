"""Time of certify, repair and tighten on large graphs, and the exact certificate
against checking every attack on small ones.

Default table: the 1000x1000 grid and the random geometric graph of 100,000
vertices (networkx's random_geometric_graph(100000, 0.006, seed=1), built here
without networkx), for k = 1, 2, 3 (graphs generated here, not stored).  Each
row times, with the package's own functions and their defaults:

* ``repair`` of the all-zero labelling (every vertex undefended to begin with);
* ``tighten`` of a greedy cover (label k + 1 on a vertex that covers the most
  uncovered vertices, until every vertex is covered: certified, and made here
  in Python so that every build gets the same input);
* ``certify`` of that greedy cover and of the tightened labelling.

Each call runs in a child process with a time cap (--cap seconds); a call cut
off prints "> cap".  The times include converting the lists to the native
form.  The weights are printed beside, so that builds can be compared.

With --small, the older comparison instead: two graphs of 200 vertices built
from fixed seeds (a random geometric graph and a sparse random graph).  For
k = 2 and 3 the script prints:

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

Usage: python bench/bench_certify.py [--cap SECONDS] [--only NAME ...] [--small [--sample-step N]]
"""

import argparse
import itertools
import math
import multiprocessing
import random
import time

import quorvel
from quorvel_tools.certificate import certify, repair, tighten

from _graphs import random_geometric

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


def small_comparison(args):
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


def grid(rows, cols):
    """The rows x cols grid, vertex r * cols + c."""
    neighbors = []
    for r in range(rows):
        for c in range(cols):
            v = r * cols + c
            row = []
            if r > 0:
                row.append(v - cols)
            if c > 0:
                row.append(v - 1)
            if c + 1 < cols:
                row.append(v + 1)
            if r + 1 < rows:
                row.append(v + cols)
            neighbors.append(row)
    return neighbors


def greedy_cover(neighbors, k):
    """Label k + 1 on a vertex covering the most uncovered vertices (itself and
    its neighbours) until all are covered; every unlabelled vertex then has a
    neighbour that can send k units, so the labelling is certified."""
    n = len(neighbors)
    gain = [len(set(lst) | {v}) for v, lst in enumerate(neighbors)]
    buckets = {}
    for v in range(n - 1, -1, -1):
        buckets.setdefault(gain[v], []).append(v)
    covered = [False] * n
    labels = [0] * n
    top = max(gain, default=0)
    while top > 0:
        bucket = buckets.get(top)
        if not bucket:
            top -= 1
            continue
        u = bucket.pop()
        if gain[u] != top or labels[u]:
            continue
        labels[u] = k + 1
        for v in set(neighbors[u]) | {u}:
            if covered[v]:
                continue
            covered[v] = True
            for w in set(neighbors[v]) | {v}:
                gain[w] -= 1
                if gain[w] > 0:
                    buckets.setdefault(gain[w], []).append(w)
    return labels


def _child(connection, function, args):
    start = time.perf_counter()
    result = function(*args)
    elapsed = time.perf_counter() - start
    summary = result.defended if hasattr(result, "defended") else result
    connection.send((elapsed, summary))
    connection.close()


def capped(cap, function, *args):
    """(seconds, result) of function(*args) in a forked child, or (None, None)
    when it runs past `cap` seconds."""
    context = multiprocessing.get_context("fork")
    parent, child = context.Pipe(duplex=False)
    process = context.Process(target=_child, args=(child, function, args))
    process.start()
    child.close()
    ready = parent.poll(cap)
    result = parent.recv() if ready else (None, None)
    if not ready:
        process.terminate()
    process.join()
    return result


def large_table(args):
    def seconds(t):
        return "> %gs" % args.cap if t is None else "%.2fs" % t

    header = (
        "graph",
        "k",
        "certify greedy",
        "repair zero",
        "weight",
        "tighten greedy",
        "weight (greedy)",
        "certify tightened",
    )
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for name, make in (
        ("grid1000x1000", lambda: grid(1000, 1000)),
        ("geometric100000", lambda: random_geometric(100000, 0.006, 1)),
    ):
        if args.only and name not in args.only:
            continue
        neighbors = make()
        for k in (1, 2, 3):
            cover = greedy_cover(neighbors, k)
            t_cert, defended = capped(args.cap, certify, neighbors, cover, k)
            assert defended in (True, None)
            t_rep, repaired = capped(args.cap, repair, neighbors, [0] * len(neighbors), k)
            t_tig, tightened = capped(args.cap, tighten, neighbors, cover, k)
            t_final = None
            if tightened is not None:
                t_final, ok = capped(args.cap, certify, neighbors, tightened, k)
                assert ok in (True, None)
            row = (
                name,
                str(k),
                seconds(t_cert),
                seconds(t_rep),
                "-" if repaired is None else str(sum(repaired)),
                seconds(t_tig),
                "-" if tightened is None else "%d (%d)" % (sum(tightened), sum(cover)),
                "-" if tightened is None else seconds(t_final),
            )
            print("| " + " | ".join(row) + " |", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cap", type=float, default=120, help="seconds after which one call is cut off")
    parser.add_argument("--only", nargs="*", help="graphs of the large table to run (by name)")
    parser.add_argument("--small", action="store_true", help="the 200-vertex comparison instead")
    parser.add_argument("--sample-step", type=int, default=20, help="check every N-th attack one by one for k = 3")
    parser.add_argument("--vns-seconds", type=int, default=2, help="time limit of the vns run (0 skips it)")
    args = parser.parse_args()
    if args.small:
        small_comparison(args)
    else:
        large_table(args)


if __name__ == "__main__":
    main()
