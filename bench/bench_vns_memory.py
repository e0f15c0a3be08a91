"""The memory estimate of the module's search against what real runs hold.

For each random geometric graph (average degree about 10) and k, prints the
core's estimate (quorvel_tools.memory.estimate_vns_memory, with the default
options of ``quorvel solve --method vns``) beside the peak resident memory
that one real `vns` call adds, measured in a fresh process: the peak is
reset just before the call (/proc/self/clear_refs) and read after it
(VmHWM), less the resident memory before it.  The swap search's pair lists
are built on its first pass, which a run reaches only when building the
attack sets left time: by default each call is limited to one iteration
(--iter-limit 1) with no effective time limit (--time-limit 3600), so every
run reaches them; the seconds each call ran are shown.

Run from the repository root:
python bench/bench_vns_memory.py [--sizes 1000,5000,...] [--k 2,3] [--time-limit S] [--iter-limit N]
"""

import argparse
import json
import subprocess
import sys

CHILD = r"""
import contextlib, io, json, math, random, sys
import quorvel
from quorvel_tools.memory import estimate_vns_memory
from quorvel_tools.options import OPTIONS

n, k, seed, time_limit, iter_limit = (int(a) for a in sys.argv[1:6])

def geometric(n, degree, seed):
    rng = random.Random(seed)
    radius = math.sqrt(degree / (math.pi * n))
    pos = [(rng.random(), rng.random()) for _ in range(n)]
    side = max(1, int(1 / radius))
    cell = {}
    for v, (x, y) in enumerate(pos):
        cell.setdefault((int(x * side), int(y * side)), []).append(v)
    adj = [[] for _ in range(n)]
    for (cx, cy), members in cell.items():
        near = [u for dx in (-1, 0, 1) for dy in (-1, 0, 1) for u in cell.get((cx + dx, cy + dy), ())]
        for v in members:
            xv, yv = pos[v]
            adj[v] = sorted(u for u in near if u != v and (xv - pos[u][0]) ** 2 + (yv - pos[u][1]) ** 2 <= radius ** 2)
    return adj

def status(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise KeyError(field)

g = geometric(n, 10, seed)
defaults = {row[0]: row[1] for row in OPTIONS}
e = estimate_vns_memory(g, k, {})
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
before = status("VmRSS")
with contextlib.redirect_stdout(io.StringIO()):
    result = quorvel.vns(g, defaults["take_all_bound"], defaults["intense_max"], defaults["lightweight_max"], k,
                         time_limit, iter_limit, defaults["k_min"], defaults["k_max"], defaults["move_prob"],
                         defaults["tries"], defaults["alternatives_cutoff"])
print(json.dumps({"estimate": e.peak_bytes, "lists": e.full_lists_bytes + e.samples_bytes,
                  "search": e.search_bytes, "attacks": e.attacks, "exact": e.exact,
                  "measured": status("VmHWM") - before, "seconds": result[3]}))
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default="1000,5000,10000,20000")
    parser.add_argument("--k", default="2")
    parser.add_argument("--time-limit", type=int, default=3600)
    parser.add_argument("--iter-limit", type=int, default=1)
    args = parser.parse_args()
    mib = 2.0**20
    print("time limit %d s, iteration limit %d" % (args.time_limit, args.iter_limit))
    print(
        "%7s %2s %12s %6s %10s %11s %13s %13s %6s %8s"
        % ("n", "k", "attacks", "exact", "lists MiB", "search MiB", "estimate MiB", "measured MiB", "ratio", "run s")
    )
    for n in (int(s) for s in args.sizes.split(",")):
        for k in (int(s) for s in args.k.split(",")):
            argv = [str(n), str(k), "1", str(args.time_limit), str(args.iter_limit)]
            done = subprocess.run([sys.executable, "-c", CHILD] + argv, capture_output=True, text=True)
            if done.returncode != 0:
                print("%7d %2d failed: %s" % (n, k, done.stderr.strip().splitlines()[-1:]))
                continue
            r = json.loads(done.stdout.strip().splitlines()[-1])
            print(
                "%7d %2d %12d %6s %10.1f %11.1f %13.1f %13.1f %6.2f %8.1f"
                % (
                    n,
                    k,
                    r["attacks"],
                    r["exact"],
                    r["lists"] / mib,
                    r["search"] / mib,
                    r["estimate"] / mib,
                    r["measured"] / mib,
                    r["estimate"] / max(r["measured"], 1),
                    r["seconds"],
                )
            )


if __name__ == "__main__":
    main()
