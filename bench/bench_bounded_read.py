"""What the bounded reading of input files costs, and what it stops.

Writes to a temporary directory (removed at the end) the 1,000 x 1,000 grid
as an edge list (1,000,000 vertices, 1,998,000 edges, 14 MB) and the 70 x 70
grid as an adjacency matrix (48 MB of text), and times in fresh processes:

* "before": the bytes read whole (``f.read()``) and judged after
  (``require_text``), as the readers did;
* "after": ``read_bytes(path, text=True, max_line=MAX_LINE)``, the bounded
  reader every graph reader now uses (regular files read in one go, judged in
  1 MiB blocks: the text check and the line bound);
* "whole read": ``read_named_graph`` (defaults), the whole reader as users get it,
  before (``formats/readers.py`` of the reference revision, default 5c0115f,
  on the installed package) and after; also for a 20-byte DIMACS file
  declaring 9,999,999 vertices.

The table gives the CPU seconds of each (time.process_time) and the peak
resident memory of the process.  Then the hostile inputs: each as
``quorvel solve INPUT -k 1`` (defaults), its exit status, wall seconds and
message (before, /dev/zero was read until the kernel's out-of-memory killer
ended the process).

    python bench/bench_bounded_read.py [--reference REV]
"""

import argparse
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
import importlib.util, json, resource, sys, time
which, path = sys.argv[1], sys.argv[2]
from quorvel_tools.formats import read_named_graph
if which == "whole before":
    found = importlib.util.spec_from_file_location("readers_before", sys.argv[3])
    readers = importlib.util.module_from_spec(found)
    found.loader.exec_module(readers)
    read_named_graph = readers.read_named_graph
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


def measure(which, path, old=""):
    done = subprocess.run([sys.executable, "-c", CHILD, which, path, old], capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def hostile(argv, stdin=None):
    started = time.monotonic()
    child = subprocess.Popen(
        [sys.executable, "-m", "quorvel_tools"] + argv,
        stdin=stdin or subprocess.DEVNULL,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE,
    )
    _, err = child.communicate()
    return child.returncode, time.monotonic() - started, err.decode().strip()


def main():
    # Long on purpose: the options and the steps of one measured run, read top to bottom.
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--reference", default="5c0115f", help="git revision of the 'before' readers")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as directory:
        old = os.path.join(directory, "readers_before.py")
        with open(old, "w") as f:
            f.write(
                subprocess.run(
                    ["git", "show", "{}:src/quorvel_tools/formats/readers.py".format(args.reference)],
                    cwd=os.path.dirname(HERE),
                    capture_output=True,
                    text=True,
                    check=True,
                ).stdout
            )
        edges = os.path.join(directory, "grid1000.edges")
        write_edge_list(edges, *grid_edges(1000, 1000))
        matrix = os.path.join(directory, "grid70.csv")
        write_matrix(matrix, 4900, *grid_edges(70, 70))
        big = os.path.join(directory, "big.col")
        with open(big, "w") as f:
            f.write("p edge 9999999 1\n")
        print(
            "{:<16} {:>6} {:>9} {:>9} {:>9} {:>9} {:>9} {:>9} {:>11} {:>11}".format(
                "file",
                "MB",
                "bytes b s",
                "bytes a s",
                "bytes b M",
                "bytes a M",
                "whole b s",
                "whole a s",
                "whole b MiB",
                "whole a MiB",
            )
        )
        for path in (edges, matrix, big):
            f = {which: measure(which, path, old) for which in ("before", "after", "whole before", "whole")}
            print(
                "{:<16} {:>6.1f} {:>9.3f} {:>9.3f} {:>9.0f} {:>9.0f} {:>9.2f} {:>9.2f} {:>11.0f} {:>11.0f}".format(
                    os.path.basename(path),
                    os.path.getsize(path) / 1e6,
                    f["before"]["seconds"],
                    f["after"]["seconds"],
                    f["before"]["peak_mib"],
                    f["after"]["peak_mib"],
                    f["whole before"]["seconds"],
                    f["whole"]["seconds"],
                    f["whole before"]["peak_mib"],
                    f["whole"]["peak_mib"],
                )
            )
        print()
        print("{:<36} {:>6} {:>8}  {}".format("input of 'quorvel solve INPUT -k 1'", "exit", "wall s", "message"))
        letters = subprocess.Popen(["tr", "\\0", "a"], stdin=open("/dev/zero", "rb"), stdout=subprocess.PIPE)
        rows = [
            ("/dev/zero", ["solve", "/dev/zero", "-k", "1"], None),
            ("/dev/urandom", ["solve", "/dev/urandom", "-k", "1"], None),
            ("stdin < /dev/zero", ["solve", "-", "-k", "1"], open("/dev/zero", "rb")),
            ("stdin: endless line of 'a'", ["solve", "-", "-k", "1"], letters.stdout),
            ("p edge 9999999 1 (20 bytes)", ["solve", big, "-k", "1"], None),
        ]
        for name, argv, stdin in rows:
            status, seconds, message = hostile(argv, stdin)
            print("{:<36} {:>6} {:>8.2f}  {}".format(name, status, seconds, message.replace(directory, "...")[:90]))
        letters.kill()
        letters.wait()


if __name__ == "__main__":
    main()
