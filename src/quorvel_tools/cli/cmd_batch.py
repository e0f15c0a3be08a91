"""Run many searches (graphs x K x seeds x methods) on a Dask cluster, results in SQLite.

Run every combination of GRAPH files, K values, seeds and methods, each a
call of solve with the options given, on a Dask cluster; record one row per
run in an SQLite database.
"""

import argparse
import logging
import os
import sqlite3
import sys
from typing import Any, Dict

from quorvel_tools import batch
from quorvel_tools._printable import printable
from quorvel_tools.cli.parser import (
    EXIT_INTERRUPTED,
    EXIT_OK,
    INT32,
    UINT64,
    UserError,
    add_search_options,
    float_in,
    int_in,
    require_extra,
)
from quorvel_tools.cli.progress import BatchReporter
from quorvel_tools.installation import installed
from quorvel_tools.options import OPTIONS

# Options the batch sets itself, or that make no sense for many runs at once.
_NOT_OPTIONS = frozenset({"seed", "verbose", "quiet"})

EPILOG = """\
Runs already in the database (same graph content, K, method, seed and
options) are skipped, so the same command resumes a batch stopped by Ctrl-C
or a crash; interrupted runs run again.  Methods without a seed (vns, exact)
run once per graph and K, however many seeds are given.  'quorvel report DB'
sums it up.  Without --scheduler a local cluster of --workers single-threaded
worker processes runs the batch (default: one per CPU the command may use).

exit status: 0 when the batch ran (failed runs are recorded, not fatal), 2 for
a mistake in the command (a K outside 1 to the vertices of a graph among
them), a missing graph or a missing extra, 130 when interrupted (Ctrl-C)."""


def add_arguments(parser: argparse.ArgumentParser) -> None:
    """Add the arguments of ``quorvel batch`` to its subcommand's ``parser``."""
    # Long on purpose: a declarative list of the subcommand's options, one call each.
    parser.add_argument(
        "graphs",
        metavar="GRAPH",
        nargs="+",
        help="graph files or glob patterns ('graphs/*.col'), or bundled example names",
    )
    parser.add_argument("--format", help="format of every GRAPH, when the extensions do not tell")
    parser.add_argument(
        "--attacks",
        "-k",
        metavar="K",
        nargs="+",
        required=True,
        type=int_in(-INT32, INT32),
        help="numbers of vertices attacked at once, each from 1 to the vertices of every GRAPH",
    )
    parser.add_argument(
        "--seeds",
        metavar="SEED",
        nargs="+",
        default=[0],
        type=int_in(0, UINT64),
        help="seeds, one run each of the methods that take one (default: 0)",
    )
    parser.add_argument(
        "--methods",
        metavar="METHOD",
        nargs="+",
        default=["certified"],
        choices=batch.METHODS,
        help="search methods: {} (default: certified)".format(", ".join(batch.METHODS)),
    )
    parser.add_argument(
        "--db",
        default="results.sqlite",
        help="SQLite database the runs go to, created if needed (default: results.sqlite)",
    )
    where = parser.add_mutually_exclusive_group()
    where.add_argument(
        "--workers",
        metavar="N",
        type=int_in(1, 4096),
        help="worker processes of the local cluster (default: one per CPU this process may use)",
    )
    where.add_argument(
        "--scheduler",
        metavar="ADDRESS",
        help="use the existing Dask cluster whose scheduler is at ADDRESS (tcp://HOST:PORT)",
    )
    parser.add_argument("--retry-failed", action="store_true", help="run again the runs recorded as failed")
    parser.add_argument(
        "--search-trajectories",
        action="store_true",
        help="also record each search's own improvements over time, which 'report --plots' "
        "draws for vns (it reports them through its step lines: about a third fewer steps "
        "in a given time)",
    )
    parser.add_argument(
        "--bound",
        metavar="SECONDS",
        type=float_in(0.0, float(INT32)),
        default=None,
        help="first compute one lower bound per GRAPH and K (for at most SECONDS each, on the "
        "cluster), recorded with every run of that graph and K, so that 'report' shows the gaps",
    )
    parser.add_argument(
        "--quiet", "-q", action="store_true", help="one log line per finished run instead of a progress bar"
    )
    options = parser.add_argument_group(
        "search options (as for 'quorvel solve'; only those given are passed "
        "and recorded, the others keep solve's defaults)"
    )
    add_search_options(options, skip=_NOT_OPTIONS, given_only=True)


def run(args: argparse.Namespace) -> int:
    """Run ``quorvel batch`` with the parsed ``args``.

    Returns 0 when the batch ran (failed runs are recorded, not fatal), 130
    when Ctrl-C stopped it; a mistake in the command, a graph that cannot
    be read, a K out of range or a missing extra raises ``UserError``.
    """
    options: Dict[str, Any] = {
        option.name: getattr(args, option.name) for option in OPTIONS if hasattr(args, option.name)
    }
    directory = os.path.dirname(os.path.abspath(args.db))
    if not os.path.isdir(directory):
        raise UserError("{}: cannot create the database there, no such directory: {}".format(args.db, directory))
    require_extra("distributed", "'quorvel batch' needs")
    if not logging.getLogger().handlers:
        # Dask's event loop logs the ends of a lost connection under other modules' loggers, which
        # Python would print as bare tracebacks: the batch says what happened in one line.
        logging.getLogger().addHandler(logging.NullHandler())
    if args.bound is not None and not installed("exact"):
        raise UserError("--bound needs quorvel_tools.exact, which this installation does not have")
    for note in batch.seed_notes(args.methods, args.seeds):
        print("quorvel: {}".format(note), file=sys.stderr)
    try:
        with BatchReporter(args.quiet) as reporter:
            summary = batch.run(
                args.graphs,
                args.attacks,
                args.seeds,
                args.methods,
                db=args.db,
                options=options,
                workers=args.workers,
                scheduler=args.scheduler,
                retry_failed=args.retry_failed,
                format=args.format,
                progress=reporter,
                search_trajectories=args.search_trajectories,
                bound=args.bound,
            )
    except KeyboardInterrupt:
        print(
            "quorvel: interrupted; the finished runs are in {}, the same command resumes".format(printable(args.db)),
            file=sys.stderr,
        )
        from quorvel_tools.batch.cluster import end_children, left_running

        if left_running():
            # What is left is a cluster half started or half closed: its processes end now, with this one.
            end_children()
            sys.stdout.flush()
            sys.stderr.flush()
            os._exit(EXIT_INTERRUPTED)
        return EXIT_INTERRUPTED
    except (OSError, ValueError, sqlite3.Error) as error:  # unreadable graphs or database, bad values
        if isinstance(error, OSError) and error.filename is not None and error.strerror:
            raise UserError("{}: {}".format(error.filename, error.strerror)) from None
        raise UserError(str(error)) from None
    print(batch.summary_line(summary))
    return EXIT_OK
