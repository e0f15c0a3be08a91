"""Draw a graph with a labelling, as PNG, SVG or PDF.

Draw GRAPH with every vertex coloured and marked with its label.  With
--attacks the labelling is checked exactly, and when it loses an attack of K
vertices that attack is ringed in red.
"""

import argparse
import sys
from typing import Any, List, Optional, Tuple

from quorvel_tools.cli.parser import (
    EXIT_OK,
    EXIT_UNDEFENDED,
    UserError,
    check_output_path,
    require_extra,
    warnings_as_lines,
)
from quorvel_tools.formats import GraphFormatError, read_labels
from quorvel_tools.formats.sources import read_bytes

#: Graphs without coordinates larger than this get a note that a layout placed their vertices.
LAYOUT_NOTE_FROM = 500

EPILOG = """\
exit status: 0 picture written (and, with --attacks, every attack defended),
1 picture written with an undefended attack, 2 mistake in the command or an
input file."""


def add_arguments(parser: argparse.ArgumentParser) -> None:
    """Add the arguments of ``quorvel plot`` to its subcommand's ``parser``."""
    parser.add_argument("graph", metavar="GRAPH", help="graph file, or the name of a bundled example")
    parser.add_argument(
        "labels",
        metavar="LABELS",
        help="the labelling: one whole number per line, a JSON list, or a 'solve --json' file",
    )
    parser.add_argument(
        "--output",
        "-o",
        metavar="FILE",
        required=True,
        help="picture to write; its extension (.png, .svg, .pdf) chooses the format",
    )
    parser.add_argument(
        "--attacks",
        "-k",
        metavar="K",
        type=int,
        help="check the labelling against every attack of K vertices and show one it loses",
    )
    parser.add_argument("--format", help="format of GRAPH, when its extension does not tell")
    parser.add_argument(
        "--directed",
        action="store_true",
        help="GRAPH is directed (an asymmetric matrix, a GraphML or GML file that says so); drawn without arrows",
    )
    parser.add_argument(
        "--positions",
        metavar="FILE",
        help="vertex coordinates, 'x y' per line in vertex order (default: the x and y of "
        "the nodes of a GraphML or GML file, else a spring layout)",
    )
    parser.add_argument("--title", help="title of the picture (default: size, weight and verdict)")


def _read_text(path: str) -> str:
    try:
        return read_bytes(path, text=True, max_line=1 << 16).decode("utf-8")
    except GraphFormatError as error:
        raise UserError(str(error)) from None
    except OSError as error:
        raise UserError("{}: {}".format(path, error.strerror or error)) from None


def _read_labelling(path: str, neighbors: List[List[int]], nodes: Optional[List[Any]]) -> List[int]:
    try:
        return read_labels(path, len(neighbors), nodes)
    except OSError as error:
        raise UserError("{}: {}".format(path, error.strerror or error)) from None
    except ValueError as error:
        raise UserError(str(error)) from None


def read_positions(path: str) -> List[Tuple[float, float]]:
    """Read vertex coordinates, ``x y`` (or ``x,y``) per line, ``#`` comments.

    Parameters
    ----------
    path : str
        The file.

    Returns
    -------
    list of (float, float)
        One point per line that is not blank or a comment.

    Raises
    ------
    UserError
        For a file that cannot be read or a line that is not two numbers.
    """
    points = []
    for number, line in enumerate(_read_text(path).splitlines(), start=1):
        fields = line.split("#", 1)[0].replace(",", " ").split()
        if not fields:
            continue
        try:
            if len(fields) != 2:
                raise ValueError
            points.append((float(fields[0]), float(fields[1])))
        except ValueError:
            raise UserError("{}, line {}: expected two numbers 'x y'".format(path, number)) from None
    return points


def run(args: argparse.Namespace) -> int:
    """Run ``quorvel plot`` with the parsed ``args``: write the picture.

    Returns 0, or 1 when the labelling loses an attack of ``--attacks``; an
    input that cannot be used, a place that cannot be written or a missing
    extra raises ``UserError``.
    """
    require_extra("matplotlib", "'quorvel plot' needs")
    from quorvel_tools.certificate import certify
    from quorvel_tools.graphs import check_attack_size, to_adjacency_lists
    from quorvel_tools.plot import Positions, file_positions, plot_labelling

    check_output_path(args.output, [args.graph, args.labels, args.positions])
    try:
        with warnings_as_lines():
            neighbors, nodes = to_adjacency_lists(args.graph, format=args.format, directed=args.directed)
    except OSError as error:
        raise UserError("{}: {}".format(error.filename or args.graph, error.strerror or error)) from None
    except ValueError as error:
        raise UserError(str(error)) from None
    if args.attacks is not None:
        try:
            check_attack_size(args.attacks, len(neighbors))
        except ValueError as error:
            raise UserError("{}: {}".format(args.graph, error)) from None
    labels = _read_labelling(args.labels, neighbors, nodes)
    positions: Optional[Positions] = None
    given = file_positions(args.graph)
    names = list(nodes) if nodes is not None else list(range(len(neighbors)))
    if given is not None and all(name in given for name in names):
        positions = [given[name] for name in names]
    if args.positions is not None:
        positions = read_positions(args.positions)
        if len(positions) != len(neighbors):
            raise UserError(
                "{} gives {} points, the graph has {} vertices".format(args.positions, len(positions), len(neighbors))
            )
    if positions is None and len(neighbors) > LAYOUT_NOTE_FROM:
        print(
            "quorvel: note: {} gives no vertex coordinates, so its {:,} vertices are placed by a spring layout "
            "(--positions FILE, or x and y in a GraphML or GML file, places them)".format(args.graph, len(neighbors)),
            file=sys.stderr,
        )
    try:
        plot_labelling(
            neighbors, labels, k=args.attacks, nodes=nodes, positions=positions, path=args.output, title=args.title
        )
    except ValueError as error:  # e.g. an extension matplotlib cannot write
        raise UserError("{}: {}".format(args.output, error)) from None
    print("wrote {}".format(args.output))
    if args.attacks is not None and not certify(neighbors, labels, args.attacks).defended:
        return EXIT_UNDEFENDED
    return EXIT_OK
