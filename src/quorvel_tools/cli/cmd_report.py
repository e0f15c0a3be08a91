"""Sum up a batch database: a table per graph and K, CSV, plots.

Print a table per graph and K of a database written by 'quorvel batch':
per method the best, mean, spread (standard deviation over the seeds, for a
method with a seed) and worst certified weight, and the gap of the best to
the best lower bound any run found, (best - bound) / best.
"""

import argparse
import os
import sqlite3
import sys

from quorvel_tools._printable import printable
from quorvel_tools.batch.reporting import report
from quorvel_tools.cli.parser import EXIT_OK, UserError, check_output_path, require_extra


def add_arguments(parser: argparse.ArgumentParser) -> None:
    """Add the arguments of ``quorvel report`` to its subcommand's ``parser``."""
    parser.add_argument("db", metavar="DB", help="the SQLite database of 'quorvel batch'")
    parser.add_argument("--csv", metavar="FILE", help="also write every run, one row each, to FILE as CSV")
    parser.add_argument(
        "--plots",
        metavar="DIR",
        help="also write plots to DIR (created if needed), PNG and SVG: per graph and K the weight over time "
        "(a line per run, a panel per method) and a comparison of the methods",
    )


def run(args: argparse.Namespace) -> int:
    """Run ``quorvel report`` with the parsed ``args``: print the tables, write the CSV and plots asked for.

    Returns 0: every refusal (a database that cannot be read, a place that
    cannot be written, a missing extra) is a ``UserError``.
    """
    if args.plots is not None:
        require_extra("matplotlib", "plots need")
    check_output_path(args.csv, [args.db])
    if args.plots is not None and os.path.lexists(args.plots) and not os.path.isdir(args.plots):
        raise UserError("{}: is not a directory; the plots go into a directory".format(printable(args.plots)))
    try:
        made = report(args.db, csv_path=args.csv, plots=args.plots)
    except (OSError, ValueError, sqlite3.Error) as error:
        if isinstance(error, OSError) and error.filename is not None and error.strerror:
            raise UserError("{}: {}".format(error.filename, error.strerror)) from None
        raise UserError(str(error)) from None
    sys.stdout.write(made.text or "{}: no runs recorded\n".format(args.db))
    if made.csv is not None:
        print("\nwrote {}".format(printable(made.csv)))
    if args.plots is not None:
        print("{}wrote {} plots to {}".format("" if made.csv else "\n", len(made.plots), printable(args.plots)))
    return EXIT_OK
