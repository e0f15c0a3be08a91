"""Wall time of one batch on a local cluster of one worker and of two.

The same batch each time (grid-6x6 and geometric-60, k = 1 and 2, the
methods and seeds given; by default the certified search and the module's
search, seeds 1 to 3, stopped by a time limit of 1 s) into a fresh database,
timed from the call of :func:`quorvel_tools.batch.run` (cluster start-up
included) to its return.  A method without a seed runs once per graph and
k, whatever the number of seeds; the table shows the runs made.  On two
free cores two workers should take a little over half the time of one.

    python bench/bench_batch.py [--time-limit SECONDS] [--seeds 3] [--workers 1 2] [--methods certified vns]
"""

import argparse
import os
import sqlite3
import tempfile
import time

from quorvel_tools import batch

GRAPHS = ["grid-6x6", "geometric-60"]
ATTACKS = [1, 2]


def main() -> None:
    """Run the batch once per worker count and print a table."""
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--time-limit", type=int, default=1)
    parser.add_argument("--seeds", type=int, default=3)
    parser.add_argument("--workers", type=int, nargs="+", default=[1, 2])
    parser.add_argument("--methods", nargs="+", default=["certified", "vns"], choices=batch.METHODS)
    args = parser.parse_args()
    seeds = list(range(1, args.seeds + 1))
    for note in batch.seed_notes(args.methods, seeds):
        print(note)
    print("| workers | runs | wall s | sum of the runs' wall s | speed-up |")
    print("|---|---|---|---|---|")
    first = None
    for workers in args.workers:
        with tempfile.TemporaryDirectory() as directory:
            db = os.path.join(directory, "runs.sqlite")
            started = time.perf_counter()
            summary = batch.run(
                GRAPHS, ATTACKS, seeds, args.methods, db=db, options={"time_limit": args.time_limit}, workers=workers
            )
            wall = time.perf_counter() - started
            connection = sqlite3.connect(db)
            busy = connection.execute("SELECT sum(wall_time) FROM runs").fetchone()[0]
            connection.close()
        first = first or wall
        print(
            "| {} | {} ok, {} failed | {:.1f} | {:.1f} | {:.2f} |".format(
                workers, summary.ok, summary.failed, wall, busy, first / wall
            )
        )


if __name__ == "__main__":
    main()
