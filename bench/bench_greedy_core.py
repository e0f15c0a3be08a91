"""Time of the two greedy labellings by newly covered vertices in the core.

Builds bench/greedy_core.cpp against the core of each given source tree (-O2,
as the Release build) and times, on one random geometric graph, the module's
greedy (greedy_uncovered over the lists) and the large graphs' start (over the
breadth-first renumbered rows), best of --repeats.  Run with the trees to
compare, e.g. a worktree of the base commit and this one, in the same run:

    python bench/bench_greedy_core.py --tree /tmp/base --tree .
"""

import argparse
import glob
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _graphs import random_geometric  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def build(tree, directory):
    core = os.path.join(tree, "src", "core")
    sources = sorted(glob.glob(os.path.join(core, "*.cpp")) + glob.glob(os.path.join(core, "*", "*.cpp")))
    binary = os.path.join(directory, "greedy_core")
    command = ["g++", "-std=c++17", "-O2", "-DNDEBUG", "-I", core, "-o", binary, os.path.join(HERE, "greedy_core.cpp")]
    subprocess.run(command + sources + ["-lpthread"], check=True)
    return binary


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tree", action="append", required=True, help="a source tree (repeatable)")
    parser.add_argument("--n", type=int, default=1000000)
    parser.add_argument("--radius", type=float, default=0.0018)
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--rounds", type=int, default=2, help="the trees are run in turn this many times")
    args = parser.parse_args()
    neighbors = random_geometric(args.n, args.radius, 1)
    lines = [str(args.n)] + ["{} {}".format(len(row), " ".join(map(str, row))) for row in neighbors]
    text = ("\n".join(lines) + "\n").encode()
    edges = sum(map(len, neighbors)) // 2
    print("random_geometric({}, {}, 1): {} edges; seconds, best of {}".format(args.n, args.radius, edges, args.repeats))
    print("{:<40} {:>10} {:>10} {:>12} {:>12}".format("tree", "module", "start", "module sum", "start sum"))
    with tempfile.TemporaryDirectory() as directory:
        binaries = []
        for i, tree in enumerate(args.tree):
            os.makedirs(os.path.join(directory, str(i)))
            binaries.append(build(tree, os.path.join(directory, str(i))))
        for _ in range(args.rounds):
            for tree, binary in zip(args.tree, binaries):
                out = subprocess.run([binary, str(args.repeats)], input=text, stdout=subprocess.PIPE, check=True)
                module, start, module_sum, start_sum = out.stdout.decode().split()
                print("{:<40} {:>10} {:>10} {:>12} {:>12}".format(tree, module, start, module_sum, start_sum))


if __name__ == "__main__":
    main()
