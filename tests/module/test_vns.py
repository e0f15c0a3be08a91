import json
import re
import struct

import pytest

import quorvel

from helpers import DATA, run_fresh

GRAPH40 = json.loads((DATA / "search_graph40.json").read_text())
PATH5 = [[1], [0, 2], [1, 3], [2, 4], [3]]  # greedy with num_attacks >= 2: [0, 2, 0, 3, 0], weight 5
BIG = 10**9

STEP_LINE = re.compile(r"^(\d+(\.\d+)?(e-\d+)?)s iter: \d+ k: \d+ fit: \d+ -?\d+ new_fit: \d+ -?\d+$")


def vns(
    neighbors,
    take_all=BIG,
    intense_max=BIG,
    light_max=BIG,
    num_attacks=2,
    time_limit=1000,
    iter_limit=20,
    k_min=1,
    k_max=3,
    move_prob=0.5,
    tries=5,
    cutoff=100,
    verbose=False,
):
    return quorvel.vns(
        neighbors,
        take_all,
        intense_max,
        light_max,
        num_attacks,
        time_limit,
        iter_limit,
        k_min,
        k_max,
        move_prob,
        tries,
        cutoff,
        verbose,
    )


def as_float32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def is_millisecond_time(t):
    return t >= 0 and as_float32(round(t * 1000) / 1000.0) == t


def test_take_all_writes_no_summary_line(capsys):
    vns(PATH5, take_all=10)  # C(5, 2) = 10 attacks: bound reached
    assert capsys.readouterr().out == ""


def test_neighbourhood_case_writes_only_summary_lines_unless_verbose(capsys):
    vns(GRAPH40, take_all=0, intense_max=50, light_max=30, iter_limit=5)
    out = capsys.readouterr().out.splitlines()
    assert out == [
        "There are 780 attacks for neighborhood 3 out of possible 780",
        "There are 307 attacks for neighborhood 1 out of possible 780",
    ]


def test_verbose_line_formats(capsys):
    vns(GRAPH40, take_all=BIG, intense_max=200, light_max=100, iter_limit=10, verbose=True)
    out = capsys.readouterr().out.splitlines()
    assert re.fullmatch(r"Initial solution fitness: \d+ \d+", out[0])
    assert len(out) > 1
    for line in out[1:]:
        assert STEP_LINE.match(line) or re.fullmatch(r"after test: \d+", line), line


@pytest.mark.parametrize("iter_limit, time_limit", [(0, 1000), (-3, 1000), (10, 0), (10, -1)])
def test_no_step_without_budget(iter_limit, time_limit):
    labels, fitness, counter, total, last = vns(PATH5, iter_limit=iter_limit, time_limit=time_limit)
    assert (labels, fitness, counter, last) == ([0, 2, 0, 3, 0], (0, 5), 0, 0.0)
    assert is_millisecond_time(total)


def test_more_attackers_than_vertices_lowers_the_weight_to_k_min_minus_one():
    # both attack sets are empty: every candidate is an improvement and passes
    labels, fitness, counter, total, last = vns(PATH5, num_attacks=6, iter_limit=100, k_min=2, k_max=3)
    assert fitness == (0, 1) and sum(labels) == 1 and min(labels) >= 0
    assert counter == 100
    assert is_millisecond_time(total) and is_millisecond_time(last)


def test_k_min_zero_on_an_empty_labelling_skips_the_step():
    # k = 0 steps take one unit each until nothing is left; then shaking could
    # not remove a unit and the steps are skipped instead of failing
    labels, fitness, counter, _, _ = vns(PATH5, num_attacks=6, iter_limit=50, k_min=0, k_max=0)
    assert (labels, fitness, counter) == ([0, 0, 0, 0, 0], (0, 0), 50)


def test_empty_graph():
    labels, fitness, counter, _, last = vns([], iter_limit=7)
    assert (labels, fitness, counter, last) == ([], (0, 0), 7, 0.0)


def test_k_min_above_greedy_weight_only_counts():
    labels, fitness, counter, _, last = vns(PATH5, iter_limit=12, k_min=6, k_max=9)
    assert (labels, fitness, counter, last) == ([0, 2, 0, 3, 0], (0, 5), 12, 0.0)


def test_k_min_above_k_max_spins_until_the_time_limit():
    labels, fitness, counter, total, last = vns(PATH5, time_limit=1, iter_limit=5, k_min=3, k_max=2)
    assert (labels, fitness, counter, last) == ([0, 2, 0, 3, 0], (0, 5), 0, 0.0)
    assert total >= 1.0 and is_millisecond_time(total)


def test_negative_k_min_is_rejected_before_any_work(capsys):
    with pytest.raises(ValueError, match="k_min"):
        vns(GRAPH40, take_all=0, k_min=-1, verbose=True)
    assert capsys.readouterr().out == ""


def test_negative_num_attacks_fails_while_building_attacks():
    with pytest.raises(ValueError):
        vns(PATH5, num_attacks=-1)


def test_decisions_and_draws_match_the_model():
    # Exact-mode checks draw nothing, so the model reproduces every draw
    # (sampling, shaking, shuffles, the sideways-move draw) and every line.
    out = run_fresh(
        """
        import io, contextlib, quorvel, search_model as M
        from helpers import MT19937
        nb = json.load(open(%r))
        g = MT19937()
        runs = []
        for take_all, imax, lmax, na, it, kmin, kmax, mp in [
            (10**9, 300, 150, 2, 25, 1, 3, 0.5),   # take-all, both sets sampled from the full list
            (0, 200, 100, 2, 25, 1, 3, 0.5),       # neighbourhood sets, both sampled
            (10**9, 10**9, 10**9, 1, 20, 0, 2, 0.5),  # k = 0 steps, nothing sampled
            (0, 10**9, 40, 2, 20, 2, 4, 1.0),      # only the lightweight set sampled
        ]:
            real, model = io.StringIO(), io.StringIO()
            with contextlib.redirect_stdout(real):
                r1 = quorvel.vns(nb, take_all, imax, lmax, na, 1000, it, kmin, kmax, mp, 5, M.EXACT, True)
            with contextlib.redirect_stdout(model):
                r2 = M.vns(g, quorvel, nb, take_all, imax, lmax, na, it, kmin, kmax, mp, 5)
            strip = lambda lines: [l.split("s iter:", 1)[-1] if "s iter:" in l else l for l in lines]
            runs.append([r1[:3] == r2[:3],
                         strip(real.getvalue().splitlines()) == model.getvalue().splitlines() + strip(r2[3])])
        print(json.dumps(runs))
        """
        % str(DATA / "search_graph40.json")
    )
    assert out == [[True, True]] * 4


def test_pinned_run():
    out = run_fresh(
        """
        import io, contextlib, re, quorvel
        nb = json.load(open(%r))
        buf = io.StringIO()
        with contextlib.redirect_stdout(buf):
            r = quorvel.vns(nb, 0, 200, 100, 2, 1000, 60, 1, 3, 0.5, 8, 2, True)
        lines = [re.sub(r"^[0-9.e+-]+s iter:", "s iter:", l) for l in buf.getvalue().splitlines()]
        print(json.dumps({"labels": r[0], "fitness": list(r[1]), "counter": r[2], "lines": lines}))
        """
        % str(DATA / "search_graph40.json")
    )
    assert out == json.loads((DATA / "search_vns_pinned.json").read_text())
    # the run shows a rejected verification followed by the next size of the same sweep
    lines = out["lines"]
    rejected = [i for i, line in enumerate(lines) if line.startswith("after test: ") and line != "after test: 0"]
    assert any(" k: 2 " in lines[i + 1] and " k: 1 " in lines[i - 1] for i in rejected)
