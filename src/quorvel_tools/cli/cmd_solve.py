"""Find a light labelling that defends every attack of K vertices.

Search for a light labelling of GRAPH that defends every attack on K vertices.

The certified search (the default) only ever holds labellings proven to defend
every attack; the module's search (--method vns) checks samples of the attacks
only.  Either way the result is then repaired (units added until an exact check
proves every attack defended) and tightened (units taken away while that stays
true).  The report gives the certified weight and verdict first, then the lower
bound when one is known (--bound, --exact), then the search's own figures.

While the search runs on a terminal, a status line on standard error shows its
progress (not with --quiet).  --verbose shows the module's search step by step,
also on standard error, instead.
"""

import argparse
import contextlib
import math
import signal
import sys
from types import FrameType
from typing import Any, Optional, cast

from quorvel_tools.cli import render, status
from quorvel_tools.cli.documents import exit_status, graph_document, run_sampled_check, versions
from quorvel_tools.cli.parser import (
    EXIT_INTERRUPTED,
    INT32,
    UserError,
    add_attack_argument,
    add_certify_arguments,
    add_graph_arguments,
    add_search_options,
    check_attack_argument,
    check_output_path,
    float_in,
    load_graph,
    os_message,
    search_options,
    write_json,
)
from quorvel_tools.cli.signals import deferred_presses
from quorvel_tools.formats import STDIO, GraphFormatError, read_labels
from quorvel_tools.installation import default_method, installed
from quorvel_tools.options import SearchOptions, unused_options, used_options
from quorvel_tools.result import METHODS, Method, SolveResult
from quorvel_tools.solve import FINISHING, solve


def add_arguments(parser: argparse.ArgumentParser) -> None:
    """The arguments of ``quorvel solve``."""
    add_graph_arguments(parser)
    add_attack_argument(parser)
    method = parser.add_argument_group("method")
    method.add_argument(
        "--method",
        choices=METHODS,
        default=None,
        help="'certified': the certified search; 'vns': the module's search; 'exact': an optimal labelling "
        "with its proof, or the best found and a lower bound (default: {})".format(default_method()),
    )
    method.add_argument(
        "--exact", dest="method", action="store_const", const="exact", help="the same as --method exact"
    )
    method.add_argument(
        "--start",
        metavar="LABELS",
        default=None,
        help="with --exact: start from this labelling file (as 'quorvel check' reads it; default: the certified "
        "search's labelling after a tenth of the time limit)",
    )
    method.add_argument(
        "--bound",
        metavar="SECONDS",
        nargs="?",
        const=True,
        default=None,
        type=float_in(0.0, float(INT32)),
        help="first compute a lower bound (for at most SECONDS, default the time limit), "
        "to report how far the weight can be from optimal",
    )
    search = parser.add_argument_group("search options (the defaults suit graphs of a few hundred vertices)")
    add_search_options(search)
    output = parser.add_argument_group("result")
    output.add_argument(
        "--raw",
        action="store_true",
        help="skip repair and tighten: report the search's own labelling and whether it defends every attack",
    )
    output.add_argument("--show-labels", action="store_true", help="print the labelling (by vertex name)")
    output.add_argument(
        "--quiet",
        "-q",
        action="store_true",
        help="no status line while the search runs (for --method vns the line is read from the module's "
        "step lines, which costs the search some speed)",
    )
    add_certify_arguments(output)


def run(args: argparse.Namespace) -> int:
    """Run ``quorvel solve`` with the parsed ``args``.

    Returns 0 when every attack is defended, 1 when one is not, 130 when
    interrupted; a mistake in the command or its input files raises
    ``UserError``.
    """
    if args.k_max < args.k_min:
        raise UserError("--k-max ({}) must not be smaller than --k-min ({})".format(args.k_max, args.k_min))
    method = args.method or default_method()
    for needed, what in ((method, "--method " + method), ("exact" if args.bound else "vns", "--bound")):
        if not installed(needed):
            raise UserError("{} needs quorvel_tools.{}, which this installation does not have".format(what, needed))
    if args.start is not None and method != "exact":
        raise UserError("--start applies to --method exact only, not to --method {}".format(method))
    if args.start == STDIO and args.graph == STDIO:
        raise UserError("GRAPH and --start cannot both be standard input")
    check_output_path(args.json, [args.graph, args.start])
    graph = load_graph(args.graph, args.format, args.directed)
    check_attack_argument(args.attacks, len(graph.neighbors))
    start = None
    if args.start is not None:
        try:
            start = read_labels(args.start, len(graph.neighbors), graph.nodes)
        except GraphFormatError as error:
            raise UserError(str(error)) from None
        except OSError as error:
            raise UserError(os_message(error)) from None
    options = search_options(args)
    _refuse_unused(options, method, start is not None)
    line = _status_line(args, method)
    with TwoStepStop(method, line) as stop:
        try:
            with line if line is not None else contextlib.nullcontext():
                result = solve(
                    graph,
                    args.attacks,
                    method=cast(Method, method),
                    certified=not args.raw,
                    bound=args.bound,
                    progress=line.update if line is not None else None,
                    start=start,
                    options=options,
                )
        except MemoryError as error:
            raise UserError(
                str(error) or "not enough memory to search this graph with K = {}".format(args.attacks)
            ) from None
        return _report(args, result, stop)


def _refuse_unused(options: SearchOptions, method: str, has_start: bool) -> None:
    """Refuse the options set away from their defaults that ``method`` does not use, by their flags."""
    unused = unused_options(options, method, has_start)
    if unused:
        raise UserError(
            "{} {} not apply to --method {}{} (it uses {})".format(
                ", ".join(map(_flag, unused)),
                "does" if len(unused) == 1 else "do",
                method,
                " with --start" if has_start else "",
                ", ".join(map(_flag, used_options(method, has_start))),
            )
        )


def _status_line(args: argparse.Namespace, method: str) -> Optional[status.StatusLine]:
    """The status line on standard error, unless it is not a terminal, ``--quiet`` or ``--verbose``."""
    # The module's --verbose lines share standard error with the status line: one or the other.
    if args.verbose or not status.wanted(sys.stderr, args.quiet):
        return None
    first = "starting the search..."
    if method == "exact":
        # Until the first labelling is certified, say what runs and for how long at most.
        first = "solving exactly (packing bound, certified start, then HiGHS) for at most {:g} s...".format(
            args.time_limit
        )
    elif args.bound:
        first = "computing a lower bound..."
    return status.StatusLine(math.ceil(args.time_limit) if method == "vns" else args.time_limit, first=first)


def _flag(name: str) -> str:
    return "--" + name.replace("_", "-")


def _report(args: argparse.Namespace, result: SolveResult, stop: "TwoStepStop") -> int:
    """Check a sample if asked, print the report, write the JSON; return the exit status."""
    sampled = None
    if args.certify == "sampled":
        sampled = run_sampled_check(result.neighbors, result.labels, args.attacks, args.certify_budget)

    report = render.solve_report(result, args.graph, sampled, args.show_labels)
    out = sys.stderr if args.json == STDIO else sys.stdout
    stop.output()
    with deferred_presses() as presses:  # the report and the JSON are written whole, whatever is pressed
        out.write("\n".join(report) + "\n")
        out.flush()
        if args.json:
            document = result.to_dict(share=True)
            document.update(
                command="solve",
                graph=graph_document(args.graph, args.format, result.neighbors),
                sampled_certification=None if sampled is None else sampled.to_dict(),
                versions=versions(),
            )
            write_json(args.json, document)
    if result.interrupted or stop.presses or presses.count:
        return EXIT_INTERRUPTED
    return exit_status(result.defended, sampled)


STOPPING = "Stopping: certifying the best labelling found (Ctrl-C again to stop now)"
STOPPING_VNS = (
    "Stopping: the module's search keeps its labelling; certifying its greedy start (Ctrl-C again to stop now)"
)


class TwoStepStop:
    """Ctrl-C during ``quorvel solve``: the first press finishes, the second cuts the finish short.

    The first press ends the search and says at once what is being finished
    (the certificate, repair and tighten of the best labelling).  A second
    press during that finish makes :func:`~quorvel_tools.solve.solve` return
    the labelling the method certified itself.  Once :meth:`output` is
    called, presses only count: the report and the JSON are written whole.
    The module's search keeps its labelling to itself: the first press
    finishes the greedy labelling it started from instead, and a second
    ends the command, as nothing certified is held yet.

    Parameters
    ----------
    method : str
        The method that runs.
    line : StatusLine or None
        The status line, removed before the message is shown.
    """

    def __init__(self, method: str, line: Optional[status.StatusLine]):
        self._message = STOPPING_VNS if method == "vns" else STOPPING
        self._line = line
        self._writing = False
        self.presses = 0
        self._previous: Any = None

    def __enter__(self) -> "TwoStepStop":
        self._previous = signal.signal(signal.SIGINT, self._on_interrupt)
        return self

    def __exit__(self, *exception: Any) -> None:
        signal.signal(signal.SIGINT, self._previous)

    def output(self) -> None:
        """From now on a press is counted, not raised."""
        self._writing = True

    def _on_interrupt(self, signum: int, frame: Optional[FrameType]) -> None:
        self.presses += 1
        if self.presses == 1:
            if self._line is not None:
                self._line.stop()
            sys.stderr.write(self._message + "\n")
            sys.stderr.flush()
            raise KeyboardInterrupt
        # Between the search's end and the finish the result is not yet safe:
        # the press is kept for the finish, which it then ends.
        if not self._writing:
            FINISHING.press()
