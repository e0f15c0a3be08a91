"""Randomized tests over every function of quorvel (and the companion's
certify, repair and tighten) with inputs drawn from valid and invalid ranges.

Whatever the input, a call returns or raises one of the documented
exceptions with a message, never crashes or hangs, and leaves the Python
objects it was given as they were.  For valid inputs a few properties pin
what the results mean.

Sizes and limits stay small so that no call can legitimately run for long.
Huge values go only where they are cheap: a huge `tries`, shaking `k` or
binomial `k`, or a huge label in shaking or the swap search, asks for a loop
of that many steps by definition, which is slow, not hung.  The example
counts come from the Hypothesis profile (tests/conftest.py).

The generator is shared by the whole process; nothing here depends on the
draws it makes.
"""

import copy
import itertools
import os

import pytest
from hypothesis import assume, event, given, note
from hypothesis import strategies as st

import quorvel
from quorvel_tools import certify, repair, tighten

from helpers import defends_attack

DOCUMENTED = (TypeError, ValueError, IndexError, OverflowError, MemoryError, OSError)

I32_MIN, I32_MAX = -(2**31), 2**31 - 1
U32_MAX = 2**32 - 1
U64_MAX = 2**64 - 1

# The thread method ends the whole process when a test overruns, also while
# it is stuck inside native code, where a signal would never be handled.
hang_guard = pytest.mark.timeout(900 if os.environ.get("QUORVEL_SANITIZE") else 300, method="thread")


class Index:
    """An int-like object that converts through the number protocol."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value

    def __repr__(self):
        return "Index(%d)" % self.value


class BadIndex:
    """Claims to be a number but fails to convert."""

    def __index__(self):
        raise ZeroDivisionError("not a number after all")

    def __repr__(self):
        return "BadIndex()"


def plain(x):
    """The int behind x, or None when x is not an integer."""
    if isinstance(x, bool):
        return int(x)
    if isinstance(x, int):
        return x
    if isinstance(x, Index):
        return x.value
    return None


def call(fn, *args, **kwargs):
    """Calls fn; returns its result or the documented exception it raised.

    Any other exception propagates and fails the test; so does an exception
    without a message, and any change to the arguments.
    """
    snapshot = copy.deepcopy((args, kwargs))
    try:
        result = fn(*args, **kwargs)
    except DOCUMENTED as exc:
        assert str(exc), "%s without a message" % type(exc).__name__
        result = exc
    event(type(result).__name__)  # --hypothesis-show-statistics: how many calls got through
    # repr compares contents and container types, NaN included.
    assert repr((args, kwargs)) == repr(snapshot), "the call changed its arguments"
    return result


def failed(result):
    return isinstance(result, BaseException)


# ---- strategies ---------------------------------------------------------------


def weighted(*choices):
    """One of the strategies, each drawn with its weight; shrinks towards the first."""
    total = sum(weight for weight, _ in choices)

    @st.composite
    def pick(draw):
        r = draw(st.integers(0, total - 1))
        for weight, strategy in choices:
            if r < weight:
                return draw(strategy)
            r -= weight

    return pick()


# Values no parameter accepts: wrong types, and integers outside every range.
JUNK = st.sampled_from(
    [
        None,
        1.5,
        float("nan"),
        "1",
        b"1",
        [1.5],
        ["0"],
        [None],
        {0: 1},
        {1, 2},
        [[1.5]],
        [["1"]],
        BadIndex(),
        [BadIndex()],
        2**64,
        -(2**64) - 1,
        2**70,
    ]
)


@st.composite
def spoil(draw, args):
    """The arguments as drawn or, in one example of four, with one of them
    replaced by a value that does not convert."""
    args = list(args)
    if args and draw(st.integers(0, 3)) == 0:
        args[draw(st.integers(0, len(args) - 1))] = draw(JUNK)
    return args


def integers(lo, hi, cap=None, small=(-3, 12)):
    """Values for an integer parameter whose native range is lo..hi: small
    values, the edges of the range (up to `cap`, beyond which a valid value
    makes a legitimately long run), values just outside it, int-like objects."""
    top = hi if cap is None else cap
    inside = st.integers(max(lo, small[0]), min(top, small[1]))
    edges = [v for v in (lo, lo + 1, top - 1, top, -1, 0, 1, 2) if lo <= v <= top]
    return weighted(
        (24, inside),
        (8, st.sampled_from(edges)),
        (1, st.sampled_from([lo - 1, hi + 1])),
        (2, inside.map(Index)),
        (2, st.booleans()),
    )


def i32(cap=None, small=(-3, 12)):
    return integers(I32_MIN, I32_MAX, cap, small)


u32 = integers(0, U32_MAX)
u64 = integers(0, U64_MAX)


def vertex(n):
    """A vertex index, mostly valid, sometimes off the graph or extreme."""
    return weighted(
        (30, st.integers(0, max(n - 1, 0))),
        (4, st.integers(-2, n + 2)),
        (2, st.sampled_from([I32_MIN, I32_MAX])),
        (1, st.sampled_from([2**31, -(2**31) - 1])),
    )


LABEL = weighted(
    (30, st.integers(-2, 5)),
    (4, st.sampled_from([I32_MIN, I32_MIN + 1, I32_MAX - 1, I32_MAX, 2**30])),
    (1, st.sampled_from([2**31, -(2**31) - 1])),
)


def seq(items):
    """A list of items, sometimes as a tuple."""
    return st.tuples(items, st.integers(0, 5)).map(lambda t: tuple(t[0]) if t[1] == 0 else t[0])


@st.composite
def graphs(draw, max_n=6):
    """Adjacency lists: undirected, directed (asymmetric, repeated entries,
    self-loops) or with entries off the graph."""
    n = draw(st.integers(0, max_n))
    kind = draw(weighted((2, st.just("undirected")), (2, st.just("directed")), (1, st.just("wild"))))
    if kind == "undirected" and n:
        pairs = draw(st.lists(st.tuples(st.integers(0, n - 1), st.integers(0, n - 1)), max_size=2 * n))
        sets = [set() for _ in range(n)]
        for a, b in pairs:
            if a != b:
                sets[a].add(b)
                sets[b].add(a)
        adjacency = [sorted(s) for s in sets]
    elif kind == "directed" and n:
        adjacency = draw(st.lists(st.lists(st.integers(0, n - 1), max_size=4), min_size=n, max_size=n))
    else:
        adjacency = draw(st.lists(st.lists(vertex(n), max_size=4), min_size=n, max_size=n))
    if draw(st.integers(0, 5)) == 0:
        return tuple(tuple(row) for row in adjacency)
    return adjacency


@st.composite
def labellings(draw, n):
    """One label per vertex, or now and then a length that disagrees."""
    length = n if draw(st.integers(0, 5)) else draw(st.integers(0, n + 2))
    return draw(seq(st.lists(LABEL, min_size=length, max_size=length)))


def attacks(n):
    return seq(st.lists(vertex(n), max_size=n + 1))


def attack_lists(n):
    return seq(st.lists(attacks(n), max_size=5))


def labels_of(labels):
    """The int values of a drawn labelling (unconvertible entries skipped)."""
    return [plain(x) for x in labels if plain(x) is not None] if isinstance(labels, (list, tuple)) else []


# ---- every function, any input -----------------------------------------------

# Rows of a matrix file: tokens that read as 1, as something else, or fail.
TOKENS = [
    "0",
    "1",
    "2",
    "-1",
    " 1",
    "1\r",
    "+1",
    "01",
    "1.5",
    "1x",
    "0x1",
    "",
    " ",
    "\r",
    "x",
    "-",
    "99999999999",
    "2147483648",
    "\x00",
]


@st.composite
def file_contents(draw):
    if draw(st.booleans()):
        return draw(st.binary(max_size=64))
    rows = draw(st.lists(st.lists(st.sampled_from(TOKENS), max_size=6), max_size=6))
    text = "\n".join(",".join(row) for row in rows)
    if draw(st.booleans()):
        text += "\n"
    return text.encode()


@pytest.fixture(scope="module")
def workdir(tmp_path_factory):
    return tmp_path_factory.mktemp("robustness")


@hang_guard
@given(
    content=file_contents(), how=st.sampled_from(["str", "bytes", "bytearray", "missing", "directory", "nul", "junk"])
)
def test_read_instance(workdir, content, how):
    path = workdir / "instance.csv"
    path.write_bytes(content)
    arg = {
        "str": str(path),
        "bytes": os.fsencode(path),
        "bytearray": bytearray(os.fsencode(path)),
        "missing": str(workdir / "missing.csv"),
        "directory": str(workdir),
        "nul": str(path) + "\x00.csv",
        "junk": 17,
    }[how]
    result = call(quorvel.read_instance, arg)
    if how in ("missing", "directory"):
        assert isinstance(result, OSError)
    elif how in ("nul", "junk"):
        assert isinstance(result, (TypeError, ValueError))
    elif not failed(result):
        n = len(result)
        for r, row in enumerate(result):
            assert row == sorted(set(row)) and r not in row
            assert all(0 <= c < n for c in row)


@hang_guard
@given(data=st.data())
def test_find_connected_components(data):
    (g,) = data.draw(spoil([data.draw(graphs())]))
    result = call(quorvel.find_connected_components, g)
    if not failed(result):
        assert sorted(v for component in result for v in component) == list(range(len(g)))


def wrapped_binomial(n, k):
    r = 1
    for i in range(1, k + 1):
        factor = (n - i + 1 + 2**31) % 2**32 - 2**31
        r = (r * (factor % 2**64)) % 2**64 // i
    return r


@hang_guard
@given(data=st.data())
def test_calc_num_combinations(data):
    n, k = data.draw(spoil([data.draw(i32()), data.draw(i32())]))
    nv, kv = plain(n), plain(k)
    # The count takes k steps unless it reaches 0 (at i = n + 1 for 0 <= n < k).
    if nv is not None and kv is not None:
        assume(kv <= 10**5 or 0 <= nv < 10**5)
    result = call(quorvel.calc_num_combinations, n, k)
    if nv is not None and kv is not None and I32_MIN <= nv <= I32_MAX and I32_MIN <= kv <= I32_MAX:
        assert result == wrapped_binomial(nv, min(kv, nv + 1) if 0 <= nv < kv else kv)


@hang_guard
@given(data=st.data())
def test_generate_combinations_new(data):
    xs = data.draw(seq(st.lists(LABEL, max_size=10)) | st.integers(0, 10).map(range))
    xs, k = data.draw(spoil([xs, data.draw(i32())]))
    result = call(quorvel.generate_combinations_new, xs, k)
    if not failed(result):
        # itertools itself would size an index array of k entries first.
        expected = [] if plain(k) > len(xs) else [list(c) for c in itertools.combinations(xs, plain(k))]
        assert result == expected


@hang_guard
@given(data=st.data())
def test_is_attack_defended(data):
    g = data.draw(graphs())
    n = len(g)
    args = data.draw(
        spoil([data.draw(labellings(n)), g, data.draw(attacks(n)), data.draw(i32(cap=50)), data.draw(u32)])
    )
    result = call(quorvel.is_attack_defended, *args)
    if not failed(result):
        defended, defence = result
        assert defended or defence == set()


@hang_guard
@given(data=st.data())
def test_solution_quasi_infeasibility_roulette(data):
    g = data.draw(graphs())
    n = len(g)
    coverage = data.draw(st.sampled_from([False, True, None, 0, 1, 2]))
    args = data.draw(
        spoil(
            [data.draw(labellings(n)), g, data.draw(attack_lists(n)), data.draw(i32(cap=50)), data.draw(u32), coverage]
        )
    )
    result = call(quorvel.solution_quasi_infeasibility_roulette, *args)
    if not failed(result):
        count, cover, infeasible = result
        assert count == len(infeasible)
        assert infeasible <= set(range(len(args[2])))
        assert all(not (s & infeasible) for s in cover.values())


@hang_guard
@given(data=st.data())
def test_binary_verification(data):
    g = data.draw(graphs(max_n=7))
    n = len(g)
    args = data.draw(
        spoil(
            [
                data.draw(labellings(n)),
                g,
                data.draw(i32()),
                data.draw(u64),
                data.draw(i32(cap=50)),
                data.draw(u32),
                data.draw(i32()),
            ]
        )
    )
    result = call(quorvel.binary_solution_quasi_infeasibility_roulette_lazy_combinations, *args)
    if not failed(result):
        found, attack = result
        assert (found, attack) == (0, []) or (found == 1 and len(attack) == plain(args[2]))


@hang_guard
@given(data=st.data())
def test_local_search_swap_first_impr(data):
    g = data.draw(graphs())
    n = len(g)
    labels = data.draw(labellings(n))
    # A pair of labels summing to s tries s moves: a huge positive label is a
    # legitimately long search unless the positive sum is rejected outright.
    values = labels_of(labels)
    assume(max([0] + values) <= 1000 or sum(v for v in values if v > 0) > I32_MAX)
    args = data.draw(spoil([labels, g, data.draw(attack_lists(n)), data.draw(i32(cap=20)), data.draw(u32)]))
    result = call(quorvel.local_search_swap_first_impr, *args)
    if not failed(result):
        new_labels, (count, weight) = result
        assert weight == sum(values) == sum(new_labels) and len(new_labels) == len(labels) and count >= 0


@hang_guard
@given(data=st.data())
def test_make_attacks_Ns(data):
    g = data.draw(graphs(max_n=7))
    n = data.draw(weighted((3, st.just(len(g))), (1, i32())))
    n, k, g, s = data.draw(spoil([n, data.draw(i32(small=(-1, 8))), g, data.draw(i32(small=(-1, 4)))]))
    nv, kv = plain(n), plain(k)
    if nv is not None and kv is not None:
        assume(kv <= 10**5 or 0 <= nv < 10**5)  # the possible count's k steps, as above
    result = call(quorvel.make_attacks_Ns, n, k, g, s)
    if not failed(result):
        assert len(set(map(tuple, result))) == len(result)
        assert all(len(a) == kv and a == sorted(set(a)) for a in result)


@hang_guard
@pytest.mark.parametrize("fn", [quorvel.greedy_uncovered, quorvel.initialize])
@given(data=st.data())
def test_greedy(fn, data):
    g, num_attacks = data.draw(spoil([data.draw(graphs()), data.draw(i32())]))
    result = call(fn, g, num_attacks)
    if not failed(result):
        labels, weight = result
        assert len(labels) == len(g) and weight == sum(labels)


@hang_guard
@given(data=st.data())
def test_shaking(data):
    labels, k = data.draw(spoil([data.draw(seq(st.lists(LABEL, max_size=8))), data.draw(i32(cap=10**4))]))
    # Choosing k of W units walks the units: huge labels are a long walk.
    assume(sum(v for v in labels_of(labels) if v > 0) <= 10**6 or (plain(k) or 0) <= 0)
    result = call(quorvel.shaking, labels, k)
    if not failed(result):
        assert len(result) == len(labels)


VNS_PARAMETERS = [
    "neighbors",
    "comb_take_all_bound",
    "comb_intense_max",
    "comb_lightweight_max",
    "num_attacks",
    "time_limit",
    "iter_limit",
    "k_min",
    "k_max",
    "move_prob",
    "tries",
    "num_alternatives_cutoff",
    "verbose",
]


@hang_guard
@given(data=st.data())
def test_vns(data):
    draw = data.draw
    time_limit = draw(st.sampled_from([I32_MIN, -1, 0, 1, I32_MAX]))
    # The search runs until its time or iteration limit, and with k_min > k_max
    # until the time limit alone: keep every run that gets going short.
    k_min = draw(i32(small=(-1, 4)))
    if time_limit > 0:
        iter_limit = draw(st.integers(-1, 4))
        k_max = min(plain(k_min) + draw(st.integers(0, 3)), I32_MAX)
    else:
        iter_limit, k_max = draw(i32()), draw(i32(small=(-1, 4)))
    values = [
        draw(graphs(max_n=5)),
        draw(u64),
        draw(u64),
        draw(u64),
        draw(i32(small=(-1, 6))),
        time_limit,
        iter_limit,
        k_min,
        k_max,
        draw(weighted((6, st.floats(-2, 2)), (2, st.floats()), (2, st.integers(-2, 2)), (1, st.just(10**400)))),
        draw(i32(cap=10)),
        draw(u32),
        draw(st.sampled_from([False, True, None, 0, 7])),
    ]
    args = dict(zip(VNS_PARAMETERS, draw(spoil(values))))
    result = call(quorvel.vns, **args)
    if not failed(result):
        labels, (count, weight), counter, total, last = result
        assert len(labels) == len(args["neighbors"]) and weight == sum(labels) and count >= 0
        # A sweep may count one step past the limit before the limit test sees it.
        assert 0 <= counter <= max(plain(args["iter_limit"]), 0) + 1
        assert 0.0 <= last <= total


@hang_guard
@pytest.mark.parametrize("fn", [certify, repair, tighten])
@given(data=st.data())
def test_companion(fn, data):
    g = data.draw(graphs(max_n=7))
    g, labels, k = data.draw(spoil([g, data.draw(labellings(len(g))), data.draw(i32(small=(-1, 8)))]))
    result = call(fn, g, labels, k)
    if fn is repair and not failed(result):
        assert certify(g, result, k).defended


# ---- what results mean, for valid inputs ---------------------------------------


@st.composite
def valid_instances(draw, max_n=7):
    """A graph with indices in range, a labelling of it and an attack of distinct vertices."""
    n = draw(st.integers(1, max_n))
    g = draw(st.lists(st.lists(st.integers(0, n - 1), max_size=4), min_size=n, max_size=n))
    if draw(st.booleans()):  # undirected
        g = [sorted({u for u in g[v] if u != v} | {w for w in range(n) if v in g[w] and w != v}) for v in range(n)]
    labels = draw(st.lists(st.integers(-1, 4), min_size=n, max_size=n))
    attack = draw(st.lists(st.integers(0, n - 1), unique=True, max_size=n))
    return g, labels, attack


@hang_guard
@given(instance=valid_instances(), tries=st.integers(1, 5))
def test_a_reported_defence_is_real(instance, tries):
    g, labels, attack = instance
    assume(sum(labels) >= 0)  # a negative sum cannot size the roulette wheel: ValueError
    guarded = {v for v in attack if labels[v] >= 1}
    unguarded = [v for v in attack if labels[v] <= 0]
    possible = defends_attack(g, labels, attack)
    exact = quorvel.is_attack_defended(labels, g, attack, tries, U32_MAX)
    roulette = quorvel.is_attack_defended(labels, g, attack, tries, 0)
    note("exact %r, roulette %r, possible %r" % (exact, roulette, possible))
    assert exact[0] == possible
    assert not roulette[0] or exact[0]
    for verdict, defence in (exact, roulette):
        if not verdict:
            assert defence == set()
            continue
        assert guarded <= defence and not defence & set(unguarded)
        helpers = defence - guarded
        assert all(any(u in g[v] for v in unguarded) for u in helpers)
        assert defends_attack(g, labels, attack, defenders=defence)


@hang_guard
@given(
    instance=valid_instances(max_n=6),
    more=st.lists(st.lists(st.integers(0, 5), unique=True, max_size=3), max_size=4),
    tries=st.integers(0, 3),
    cutoff=st.sampled_from([0, 2, 1000]),
)
def test_local_search_keeps_the_weight(instance, more, tries, cutoff):
    g, labels, attack = instance
    assume(sum(labels) >= 0)  # a negative sum cannot size the roulette wheel: ValueError
    attack_list = [attack] + [[v for v in a if v < len(g)] for a in more]
    new_labels, (count, weight) = quorvel.local_search_swap_first_impr(labels, g, attack_list, tries, cutoff)
    assert weight == sum(labels) == sum(new_labels)
    assert len(new_labels) == len(labels) and 0 <= count <= len(attack_list)


@hang_guard
@given(labels=st.lists(st.integers(0, 6), min_size=1, max_size=8), k=st.integers(0, 40))
def test_shaking_keeps_labels_non_negative(labels, k):
    assume(k >= 1 or any(labels))
    units = sum(labels)
    shaken = quorvel.shaking(labels, k)
    assert len(shaken) == len(labels) and min(shaken) >= 0
    assert sum(shaken) == units - min(k, units) + k - 1  # units - 1 whenever 1 <= k <= units
