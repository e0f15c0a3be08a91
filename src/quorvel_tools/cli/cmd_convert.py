"""Write a graph file in another format.

Read GRAPH in any supported format and write it to OUT ('-': standard
output) in the format --to names, else the one OUT's extension stands for.
Vertex names are kept by the edge list, GraphML, GML and adjacency-list
formats; the matrix and DIMACS number the vertices.
"""

import argparse
import sys
from typing import Optional

from quorvel_tools.cli.parser import (
    EXIT_OK,
    UserError,
    add_graph_arguments,
    check_output_path,
    load_graph,
    os_message,
    plural,
)
from quorvel_tools.formats import DESCRIPTIONS, FORMATS, STDIO, count_edges, format_for_path, write_graph


def add_arguments(parser: argparse.ArgumentParser) -> None:
    """Add the arguments of ``quorvel convert``.

    Parameters
    ----------
    parser : argparse.ArgumentParser
        The subcommand's parser.
    """
    add_graph_arguments(parser)
    parser.add_argument("out", metavar="OUT", help="file to write (replaced if it exists), '-' for standard output")
    parser.add_argument("--to", choices=FORMATS, help="format to write (default: from the extension of OUT)")


def run(args: argparse.Namespace) -> int:
    """Run ``quorvel convert``.

    Parameters
    ----------
    args : argparse.Namespace
        The parsed command line.

    Returns
    -------
    int
        The exit status.

    Raises
    ------
    UserError
        For a graph that cannot be read or a file that cannot be written.
    """
    check_output_path(args.out)
    target: Optional[str] = args.to or format_for_path(args.out)
    if args.directed and target is not None and target != "matrix":
        raise UserError("--directed: only the matrix format keeps directed lists; {} is undirected".format(
            DESCRIPTIONS[target]))
    neighbors, nodes = load_graph(args.graph, args.format, args.directed)
    try:
        format = write_graph(neighbors, args.out, format=args.to, nodes=nodes)
    except OSError as error:
        raise UserError(os_message(error)) from None
    except ValueError as error:
        raise UserError("{} (use --to)".format(error) if args.to is None else str(error)) from None
    # With the graph on standard output, the note goes to standard error.
    note = sys.stderr if args.out == STDIO else sys.stdout
    print("Wrote {}: {}, {}, as {}".format(
        "standard output" if args.out == STDIO else args.out,
        plural(len(neighbors), "vertex", "vertices"), plural(count_edges(neighbors), "edge"), DESCRIPTIONS[format],
    ), file=note)
    return EXIT_OK


