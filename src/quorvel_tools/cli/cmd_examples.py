"""``quorvel examples``: the bundled example graphs."""

import argparse
from typing import Any

from quorvel_tools import examples
from quorvel_tools.cli.parser import EXIT_OK, plural
from quorvel_tools.formats import count_edges, read_graph


def register(subparsers: "argparse._SubParsersAction[Any]") -> None:
    """Add ``examples`` to the command's subparsers."""
    parser = subparsers.add_parser(
        "examples",
        help="list the bundled example graphs",
        description="List the example graphs that come with quorvel.  Their names can be given "
        "wherever a GRAPH is expected, e.g. 'quorvel solve grid-6x6 --attacks 2'.",
    )
    parser.set_defaults(run=run)


def run(args: argparse.Namespace) -> int:
    """Print one line per example: name, size, description."""
    rows = []
    for name in examples.names():
        graph = read_graph(name)
        rows.append((name, plural(len(graph), "vertex", "vertices"), plural(count_edges(graph), "edge"), examples.describe(name)))
    widths = [max(len(row[i]) for row in rows) for i in range(3)]
    for row in rows:
        print("{:<{}}  {:>{}}  {:>{}}  {}".format(row[0], widths[0], row[1], widths[1], row[2], widths[2], row[3]))
    return EXIT_OK
