"""The ``quorvel`` command: solve a graph, check a labelling, convert a graph file.

Exit status: 0 on success, 1 when a labelling leaves an attack undefended,
2 for a mistake in the command (bad option, missing or unreadable file),
130 when interrupted with Ctrl-C, 3 for an internal error.
"""

import argparse
import contextlib
import io
import json
import math
import os
import platform
import re
import sys
import textwrap
import time
import traceback
from typing import Any, Callable, Dict, Iterator, List, NoReturn, Optional, Sequence

import quorvel

from quorvel_tools import __version__, examples
from quorvel_tools.certificate import Certificate, certify
from quorvel_tools.formats import (
    FORMATS,
    GraphFormatError,
    count_edges,
    format_for_path,
    read_graph,
    resolve_graph_path,
    write_matrix,
)
from quorvel_tools._atomic import write_text_atomically
from quorvel_tools.solve import SEARCH_OPTIONS, SolveResult, solve

EXIT_OK = 0
EXIT_UNDEFENDED = 1
EXIT_USAGE = 2
EXIT_INTERNAL = 3
EXIT_INTERRUPTED = 130

_INT32 = 2 ** 31 - 1
_UINT64 = 2 ** 64 - 1
_DEFAULT_CERTIFY_BUDGET = 1_000_000
_LABEL_WIDTH = 22  # column where the values of the summary start


class UserError(Exception):
    """A mistake in the command line or its input files: one line, exit status 2."""


class _Parser(argparse.ArgumentParser):
    """Reports usage errors as one line instead of usage text plus a line."""

    def error(self, message: str) -> NoReturn:
        raise UserError("{} (see '{} --help')".format(message, self.prog))


# ------------------------------------------------------------ option types


def _int_in(low: int, high: int) -> Callable[[str], int]:
    def convert(text: str) -> int:
        try:
            value = int(text.replace("_", "").replace(",", ""))
        except ValueError:
            raise argparse.ArgumentTypeError("{!r} is not a whole number".format(text)) from None
        if not low <= value <= high:
            raise argparse.ArgumentTypeError(_range_message(value, low, high))
        return value

    return convert


def _float_in(low: float, high: float) -> Callable[[str], float]:
    def convert(text: str) -> float:
        try:
            value = float(text)
        except ValueError:
            raise argparse.ArgumentTypeError("{!r} is not a number".format(text)) from None
        if not low <= value <= high:  # also refuses nan
            raise argparse.ArgumentTypeError("{} is not between {} and {}".format(text, low, high))
        return value

    return convert


def _range_message(value: int, low: int, high: int) -> str:
    if value < low:
        return "{} is too small (at least {})".format(value, low)
    return "{} is too large (at most {:,})".format(value, high)


def _show(value: Any) -> str:
    if isinstance(value, int) and not isinstance(value, bool) and abs(value) >= 10_000:
        return "{:,}".format(value)
    return str(value)


# ------------------------------------------------------------------ parser


_GRAPH_HELP = (
    "graph file, or the name of a bundled example (see 'quorvel examples'); "
    "the format follows from the extension unless --format names it"
)

_FORMAT_EPILOG = """\
graph formats (--format, or by extension):
  matrix    adjacency matrix: one row per line, comma-separated, 1 = edge
            (.csv, .adj, .matrix)
  edgelist  one edge 'u v' per line, vertices numbered from 0, '#' comments
            (.edges, .el, .edgelist)
  dimacs    'p edge N M' then 'e u v' lines, vertices numbered from 1,
            'c' comments (.col, .dimacs, .clq)
edge lists and DIMACS files are undirected; self-loops and repeated edges
are dropped.  Vertices are numbered from 0 in everything quorvel prints.

exit status: 0 all attacks defended, 1 an attack is undefended, 2 mistake
in the command or an input file, 130 interrupted (Ctrl-C)."""


def _add_graph_arguments(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("graph", metavar="GRAPH", help=_GRAPH_HELP)
    parser.add_argument("--format", choices=FORMATS, help="format of GRAPH, when its extension does not tell")


def _add_attack_argument(parser: argparse.ArgumentParser) -> None:
    parser.add_argument(
        "--attacks", "-k", metavar="K", required=True, type=_int_in(0, _INT32),
        help="number of vertices attacked at once; the labelling must defend every such attack",
    )


def _add_certify_arguments(parser: "argparse._ActionsContainer") -> None:
    parser.add_argument(
        "--certify", choices=("exact", "sampled"), default="exact",
        help="'exact' (always done) proves the verdict for every attack of K vertices; "
        "'sampled' also runs the module's own check on an evenly spaced sample of the attacks, "
        "for comparison (it lists every attack in memory first, so keep it to small graphs) "
        "(default: exact)",
    )
    parser.add_argument(
        "--certify-budget", metavar="N", type=_int_in(1, _UINT64), default=_DEFAULT_CERTIFY_BUDGET,
        help="how many attacks the sampled check examines at least (all of them when there are "
        "fewer) (default: {})".format(_show(_DEFAULT_CERTIFY_BUDGET)),
    )
    parser.add_argument(
        "--json", metavar="FILE",
        help="also write the full result (parameters, labelling, figures, verdict, versions) "
        "to FILE as JSON; the file appears complete or not at all",
    )


def build_parser() -> argparse.ArgumentParser:
    parser = _Parser(
        prog="quorvel",
        description="Find cheap labellings of a graph that withstand attacks on several vertices at once. "
        "A labelling puts units on the vertices; an attacked vertex without units must get one from a "
        "neighbour, and a vertex always keeps one unit for itself.",
        epilog="Run 'quorvel COMMAND --help' for the options of a command.",
    )
    parser.add_argument("--version", action="version", version="quorvel {}".format(__version__))
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", parser_class=_Parser)
    commands.required = True

    formatter = argparse.RawDescriptionHelpFormatter

    solve_parser = commands.add_parser(
        "solve",
        help="find a light labelling that defends every attack of K vertices",
        formatter_class=formatter,
        description=textwrap.dedent(
            """\
            Search for a light labelling of GRAPH that defends every attack on K vertices.

            The search checks its labellings against samples of the attacks only; its
            result is then repaired (units added until every attack is defended, proven
            by an exact check) and tightened (units taken away while that stays true).
            The summary shows the search's own weight beside the certified one."""
        ),
        epilog=_FORMAT_EPILOG,
    )
    _add_graph_arguments(solve_parser)
    _add_attack_argument(solve_parser)
    search = solve_parser.add_argument_group("search options (the defaults suit graphs of a few hundred vertices)")
    for option in SEARCH_OPTIONS:
        flag = "--" + option.name.replace("_", "-")
        if option.type is bool:
            search.add_argument(flag, action="store_true", help=option.help)
        elif option.type is float:
            search.add_argument(
                flag, metavar="P", type=_float_in(option.low, option.high), default=option.default,
                help="{} (default: {})".format(option.help, _show(option.default)),
            )
        else:
            search.add_argument(
                flag, metavar="N", type=_int_in(option.low, option.high), default=option.default,
                help="{} (default: {})".format(option.help, _show(option.default)),
            )
    output = solve_parser.add_argument_group("result")
    output.add_argument(
        "--raw", action="store_true",
        help="skip repair and tighten: report the search's own labelling and whether it defends every attack",
    )
    output.add_argument("--show-labels", action="store_true", help="print the labelling itself")
    _add_certify_arguments(output)
    solve_parser.set_defaults(run=_run_solve)

    check_parser = commands.add_parser(
        "check",
        help="check whether a labelling defends every attack of K vertices",
        formatter_class=formatter,
        description=textwrap.dedent(
            """\
            Check whether the labelling in LABELS defends every attack on K vertices of
            GRAPH, and name an attack it loses if not.

            LABELS holds one whole number per line (vertex 0 first), or a JSON list of
            them, or the JSON file written by 'quorvel solve --json'."""
        ),
        epilog=_FORMAT_EPILOG,
    )
    _add_graph_arguments(check_parser)
    check_parser.add_argument("labels", metavar="LABELS", help="file with the labelling")
    _add_attack_argument(check_parser)
    _add_certify_arguments(check_parser)
    check_parser.set_defaults(run=_run_check)

    convert_parser = commands.add_parser(
        "convert",
        help="write a graph file as an adjacency matrix",
        formatter_class=formatter,
        description="Read GRAPH in any supported format and write it to OUT as an adjacency matrix "
        "(one row per line, comma-separated, 1 = edge), the format the module reads.",
        epilog=_FORMAT_EPILOG,
    )
    _add_graph_arguments(convert_parser)
    convert_parser.add_argument("out", metavar="OUT", help="file to write (replaced if it exists)")
    convert_parser.set_defaults(run=_run_convert)

    examples_parser = commands.add_parser(
        "examples",
        help="list the bundled example graphs",
        description="List the example graphs that come with quorvel.  Their names can be given "
        "wherever a GRAPH is expected, e.g. 'quorvel solve grid-6x6 --attacks 2'.",
    )
    examples_parser.set_defaults(run=_run_examples)
    return parser


# ------------------------------------------------------------------ inputs


def _os_message(error: OSError) -> str:
    if error.filename is not None and error.strerror:
        return "{}: {}".format(error.filename, error.strerror)
    return str(error)


def _load_graph(args: argparse.Namespace) -> List[List[int]]:
    try:
        return read_graph(args.graph, format=args.format)
    except GraphFormatError as error:
        raise UserError(str(error)) from None
    except OSError as error:
        raise UserError(_os_message(error)) from None


_INTEGER = re.compile(r"[+-]?[0-9]+")


def read_labels(path: str) -> List[int]:
    """A labelling from a file: one integer per line, a JSON list, or a ``solve --json`` file."""
    try:
        with open(path, "r", encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError as error:
        raise UserError(_os_message(error)) from None
    if text.lstrip().startswith(("[", "{")):
        try:
            data = json.loads(text)
        except json.JSONDecodeError as error:
            raise UserError("{}, line {}: not valid JSON: {}".format(path, error.lineno, error.msg)) from None
        if isinstance(data, dict) and "labels" in data:
            data = data["labels"]
        if not isinstance(data, list) or not all(isinstance(x, int) and not isinstance(x, bool) for x in data):
            raise UserError("{}: expected a JSON list of whole numbers".format(path))
        labels = data
    else:
        labels = []
        for number, line in enumerate(text.splitlines(), start=1):
            field = line.strip()
            if not field or field.startswith("#"):
                continue
            if not _INTEGER.fullmatch(field):
                raise UserError("{}, line {}: expected one whole number per line, found {!r}".format(path, number, field))
            labels.append(int(field))
    for vertex, label in enumerate(labels):
        if not 0 <= label <= _INT32:
            raise UserError("{}: the label of vertex {} is {}; labels must be from 0 to {:,}".format(path, vertex, label, _INT32))
    return labels


def _check_output_path(path: Optional[str]) -> None:
    # Fail before a long search, not after it.
    if path is None:
        return
    directory = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(directory):
        raise UserError("{}: cannot write there, no such directory: {}".format(path, directory))
    if os.path.isdir(path):
        raise UserError("{}: is a directory".format(path))


def _write_json(path: str, document: Dict[str, Any]) -> None:
    try:
        write_text_atomically(path, json.dumps(document, indent=2) + "\n")
    except OSError as error:
        raise UserError(_os_message(error)) from None


# ------------------------------------------------------------------ checks


@contextlib.contextmanager
def _module_output(shown: bool) -> Iterator[None]:
    """Keep the module's progress lines off the summary unless they were asked for."""
    if shown:
        yield
        return
    with contextlib.redirect_stdout(io.StringIO()):
        yield


def _sampled_check(neighbors: List[List[int]], labels: List[int], k: int, budget: int, verbose: bool) -> Dict[str, Any]:
    total = quorvel.calc_num_combinations(len(neighbors), k)
    started = time.perf_counter()
    try:
        with _module_output(verbose):
            found, attack = quorvel.binary_solution_quasi_infeasibility_roulette_lazy_combinations(
                labels, neighbors, k, budget, 1, 2 ** 32 - 1  # a cutoff this high keeps every check exact
            )
    except MemoryError:
        raise UserError(
            "not enough memory to list all {:,} attacks for '--certify sampled'; use the exact check alone".format(total)
        ) from None
    elapsed = time.perf_counter() - started
    step = max(total // budget, 1)
    return {
        "method": "sampled",
        "budget": budget,
        "attacks": total,
        "checked": None if found else -(-total // step),
        "defended": not found,
        "attack": list(attack) if found else None,
        "time": elapsed,
    }


def _certification_document(certificate: Certificate) -> Dict[str, Any]:
    return {
        "method": "exact",
        "defended": certificate.defended,
        "attack": None if certificate.defended else list(certificate.attack),
        "sets_examined": certificate.sets_examined,
    }


def _verdict(certificate: Certificate, attacks: int) -> str:
    if certificate.defended:
        return "every attack is defended (exact check of all {} attacks)".format(_show(attacks))
    return "attack on vertices {} is NOT defended (exact check)".format(list(certificate.attack))


def _sampled_verdict(sampled: Dict[str, Any]) -> str:
    if sampled["defended"]:
        return "no undefended attack among {} of {} attacks checked".format(
            _show(sampled["checked"]), _show(sampled["attacks"])
        )
    return "attack on vertices {} is NOT defended".format(sampled["attack"])


def _line(label: str, value: Any) -> None:
    print("{:<{}}{}".format(label + ":", _LABEL_WIDTH, value))


def _graph_document(args: argparse.Namespace, neighbors: List[List[int]]) -> Dict[str, Any]:
    return {
        "source": args.graph,
        "file": os.path.abspath(resolve_graph_path(args.graph)),
        "format": args.format or format_for_path(resolve_graph_path(args.graph)),
        "vertices": len(neighbors),
        "edges": count_edges(neighbors),
    }


def _versions() -> Dict[str, str]:
    return {"quorvel": __version__, "python": platform.python_version()}


def _print_graph_lines(args: argparse.Namespace, neighbors: List[List[int]], k: int) -> int:
    attacks = math.comb(len(neighbors), k)
    _line("Graph", "{} ({} vertices, {} edges)".format(args.graph, len(neighbors), count_edges(neighbors)))
    _line("Attacks", "K = {} ({} attacks on {} vertices)".format(k, _show(attacks), k))
    return attacks


# ---------------------------------------------------------------- commands


def _run_solve(args: argparse.Namespace) -> int:
    if args.k_max < args.k_min:
        raise UserError("--k-max ({}) must not be smaller than --k-min ({})".format(args.k_max, args.k_min))
    _check_output_path(args.json)
    neighbors = _load_graph(args)
    k = args.attacks
    options = {option.name: getattr(args, option.name) for option in SEARCH_OPTIONS}
    try:
        with _module_output(args.verbose):
            result: SolveResult = solve(neighbors, k, certified=not args.raw, **options)
    except MemoryError:
        raise UserError("not enough memory to search this graph with K = {}".format(k)) from None
    sampled = None
    if args.certify == "sampled":
        sampled = _sampled_check(neighbors, result.labels, k, args.certify_budget, args.verbose)

    attacks = _print_graph_lines(args, neighbors, k)
    search = result.search
    if args.raw:
        _line("Weight", "{} (the search's own labelling, not repaired)".format(result.weight))
    else:
        _line("Weight", result.weight)
        if result.raw_certificate.defended:
            raw_verdict = "defends every attack"
        else:
            raw_verdict = "leaves attack {} undefended".format(list(result.raw_certificate.attack))
        _line(
            "Search's weight",
            "{}, {} (repair added {}, tighten removed {})".format(
                search.weight, raw_verdict, _units(result.units_added), _units(result.units_removed)
            ),
        )
    _line("Quasi-infeasibility", "{} (undefended attacks in the search's own sample)".format(search.quasi_infeasibility))
    _line("Certification", _verdict(result.certificate, attacks))
    if sampled is not None:
        _line("Sampled check", _sampled_verdict(sampled))
    _line("Iterations", search.iterations)
    _line("Time to best", "{:.3f} s".format(search.time_to_best))
    times = result.times
    _line(
        "Total time",
        "{:.3f} s (search {:.3f} s, certify, repair and tighten {:.3f} s)".format(
            times.total, times.search, times.total - times.search
        ),
    )
    if args.show_labels:
        _line("Labels", result.labels)
    sys.stdout.flush()

    if args.json:
        document = {
            "command": "solve",
            "graph": _graph_document(args, neighbors),
            "attacks": k,
            "parameters": dict(result.options),
            "certified": result.certified,
            "labels": result.labels,
            "weight": result.weight,
            "search": {
                "labels": search.labels,
                "weight": search.weight,
                "quasi_infeasibility": search.quasi_infeasibility,
                "iterations": search.iterations,
                "total_time": search.total_time,
                "time_to_best": search.time_to_best,
                "certification": _certification_document(result.raw_certificate),
            },
            "units_added": result.units_added,
            "units_removed": result.units_removed,
            "certification": _certification_document(result.certificate),
            "sampled_certification": sampled,
            "times": dict(times._asdict(), total=times.total),
            "versions": _versions(),
        }
        _write_json(args.json, document)
    return _exit_status(result.certificate, sampled)


def _units(count: int) -> str:
    return "1 unit" if count == 1 else "{} units".format(count)


def _exit_status(certificate: Certificate, sampled: Optional[Dict[str, Any]]) -> int:
    if not certificate.defended or (sampled is not None and not sampled["defended"]):
        return EXIT_UNDEFENDED
    return EXIT_OK


def _run_check(args: argparse.Namespace) -> int:
    _check_output_path(args.json)
    neighbors = _load_graph(args)
    labels = read_labels(args.labels)
    if len(labels) != len(neighbors):
        raise UserError(
            "{}: the labelling has {} labels, but the graph has {} vertices".format(
                args.labels, len(labels), len(neighbors)
            )
        )
    k = args.attacks
    started = time.perf_counter()
    certificate = certify(neighbors, labels, k)
    certify_time = time.perf_counter() - started
    sampled = None
    if args.certify == "sampled":
        sampled = _sampled_check(neighbors, labels, k, args.certify_budget, False)

    attacks = _print_graph_lines(args, neighbors, k)
    _line("Weight", sum(labels))
    _line("Certification", _verdict(certificate, attacks))
    if sampled is not None:
        _line("Sampled check", _sampled_verdict(sampled))
    sys.stdout.flush()
    if args.json:
        document = {
            "command": "check",
            "graph": _graph_document(args, neighbors),
            "attacks": k,
            "labels": labels,
            "weight": sum(labels),
            "certification": dict(_certification_document(certificate), time=certify_time),
            "sampled_certification": sampled,
            "versions": _versions(),
        }
        _write_json(args.json, document)
    return _exit_status(certificate, sampled)


def _run_convert(args: argparse.Namespace) -> int:
    neighbors = _load_graph(args)
    _check_output_path(args.out)
    try:
        write_matrix(neighbors, args.out)
    except OSError as error:
        raise UserError(_os_message(error)) from None
    print("Wrote {}: {} vertices, {} edges, as an adjacency matrix".format(args.out, len(neighbors), count_edges(neighbors)))
    return EXIT_OK


def _run_examples(args: argparse.Namespace) -> int:
    rows = []
    for name in examples.names():
        graph = read_graph(name)
        rows.append((name, "{} vertices".format(len(graph)), "{} edges".format(count_edges(graph)), examples.describe(name)))
    widths = [max(len(row[i]) for row in rows) for i in range(3)]
    for row in rows:
        print("{:<{}}  {:>{}}  {:>{}}  {}".format(row[0], widths[0], row[1], widths[1], row[2], widths[2], row[3]))
    return EXIT_OK


# -------------------------------------------------------------------- main


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Run the command with ``argv`` (default: ``sys.argv[1:]``); return the exit status."""
    try:
        args = build_parser().parse_args(argv)
        status: int = args.run(args)
        return status
    except UserError as error:
        _flush_quietly()
        print("quorvel: error: {}".format(error), file=sys.stderr)
        return EXIT_USAGE
    except KeyboardInterrupt:
        _flush_quietly()
        print("quorvel: interrupted", file=sys.stderr)
        return EXIT_INTERRUPTED
    except BrokenPipeError:
        # The reader of our output went away (e.g. '| head'); nothing left to say.
        sys.stdout = open(os.devnull, "w")
        return EXIT_OK
    except Exception:
        traceback.print_exc()
        print("quorvel: internal error (the lines above tell where)", file=sys.stderr)
        return EXIT_INTERNAL


def _flush_quietly() -> None:
    try:
        sys.stdout.flush()
    except Exception:
        pass
