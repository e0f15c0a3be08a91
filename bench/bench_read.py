"""Reading large graph files, before and after, side by side.

Writes to a temporary directory (removed at the end):

* the 1,000 x 1,000 grid as an edge list (1,000,000 vertices, 1,998,000 edges);
* a random geometric graph of 1,000,000 points in the unit square joined
  within the distance that gives average degree 10 (about 5,000,000 edges),
  as an edge list, made with numpy over a grid of cells;
* the 70 x 70 grid as an adjacency matrix (4,900 vertices, 48 MB of text:
  a matrix of a million vertices would hold 10^12 cells).

Each file is read with ``quorvel_tools.formats.read_named_graph`` (defaults)
in a fresh process, once with the installed package ("after") and once with
``src/quorvel_tools/formats.py`` as it was at the reference revision
("before", default fdb9a5d).  The table gives the CPU seconds of the call
(time.process_time: on a shared machine wall time mostly measures the
neighbours; the readers use one thread), the process's peak resident memory
and whether both read the same lists.

    python bench/bench_read.py [--reference REV] [--vertices N] [--skip-before]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
REFERENCE = "fdb9a5d"


def grid_edges(rows, columns):
    """The grid's edges as two arrays of vertex numbers (row-major numbering)."""
    import numpy as np

    cells = np.arange(rows * columns, dtype=np.int64).reshape(rows, columns)
    across = (cells[:, :-1].ravel(), cells[:, 1:].ravel())
    down = (cells[:-1, :].ravel(), cells[1:, :].ravel())
    return np.concatenate((across[0], down[0])), np.concatenate((across[1], down[1]))


def geometric_edges(n, degree, seed):
    """A random geometric graph's edges: points within the radius of average degree ``degree``.

    The square is cut into cells of the radius' side; every pair within the
    radius lies in one cell or in two cells side by side, so each cell is
    compared with itself and four of its neighbours, slot by slot.
    """
    import numpy as np

    rng = np.random.default_rng(seed)
    points = rng.random((n, 2))
    radius = (degree / (n * np.pi)) ** 0.5
    side = max(1, int(1 / radius))
    cx = np.minimum((points[:, 0] * side).astype(np.int64), side - 1)
    cy = np.minimum((points[:, 1] * side).astype(np.int64), side - 1)
    cell = cx * side + cy
    order = np.argsort(cell, kind="stable")
    cell_sorted = cell[order]
    counts = np.bincount(cell_sorted, minlength=side * side)
    starts = np.concatenate(([0], np.cumsum(counts)[:-1]))
    most = int(counts.max())
    us, vs = [], []
    for dx, dy in ((0, 0), (1, -1), (1, 0), (1, 1), (0, 1)):
        a_cells = np.arange(side * side, dtype=np.int64)
        ax, ay = a_cells // side, a_cells % side
        bx, by = ax + dx, ay + dy
        inside = (bx >= 0) & (bx < side) & (by >= 0) & (by < side)
        a_cells, b_cells = a_cells[inside], (bx * side + by)[inside]
        for i in range(most):
            has_i = counts[a_cells] > i
            a_i, b_i = a_cells[has_i], b_cells[has_i]
            for j in range(i + 1 if (dx, dy) == (0, 0) else 0, most):
                has_j = counts[b_i] > j
                if not has_j.any():
                    continue
                p = order[starts[a_i[has_j]] + i]
                q = order[starts[b_i[has_j]] + j]
                close = ((points[p] - points[q]) ** 2).sum(axis=1) <= radius * radius
                us.append(p[close])
                vs.append(q[close])
    return np.concatenate(us), np.concatenate(vs)


def write_edge_list(path, u, v):
    with open(path, "w") as f:
        f.write("\n".join(map("{} {}".format, u.tolist(), v.tolist())))
        f.write("\n")


def write_matrix(path, n, u, v):
    import numpy as np

    cells = np.full((n, 2 * n), ord(","), dtype=np.uint8)
    cells[:, -1] = ord("\n")
    ones = np.zeros((n, n), dtype=bool)
    ones[u, v] = ones[v, u] = True
    cells[:, 0::2] = np.where(ones, ord("1"), ord("0"))
    with open(path, "wb") as f:
        f.write(cells.tobytes())


CHILD = r"""
import hashlib, importlib.util, json, resource, sys, time
which, path, old = sys.argv[1], sys.argv[2], sys.argv[3]
if which == "before":
    found = importlib.util.spec_from_file_location("formats_before", old)
    formats = importlib.util.module_from_spec(found)
    found.loader.exec_module(formats)
else:
    import quorvel_tools.formats as formats
import warnings
warnings.simplefilter("ignore")
start = time.process_time()
neighbors, nodes = formats.read_named_graph(path)
seconds = time.process_time() - start
digest = hashlib.sha1(repr((neighbors, nodes)).encode()).hexdigest()
edges = sum(map(len, neighbors)) // 2
print(json.dumps({"seconds": seconds, "peak_mib": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024,
                  "vertices": len(neighbors), "edges": edges, "digest": digest}))
"""


def measure(which, path, old):
    done = subprocess.run([sys.executable, "-c", CHILD, which, path, old], capture_output=True, text=True)
    if done.returncode != 0:
        return {"error": done.stderr.strip().splitlines()[-1] if done.stderr.strip() else "failed"}
    return json.loads(done.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--reference", default=REFERENCE, help="git revision of the 'before' reader")
    parser.add_argument("--vertices", type=int, default=1_000_000, help="points of the geometric graph")
    parser.add_argument("--skip-before", action="store_true", help="time the installed reader only")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="quorvel-bench-read-") as directory:
        old = os.path.join(directory, "formats_before.py")
        with open(old, "wb") as f:
            f.write(
                subprocess.run(
                    ["git", "show", "{}:src/quorvel_tools/formats.py".format(args.reference)],
                    cwd=ROOT,
                    check=True,
                    capture_output=True,
                ).stdout
            )
        cases = []
        start = time.perf_counter()
        path = os.path.join(directory, "grid-1000x1000.edges")
        write_edge_list(path, *grid_edges(1000, 1000))
        cases.append(("grid 1000 x 1000, edge list", path))
        path = os.path.join(directory, "rgg.edges")
        write_edge_list(path, *geometric_edges(args.vertices, 10, seed=1))
        cases.append(("geometric {:,}, edge list".format(args.vertices), path))
        path = os.path.join(directory, "grid-70x70.csv")
        write_matrix(path, 4900, *grid_edges(70, 70))
        cases.append(("grid 70 x 70, matrix", path))
        print("files written in {:.1f} s".format(time.perf_counter() - start))
        print()
        header = "{:<32} {:>10} {:>10} {:>10} {:>10} {:>10} {:>10} {:>8} {:>5}".format(
            "graph", "vertices", "edges", "MB", "before s", "after s", "speedup", "peak MiB", "same"
        )
        print(header)
        print("-" * len(header))
        for name, path in cases:
            after = measure("after", path, old)
            before = None if args.skip_before else measure("before", path, old)
            if "error" in after:
                print("{:<32} after failed: {}".format(name, after["error"]))
                continue
            size = os.path.getsize(path) / 1e6
            if before is None or "error" in before:
                b, speedup, same = "-", "-", "-" if before is None else "error"
            else:
                b = "{:.2f}".format(before["seconds"])
                speedup = "{:.1f}x".format(before["seconds"] / after["seconds"])
                same = "yes" if before["digest"] == after["digest"] else "NO"
            peaks = "{:.0f}".format(after["peak_mib"]) + (
                "" if before is None or "error" in before else " / {:.0f}".format(before["peak_mib"])
            )
            print(
                "{:<32} {:>10,} {:>10,} {:>10.0f} {:>10} {:>10.2f} {:>10} {:>8} {:>5}".format(
                    name, after["vertices"], after["edges"], size, b, after["seconds"], speedup, peaks, same
                )
            )
        print()
        print("peak MiB: after / before, the whole reading process")


if __name__ == "__main__":
    main()
