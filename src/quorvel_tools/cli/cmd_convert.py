"""Write a graph file in another format.

Read GRAPH in any supported format and write it to OUT ('-': standard
output) in the format --to names, else the one OUT's extension stands for.
Vertex names are kept by the edge list, GraphML, GML and adjacency-list
formats; the matrix and DIMACS number the vertices.  Node attributes of a
GraphML or GML file (coordinates, for instance) are kept by GraphML and GML;
converting them to another format says that they are left out.
"""

import argparse
import sys
from typing import Optional

from quorvel_tools._printable import printable
from quorvel_tools.cli.parser import (
    EXIT_OK,
    UserError,
    add_graph_arguments,
    check_output_path,
    load_graph,
    os_message,
    plural,
)
from quorvel_tools.formats import (
    DESCRIPTIONS,
    FORMATS,
    STDIO,
    count_edges,
    format_for_path,
    read_node_attributes,
    write_graph,
)


def add_arguments(parser: argparse.ArgumentParser) -> None:
    """Add the arguments of ``quorvel convert`` to its subcommand's ``parser``."""
    add_graph_arguments(parser)
    parser.add_argument("out", metavar="OUT", help="file to write (replaced if it exists), '-' for standard output")
    parser.add_argument("--to", choices=FORMATS, help="format to write (default: from the extension of OUT)")


def run(args: argparse.Namespace) -> int:
    """Run ``quorvel convert`` with the parsed ``args``.

    Returns 0; a graph that cannot be read or a file that cannot be written
    raises ``UserError``.
    """
    check_output_path(args.out, [args.graph])
    target: Optional[str] = args.to or format_for_path(args.out)
    if args.directed and target is not None and target != "matrix":
        raise UserError(
            "--directed: only the matrix format keeps directed lists; {} is undirected".format(DESCRIPTIONS[target])
        )
    neighbors, nodes = load_graph(args.graph, args.format, args.directed)
    attributes = read_node_attributes(args.graph, args.format)
    try:
        format = write_graph(neighbors, args.out, format=args.to, nodes=nodes, attributes=attributes)
    except OSError as error:
        raise UserError(os_message(error)) from None
    except ValueError as error:
        raise UserError("{} (use --to)".format(error) if args.to is None else str(error)) from None
    # With the graph on standard output, the note goes to standard error.
    note = sys.stderr if args.out == STDIO else sys.stdout
    print(
        "Wrote {}: {}, {}, as {}".format(
            "standard output" if args.out == STDIO else printable(args.out),
            plural(len(neighbors), "vertex", "vertices"),
            plural(count_edges(neighbors), "edge"),
            DESCRIPTIONS[format],
        ),
        file=note,
    )
    if attributes and format not in ("graphml", "gml"):
        kept = sorted({key for values in attributes.values() for key in values})
        print(
            "quorvel: note: the node attributes ({}) are left out: {} cannot hold them; GraphML and GML can".format(
                ", ".join(kept), DESCRIPTIONS[format]
            ),
            file=sys.stderr,
        )
    return EXIT_OK
