"""List the bundled example graphs.

List the example graphs that come with quorvel.  Their names can be given
wherever a GRAPH is expected, e.g. 'quorvel solve grid-6x6 --attacks 2'.
"""

import argparse

from quorvel_tools import examples
from quorvel_tools.cli.parser import EXIT_OK, plural
from quorvel_tools.formats import count_edges, read_graph


def add_arguments(parser: argparse.ArgumentParser) -> None:
    """Add the arguments of ``quorvel examples`` (it has none).

    Parameters
    ----------
    parser : argparse.ArgumentParser
        The subcommand's parser.
    """


def run(args: argparse.Namespace) -> int:
    """Print one line per example (name, size, description); returns 0."""
    rows = []
    for name in examples.names():
        graph = read_graph(name)
        rows.append(
            (
                name,
                plural(len(graph), "vertex", "vertices"),
                plural(count_edges(graph), "edge"),
                examples.describe(name),
            )
        )
    widths = [max(len(row[i]) for row in rows) for i in range(3)]
    for row in rows:
        print("{:<{}}  {:>{}}  {:>{}}  {}".format(row[0], widths[0], row[1], widths[1], row[2], widths[2], row[3]))
    return EXIT_OK
