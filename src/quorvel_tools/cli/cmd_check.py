"""Check whether a labelling defends every attack of K vertices.

Check whether the labelling in LABELS defends every attack on K vertices of
GRAPH, and name an attack it loses if not.

LABELS ('-': standard input) holds one whole number per line (vertex 0
first), a JSON list of them, a JSON object from vertex name to label, or
the JSON file written by 'quorvel solve --json': K then defaults to the one
it was solved for, and a file made for another graph is refused.
"""

import argparse
import sys
import time

from quorvel_tools.certificate import certify
from quorvel_tools.cli import render
from quorvel_tools.cli.documents import exit_status, graph_document, run_sampled_check, versions
from quorvel_tools.cli.parser import (
    UserError,
    add_attack_argument,
    add_certify_arguments,
    add_graph_arguments,
    check_attack_argument,
    check_output_path,
    load_graph,
    os_message,
    write_json,
)
from quorvel_tools.formats import STDIO, GraphFormatError, read_labelling
from quorvel_tools.formats.sources import where
from quorvel_tools.graph_hash import graph_hash_v2
from quorvel_tools.result import certificate_dict, json_name


def add_arguments(parser: argparse.ArgumentParser) -> None:
    """The arguments of ``quorvel check``."""
    add_graph_arguments(parser)
    parser.add_argument("labels", metavar="LABELS", help="file with the labelling ('-' for standard input)")
    add_attack_argument(
        parser,
        required=False,
        help=(
            "number of vertices attacked at once, from 1 to the number of vertices; the labelling must defend every "
            "such attack (default: the K a 'quorvel solve --json' file for LABELS records)"
        ),
    )
    add_certify_arguments(parser)


def run(args: argparse.Namespace) -> int:
    """Run ``quorvel check`` with the parsed ``args``.

    Returns 0 when every attack is defended (and the sample agrees), else 1;
    a mistake in the command or its input files raises ``UserError``.
    """
    if args.graph == STDIO and args.labels == STDIO:
        raise UserError("GRAPH and LABELS cannot both be standard input")
    check_output_path(args.json, [args.graph, args.labels])
    neighbors, nodes = load_graph(args.graph, args.format, args.directed)
    if args.attacks is not None:
        check_attack_argument(args.attacks, len(neighbors))
    try:
        labels, recorded_k, _ = read_labelling(args.labels, len(neighbors), nodes, graph_hash_v2(neighbors))
    except GraphFormatError as error:
        raise UserError(str(error)) from None
    except OSError as error:
        raise UserError(os_message(error)) from None
    k = args.attacks if args.attacks is not None else recorded_k
    if k is None:
        raise UserError(
            "--attacks/-k is required: {} records no K (only a 'quorvel solve --json' file does)".format(
                where(args.labels)
            )
        )
    check_attack_argument(k, len(neighbors))
    started = time.perf_counter()
    certificate = certify(neighbors, labels, k)
    certify_time = time.perf_counter() - started
    sampled = run_sampled_check(neighbors, labels, k, args.certify_budget) if args.certify == "sampled" else None

    out = sys.stderr if args.json == STDIO else sys.stdout
    out.write("\n".join(render.check_report(args.graph, neighbors, nodes, labels, k, certificate, sampled)) + "\n")
    out.flush()
    if args.json:
        names = [json_name(node) for node in nodes] if nodes is not None else list(range(len(neighbors)))
        write_json(
            args.json,
            {
                "command": "check",
                "graph": graph_document(args.graph, args.format, neighbors),
                "k": k,
                "labels": labels,
                "nodes": names,
                "labels_by_node": [[name, label] for name, label in zip(names, labels)],
                "weight": sum(labels),
                "defended": certificate.defended,
                "certificate": dict(certificate_dict(certificate, names), time=certify_time),
                "sampled_certification": None if sampled is None else sampled.to_dict(),
                "versions": versions(),
            },
        )
    return exit_status(certificate.defended, sampled)
