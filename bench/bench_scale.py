"""The specified functions at scale, before and after, side by side.

Builds the `quorvel` module of a reference revision (default: b0fd584) into
build/reference-<commit>/ (once; reused afterwards) and runs every case in a
fresh process against that build and against the installed one, so both
figures come from the same machine in the same minute.  Each case is run
`--repeat` times per build and the best time kept.  Times are the child's
CPU seconds for the call (time.process_time): on a shared machine wall
time mostly measures the neighbours.

Cases: greedy_uncovered on random geometric graphs of 10,000 and 100,000
vertices (k = 1); make_attacks_Ns for k = 2 and 3 on a 1,000-vertex
geometric graph; vns steps per second at a fixed iteration limit on sparse
and denser random graphs with k = 2 and 3.  Results are compared too: a
case whose outputs differ between the builds is flagged.

    python bench/bench_scale.py [--reference REV] [--repeat N] [--only NAME]
"""

import argparse
import io
import json
import os
import subprocess
import sys
import tarfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# name -> (description, python code run in the child; it sets `seconds`,
# `digest` and optionally `rate`)
SETUP = r"""
import hashlib, json, time, contextlib, io, networkx as nx
import quorvel

def adjacency(g):
    return [sorted(g.neighbors(v)) for v in range(g.number_of_nodes())]

# Adjacency lists of networkx.random_geometric_graph(n, radius, seed=seed)
# (the same positions and edges), found through grid cells: without scipy,
# networkx compares every pair, hours at 100,000 vertices.
def geometric(n, radius, seed):
    import random
    rng = random.Random(seed)
    pos = [(rng.random(), rng.random()) for _ in range(n)]
    cell = {}
    side = max(1, int(1 / radius))
    for v, (x, y) in enumerate(pos):
        cell.setdefault((int(x * side), int(y * side)), []).append(v)
    r2 = radius ** 2
    adj = [[] for _ in range(n)]
    for (cx, cy), members in cell.items():
        near = [u for dx in (-1, 0, 1) for dy in (-1, 0, 1) for u in cell.get((cx + dx, cy + dy), ())]
        for v in members:
            xv, yv = pos[v]
            adj[v] = sorted(u for u in near if u != v and abs(xv - pos[u][0]) ** 2 + abs(yv - pos[u][1]) ** 2 <= r2)
    return adj

def digest(obj):
    return hashlib.sha1(json.dumps(obj).encode()).hexdigest()[:12]

def quiet(fn, *args):
    with contextlib.redirect_stdout(io.StringIO()):
        return fn(*args)
"""

CASES = {}

# greedy_uncovered on geometric graphs: (name, n, radius)
for _name, _n, _r in (("greedy-10k", 10000, 0.019), ("greedy-100k", 100000, 0.006)):
    CASES[_name] = (
        "greedy_uncovered, geometric(%d, %g), k=1" % (_n, _r),
        r"""
nb = geometric(%d, %r, 1)
t = time.process_time(); r = quorvel.greedy_uncovered(nb, 1); seconds = time.process_time() - t
digest = digest(r)
"""
        % (_n, _r),
    )

# make_attacks_Ns on one geometric graph, k = 2 and 3
for _k in (2, 3):
    CASES["attacks-k%d" % _k] = (
        "make_attacks_Ns, geometric(1000, 0.06), k=%d, s=3" % _k,
        r"""
nb = geometric(1000, 0.06, 1)
t = time.process_time(); r = quiet(quorvel.make_attacks_Ns, 1000, %d, nb, 3); seconds = time.process_time() - t
digest = digest([len(r), r[:1000], r[-1000:]])
"""
        % _k,
    )

# vns at a fixed iteration limit: (n, p, k, iterations); the bounds are those
# of the command line's defaults for a graph of this size.
VNS = [(200, 0.05, 3, 1000), (200, 0.05, 2, 1000), (100, 0.1, 3, 1000), (200, 0.15, 2, 1000), (50, 0.3, 3, 1000)]
for _n, _p, _k, _it in VNS:
    CASES["vns-%d-%g-k%d" % (_n, _p, _k)] = (
        "vns steps/s, gnp(%d, %g), k=%d, %d iterations" % (_n, _p, _k, _it),
        r"""
nb = adjacency(nx.gnp_random_graph(%d, %r, seed=1))
t = time.process_time()
r = quiet(quorvel.vns, nb, 10 ** 6, 4000, 400, %d, 3600, %d, 1, 5, 0.5, 50, 100)
seconds = time.process_time() - t
rate = r[2] / seconds
digest = digest([r[0], r[1], r[2]])
"""
        % (_n, _p, _k, _it),
    )


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def reference_build(rev):
    """Directory holding the reference revision's built module."""
    commit = subprocess.check_output(["git", "rev-parse", rev], cwd=ROOT, text=True).strip()
    out = os.path.join(ROOT, "build", "reference-" + commit[:12])
    if os.path.isdir(out) and any(f.startswith("quorvel") and f.endswith(".so") for f in os.listdir(out)):
        return out
    src = os.path.join(out, "src-tree")
    os.makedirs(src, exist_ok=True)
    archive = subprocess.check_output(["git", "archive", commit], cwd=ROOT)
    tarfile.open(fileobj=io.BytesIO(archive)).extractall(src)
    import pybind11  # the build tools of the running environment

    bindir = os.path.dirname(sys.executable)
    build = os.path.join(out, "cmake")
    run(
        [
            os.path.join(bindir, "cmake"),
            "-S",
            src,
            "-B",
            build,
            "-G",
            "Ninja",
            "-DCMAKE_MAKE_PROGRAM=" + os.path.join(bindir, "ninja"),
            "-DCMAKE_BUILD_TYPE=Release",
            "-Dpybind11_DIR=" + pybind11.get_cmake_dir(),
            "-DPython_EXECUTABLE=" + sys.executable,
        ],
        stdout=subprocess.DEVNULL,
    )
    run([os.path.join(bindir, "cmake"), "--build", build, "--target", "quorvel"], stdout=subprocess.DEVNULL)
    for f in os.listdir(build):
        if f.startswith("quorvel") and f.endswith(".so"):
            os.replace(os.path.join(build, f), os.path.join(out, f))
    return out


def measure(code, path):
    """Runs one case in a fresh interpreter; `path` (or None: installed) comes first on sys.path."""
    prelude = "import sys\n" + ("sys.path.insert(0, %r)\n" % path if path else "")
    tail = "\nprint(json.dumps({'seconds': seconds, 'digest': digest, 'rate': globals().get('rate')}))\n"
    out = subprocess.check_output([sys.executable, "-c", prelude + SETUP + code + tail], text=True)
    return json.loads(out.strip().splitlines()[-1])


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument(
        "--reference",
        default="b0fd584",
        help="git revision to compare with (default: b0fd584, the last one before this work)",
    )
    ap.add_argument("--repeat", type=int, default=1)
    ap.add_argument("--only", action="append", help="run only these cases (repeatable)")
    ap.add_argument("--skip", action="append", default=[], help="skip these cases (repeatable)")
    args = ap.parse_args()
    ref = reference_build(args.reference)
    print("reference: %s (%s)" % (args.reference, os.path.basename(ref)))
    print("%-16s %-50s %12s %12s %8s %s" % ("case", "what", "before", "after", "speedup", "same"))
    print("(CPU seconds of the call, or steps per CPU second)")
    for name, (what, code) in CASES.items():
        if (args.only and name not in args.only) or name in args.skip:
            continue
        before = min((measure(code, ref) for _ in range(args.repeat)), key=lambda r: r["seconds"])
        after = min((measure(code, None) for _ in range(args.repeat)), key=lambda r: r["seconds"])
        same = "yes" if before["digest"] == after["digest"] else "NO"
        if before["rate"] is not None:
            b, a, unit = before["rate"], after["rate"], "steps/s"
            speedup = a / b
        else:
            b, a, unit = before["seconds"], after["seconds"], "s"
            speedup = b / a
        print(
            "%-16s %-50s %9.3f %-2s %9.3f %-2s %7.1fx %s"
            % (name, what, b, unit[:2] if unit == "s" else "/s", a, unit[:2] if unit == "s" else "/s", speedup, same)
        )
        sys.stdout.flush()


if __name__ == "__main__":
    main()
