"""A slow, plain-Python model of the search heuristics and their draws.

The tests run it in a fresh process next to the module: both start from a
generator seeded with 123, the model on its own copy (helpers.MT19937), so
every call of the module can be compared with the model's answer draw for
draw.  Defence checks are delegated to the module with a cutoff that keeps
them in exact mode, where they draw nothing; everything else (shaking, the
pair shuffle, the move order, the re-check lists, the driver's decisions)
is modelled here.
"""

from helpers import MASK32

EXACT = 0xFFFFFFFF  # cutoff above every alternatives count of the tests


def sample(g, W, m):
    """Positions chosen by selection sampling of m out of W."""
    chosen = []
    m = min(m, W)
    R, p = W, 0
    if W >= 1 and m >= 1 and W <= MASK32 // W:
        while m > 0 and R >= 2:
            a, b = divmod(g.offset(R * (R - 1) - 1), R - 1)
            if a < m:
                chosen.append(p)
                m -= 1
            p += 1
            if m == 0:
                break
            if b < m:
                chosen.append(p)
                m -= 1
            p += 1
            R -= 2
    while m > 0:
        R -= 1
        if g.offset(R) < m:
            chosen.append(p)
            m -= 1
        p += 1
    return chosen


def shuffle(g, xs):
    P = len(xs)
    if P < 2:
        return
    if MASK32 // P >= P:
        i = 1
        if P % 2 == 0:
            d = g.offset(1)
            xs[1], xs[d] = xs[d], xs[1]
            i = 2
        while i < P:
            q, r = divmod(g.offset((i + 1) * (i + 2) - 1), i + 2)
            xs[i], xs[q] = xs[q], xs[i]
            xs[i + 1], xs[r] = xs[r], xs[i + 1]
            i += 2
    else:
        for i in range(1, P):
            r = g.offset(i)
            xs[i], xs[r] = xs[r], xs[i]


def unit_float(g):
    import struct

    x = struct.unpack("f", struct.pack("f", float(g())))[0]
    r = struct.unpack("f", struct.pack("f", x * 2.0**-32))[0]
    return 0.99999994 if r >= 1.0 else r


def shaking(g, solution, k):
    n = len(solution)
    result = list(solution)
    units = [v for v, x in enumerate(solution) for _ in range(max(x, 0))]
    if units and k >= 1:
        for p in sample(g, len(units), k):
            result[units[p]] -= 1
    for _ in range(k):
        result[g.uniform(0, n - 1)] += 1
    while True:
        v = g.uniform(0, n - 1)
        if result[v] != 0:
            result[v] -= 1
            return result


def local_search(g, q, solution, neighbors, attacks, tries, cutoff=EXACT):
    labels = list(solution)
    verify = q.solution_quasi_infeasibility_roulette

    def count(indices):
        return verify(labels, neighbors, [attacks[i] for i in indices], tries, cutoff)[0]

    best = count(range(len(attacks)))
    n = len(labels)
    while best > 0:
        _, coverage, infeasible = verify(labels, neighbors, attacks, tries, cutoff, True)
        if n < 2:
            break
        pairs = [(a, b) for a in range(1, n) for b in range(a)]
        shuffle(g, pairs)
        accepted = False
        for a, b in pairs:
            w, v = labels[a], labels[b]
            s = w + v
            for x in range(s + 1):
                if x == w:
                    continue
                labels[a], labels[b] = x, s - x
                lost = coverage[a if x < w else b]
                recheck = [i for i in range(len(attacks)) if i in infeasible or i in lost]
                t = count(recheck)
                if t < best:
                    best, accepted = t, True
                    break
            if accepted:
                break
            labels[a], labels[b] = w, v
        if not accepted:
            break
    return labels, (best, sum(labels))


def vns(
    g,
    q,
    neighbors,
    take_all,
    intense_max,
    light_max,
    num_attacks,
    iter_limit,
    k_min,
    k_max,
    move_prob,
    tries,
    cutoff=EXACT,
):
    """The driver with an iteration limit only (the time limit never ends it)."""
    n = len(neighbors)
    lines = []
    if take_all >= q.calc_num_combinations(n, num_attacks):
        intense = q.generate_combinations_new(list(range(n)), num_attacks)
        light = intense
    else:
        intense = q.make_attacks_Ns(n, num_attacks, neighbors, 3)
        light = q.make_attacks_Ns(n, num_attacks, neighbors, 1) if take_all < len(intense) else intense
    full = intense
    if len(intense) > intense_max:
        intense = [full[p] for p in sample(g, len(full), intense_max)]
    if len(light) > light_max:
        light = [light[p] for p in sample(g, len(light), light_max)]

    def intense_count(labels):
        return q.solution_quasi_infeasibility_roulette(labels, neighbors, intense, tries, cutoff)[0]

    current, weight = q.greedy_uncovered(neighbors, num_attacks)
    count = intense_count(current)
    lines.append("Initial solution fitness: %d %d" % (count, weight))
    counter = 0
    while counter < iter_limit:
        if k_min > k_max:
            continue
        counter += 1
        if k_min > weight:
            continue
        k = k_min
        while counter <= iter_limit:
            if k == 0 and not any(current):
                break
            shaken = shaking(g, current, k)
            cand, (nc, nw) = local_search(g, q, shaken, neighbors, light, tries, cutoff)
            lines.append("s iter: %d k: %d fit: %d %d new_fit: %d %d" % (counter, k, count, weight, nc, nw))
            improvement = nc < count or (nc == count and nw < weight)
            go = improvement or (nc == count and nw == weight and move_prob > unit_float(g))
            if go:
                c = intense_count(cand)
                lines.append("after test: %d" % c)
                if c == 0:
                    current, count, weight = cand, nc, nw
                    break
            k += 1
            if k > k_max:
                break
            counter += 1
            if k > weight:
                break
    return current, (count, weight), counter, lines
