"""Sum up a batch database: a table per graph and K, CSV, plots.

Print a table per graph and K of a database written by 'quorvel batch':
per method the best, mean, spread (standard deviation) and worst certified
weight over the seeds, and the gap of the best to the best lower bound any
run found, (best - bound) / best.
"""

import argparse
import importlib
import os
import sys

from quorvel_tools import results
from quorvel_tools.batch import EXTRA_HINT
from quorvel_tools.cli.parser import EXIT_OK, EXIT_USAGE


def add_arguments(parser: argparse.ArgumentParser) -> None:
    """The arguments of ``quorvel report``."""
    parser.add_argument("db", metavar="DB", help="the SQLite database of 'quorvel batch'")
    parser.add_argument("--csv", metavar="FILE", help="also write every run, one row each, to FILE as CSV")
    parser.add_argument(
        "--plots", metavar="DIR",
        help="also write plots to DIR (created if needed), PNG and SVG: per graph and K the certified weight "
        "over time (a line per seed, a panel per method) and a comparison of the methods",
    )


def _error(message: str) -> int:
    print("quorvel: error: {}".format(message), file=sys.stderr)
    return EXIT_USAGE


def run(args: argparse.Namespace) -> int:
    """Print the tables; write the CSV and plots asked for."""
    if args.plots is not None:
        try:
            importlib.import_module("matplotlib")
        except ImportError:
            return _error("plots need the experiments extra: {}".format(EXTRA_HINT))
    if args.csv is not None and not os.path.isdir(os.path.dirname(os.path.abspath(args.csv))):
        return _error("{}: cannot write there, no such directory".format(args.csv))
    try:
        made = results.report(args.db, csv_path=args.csv, plots=args.plots)
    except (OSError, ValueError) as error:
        if isinstance(error, OSError) and error.filename is not None and error.strerror:
            return _error("{}: {}".format(error.filename, error.strerror))
        return _error(str(error))
    sys.stdout.write(made.text or "{}: no runs recorded\n".format(args.db))
    if made.csv is not None:
        print("\nwrote {}".format(made.csv))
    if args.plots is not None:
        print("{}wrote {} plots to {}".format("" if made.csv else "\n", len(made.plots), args.plots))
    return EXIT_OK
