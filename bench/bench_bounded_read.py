"""What the bounded reading of input files costs, and what it stops.

Writes to a temporary directory (removed at the end) the 1,000 x 1,000 grid
as an edge list (1,000,000 vertices, 1,998,000 edges, 14 MB) and the 70 x 70
grid as an adjacency matrix (48 MB of text), and times in fresh processes:

* "before": the bytes read whole (``f.read()``) and judged after
  (``require_text``), as the readers did;
* "after": ``read_bytes(path, text=True, max_line=MAX_LINE)``, the bounded
  reader every graph reader now uses (regular files read in one go, judged in
  1 MiB blocks: the text check and the line bound);
* "whole read": ``read_named_graph`` (defaults), the whole reader as users get it.

The table gives the CPU seconds of each (time.process_time) and the peak
resident memory of the process.  Then the hostile inputs: each as
``quorvel solve INPUT -k 1`` (defaults), its exit status, wall seconds and
message (before, /dev/zero was read until the kernel's out-of-memory killer
ended the process).

    python bench/bench_bounded_read.py
"""

import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from bench_read import grid_edges, write_edge_list, write_matrix  # noqa: E402

CHILD = r"""
import json, resource, sys, time
which, path = sys.argv[1], sys.argv[2]
from quorvel_tools.formats import read_named_graph
from quorvel_tools.formats.limits import MAX_LINE
from quorvel_tools.formats.sources import read_bytes, require_text
start = time.process_time()
if which == "before":
    with open(path, "rb") as f:
        data = f.read()
    require_text(data, path)
elif which == "after":
    data = read_bytes(path, text=True, max_line=MAX_LINE)
else:
    read_named_graph(path)
seconds = time.process_time() - start
print(json.dumps({"seconds": seconds, "peak_mib": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024}))
"""


def measure(which, path):
    done = subprocess.run([sys.executable, "-c", CHILD, which, path], capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def hostile(argv, stdin=None):
    started = time.monotonic()
    child = subprocess.Popen([sys.executable, "-m", "quorvel_tools"] + argv, stdin=stdin or subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, err = child.communicate()
    return child.returncode, time.monotonic() - started, err.decode().strip()


def main():
    with tempfile.TemporaryDirectory() as directory:
        edges = os.path.join(directory, "grid1000.edges")
        write_edge_list(edges, *grid_edges(1000, 1000))
        matrix = os.path.join(directory, "grid70.csv")
        write_matrix(matrix, 4900, *grid_edges(70, 70))
        print("{:<16} {:>6} {:>10} {:>10} {:>12} {:>18}".format(
            "file", "MB", "before s", "after s", "whole read s", "peak MiB b/a/whole"))
        for path in (edges, matrix):
            figures = {which: measure(which, path) for which in ("before", "after", "whole")}
            print("{:<16} {:>6.1f} {:>10.3f} {:>10.3f} {:>12.2f} {:>18}".format(
                os.path.basename(path), os.path.getsize(path) / 1e6, figures["before"]["seconds"],
                figures["after"]["seconds"], figures["whole"]["seconds"],
                "/".join("{:.0f}".format(figures[w]["peak_mib"]) for w in ("before", "after", "whole"))))
        big = os.path.join(directory, "big.col")
        with open(big, "w") as f:
            f.write("p edge 9999999 1\n")
        print()
        print("{:<36} {:>6} {:>8}  {}".format("input of 'quorvel solve INPUT -k 1'", "exit", "wall s", "message"))
        letters = subprocess.Popen(["tr", "\\0", "a"], stdin=open("/dev/zero", "rb"), stdout=subprocess.PIPE)
        rows = [("/dev/zero", ["solve", "/dev/zero", "-k", "1"], None),
                ("/dev/urandom", ["solve", "/dev/urandom", "-k", "1"], None),
                ("stdin < /dev/zero", ["solve", "-", "-k", "1"], open("/dev/zero", "rb")),
                ("stdin: endless line of 'a'", ["solve", "-", "-k", "1"], letters.stdout),
                ("p edge 9999999 1 (20 bytes)", ["solve", big, "-k", "1"], None)]
        for name, argv, stdin in rows:
            status, seconds, message = hostile(argv, stdin)
            print("{:<36} {:>6} {:>8.2f}  {}".format(name, status, seconds, message.replace(directory, "...")[:90]))
        letters.kill()
        letters.wait()


if __name__ == "__main__":
    main()
