"""What every subcommand shares: the parser class, option types, common arguments, file handling."""

import argparse
import contextlib
import importlib
import json
import sys
import warnings
from typing import Any, Callable, Collection, Dict, Iterable, Iterator, NoReturn, Optional

from quorvel_tools._atomic import check_output, write_text_atomically
from quorvel_tools._constants import INT32 as INT32  # the subcommands' option ranges
from quorvel_tools._constants import UINT64 as UINT64
from quorvel_tools.formats import FORMATS, STDIO, GraphFormatError, NamedGraph, read_named_graph
from quorvel_tools.graphs import check_attack_size
from quorvel_tools.options import OPTIONS, Option, SearchOptions, flag

EXIT_OK = 0
EXIT_UNDEFENDED = 1
EXIT_USAGE = 2
EXIT_INTERNAL = 3
EXIT_INTERRUPTED = 130


class UserError(Exception):
    """A mistake in the command line or its input files: one line, exit status 2."""


class Parser(argparse.ArgumentParser):
    """Reports usage errors as one line that names this (sub)command's help."""

    def error(self, message: str) -> NoReturn:
        raise UserError("{} (see '{} --help')".format(message, self.prog))


# ------------------------------------------------------------ option types


def int_in(low: int, high: int) -> Callable[[str], int]:
    """An argparse type: a whole number from ``low`` to ``high`` (``_`` and ``,`` allowed as separators)."""

    def convert(text: str) -> int:
        try:
            value = int(text.replace("_", "").replace(",", ""))
        except ValueError:
            raise argparse.ArgumentTypeError("{!r} is not a whole number".format(text)) from None
        if value < low:
            raise argparse.ArgumentTypeError("{} is too small (at least {})".format(value, low))
        if value > high:
            raise argparse.ArgumentTypeError("{} is too large (at most {:,})".format(value, high))
        return value

    return convert


def float_in(low: float, high: float) -> Callable[[str], float]:
    """An argparse type: a number from ``low`` to ``high``."""

    def convert(text: str) -> float:
        try:
            value = float(text)
        except ValueError:
            raise argparse.ArgumentTypeError("{!r} is not a number".format(text)) from None
        if not low <= value <= high:  # also refuses nan
            raise argparse.ArgumentTypeError("{} is not between {:g} and {:g}".format(text, low, high))
        return value

    return convert


def add_search_options(
    group: "argparse._ActionsContainer", *, skip: Collection[str] = (), given_only: bool = False
) -> None:
    """Add one option per row of :data:`~quorvel_tools.options.OPTIONS` (but those in ``skip``) to ``group``.

    With ``given_only`` an option left out of the command line is left out of
    the namespace too, so that only what was given is passed on.
    """
    for option in OPTIONS:
        if option.name in skip:
            continue
        default = argparse.SUPPRESS if given_only else option.default
        if option.type is bool:
            group.add_argument(flag(option), dest=option.name, action="store_true", default=default, help=option.help)
            continue
        shown = ""
        if not given_only and option.default is not None:
            whole = isinstance(option.default, float) and option.default.is_integer()
            shown = " (default: {})".format(show(int(option.default) if whole else option.default))
        convert = int_in(option.low, option.high) if option.type is int else float_in(option.low, option.high)
        group.add_argument(
            flag(option),
            dest=option.name,
            metavar=_metavar(option),
            type=convert,
            default=default,
            help=option.help + shown,
        )


def search_options(args: argparse.Namespace) -> SearchOptions:
    """The search options :func:`add_search_options` put in ``args`` (every one of them), as one value."""
    return SearchOptions(**{option.name: getattr(args, option.name) for option in OPTIONS})


def _metavar(option: Option) -> str:
    if option.type is float:
        return "P" if option.high == 1.0 else "SECONDS"
    return "N"


def show(value: Any) -> str:
    """A number as the reports write it: thousands separated from 10,000 on."""
    if isinstance(value, int) and not isinstance(value, bool) and abs(value) >= 10_000:
        return "{:,}".format(value)
    return str(value)


def plural(count: int, singular: str, plural_form: Optional[str] = None) -> str:
    """``1 vertex``, ``2 vertices``: the count and the noun that goes with it."""
    word = singular if count == 1 else (plural_form or singular + "s")
    return "{} {}".format(show(count), word)


# ------------------------------------------------------------ common arguments


GRAPH_HELP = (
    "graph file ('-' for standard input), or the name of a bundled example (see 'quorvel examples'); "
    "the format follows from --format, the extension, or the content"
)

FORMAT_EPILOG = """\
graph formats (--format, else the extension, else the content decides):
  matrix    adjacency matrix: one row per line, cells 0 or 1 separated
            by commas, symmetric unless --directed (.csv, .adj, .matrix);
            vertices numbered from 0
  edgelist  'u v' per line as networkx writes it; vertices are the names
            that appear (integers or strings), anything after the two
            names is ignored, '#' comments (.edges, .el, .edgelist)
  dimacs    'p edge N M' then 'e u v' lines, vertices named 1 to N,
            'c' comments (.col, .dimacs, .clq)
  graphml, gml, adjlist
            through networkx (.graphml, .gml, .adjlist)
a .txt file, a file without extension and standard input are recognised
by their content, and content that is not text is refused; a format named
with --format that the content plainly contradicts is refused too.  All
but the matrix, and GraphML and GML files that declare themselves
directed (read with --directed), are undirected; self-loops and repeated
edges are dropped.  quorvel prints the vertices by their names.

exit status: 0 all attacks defended, 1 an attack is undefended, 2 mistake
in the command or an input file, 130 interrupted (Ctrl-C)."""


def add_graph_arguments(parser: argparse.ArgumentParser) -> None:
    """``GRAPH`` and ``--format``; the help ends with the formats it reads."""
    parser.epilog = FORMAT_EPILOG
    parser.add_argument("graph", metavar="GRAPH", help=GRAPH_HELP)
    parser.add_argument("--format", choices=FORMATS, help="format of GRAPH, when the extension does not tell")
    parser.add_argument(
        "--directed",
        action="store_true",
        help="GRAPH is directed: a matrix whose rows are meant to differ from its columns, kept as directed "
        "lists, or a GraphML or GML file that declares itself directed, kept by its arcs (without it, both "
        "are refused)",
    )


def add_attack_argument(parser: argparse.ArgumentParser, required: bool = True, help: Optional[str] = None) -> None:
    """``--attacks/-k K``, stored as ``args.attacks``; :func:`check_attack_argument` judges it against the graph."""
    parser.add_argument(
        "--attacks",
        "-k",
        metavar="K",
        required=required,
        type=int_in(-INT32, INT32),
        help=help
        or "number of vertices attacked at once, from 1 to the number of vertices; the labelling must "
        "defend every such attack",
    )


def check_attack_argument(k: int, n: int) -> None:
    """Refuse ``-k K`` unless ``1 <= K <= n``, as :func:`~quorvel_tools.graphs.check_attack_size` does.

    Parameters
    ----------
    k : int
        The attack size given.
    n : int
        The number of vertices of the graph read.

    Raises
    ------
    UserError
        With the rule's message.
    """
    try:
        check_attack_size(k, n)
    except ValueError as error:
        raise UserError(str(error)) from None


DEFAULT_CERTIFY_BUDGET = 1_000_000


def add_certify_arguments(parser: "argparse._ActionsContainer") -> None:
    """``--certify``, ``--certify-budget`` and ``--json``."""
    parser.add_argument(
        "--certify",
        choices=("exact", "sampled"),
        default="exact",
        help="'exact' (always done) proves the verdict for every attack of K vertices; "
        "'sampled' also runs the module's own check on an evenly spaced sample of the attacks, "
        "for comparison (it lists every attack in memory first, so keep it to small graphs) "
        "(default: exact)",
    )
    parser.add_argument(
        "--certify-budget",
        metavar="N",
        type=int_in(1, UINT64),
        default=DEFAULT_CERTIFY_BUDGET,
        help="how many attacks the sampled check examines at least (all of them when there are "
        "fewer) (default: {})".format(show(DEFAULT_CERTIFY_BUDGET)),
    )
    parser.add_argument(
        "--json",
        metavar="FILE",
        help="also write the full result to FILE as JSON ('-': standard output, the report then goes to "
        "standard error); a file appears complete or not at all",
    )


# ------------------------------------------------------------------ files


def os_message(error: OSError) -> str:
    """An ``OSError`` as one line naming the file."""
    if error.filename is not None and error.strerror:
        return "{}: {}".format(error.filename, error.strerror)
    return str(error)


def load_graph(source: str, format: Optional[str], directed: bool = False) -> NamedGraph:
    """Read ``source`` as :func:`read_named_graph` does.

    Parameters
    ----------
    source : str
        A graph file, an example name or ``-``.
    format : str or None
        The format given on the command line.
    directed : bool
        Keep an asymmetric matrix as directed lists (``--directed``).

    Returns
    -------
    NamedGraph
        The adjacency lists and vertex names.

    Raises
    ------
    UserError
        For every failure to read; warnings about the file go to standard
        error as one line each.
    """
    try:
        with warnings_as_lines():
            return read_named_graph(source, format=format, directed=directed)
    except GraphFormatError as error:
        raise UserError(str(error)) from None
    except OSError as error:
        raise UserError(os_message(error)) from None


@contextlib.contextmanager
def warnings_as_lines() -> Iterator[None]:
    """Show the warnings raised inside as one ``quorvel: warning: ...`` line each on standard error."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("default")
        try:
            yield
        finally:
            for warning in caught:
                print("quorvel: warning: {}".format(warning.message), file=sys.stderr)


def check_output_path(path: Optional[str], inputs: Iterable[Optional[str]] = ()) -> None:
    """Refuse an output file that cannot or must not be written, before a long search rather than after it.

    Parameters
    ----------
    path : str or None
        The output (None: none asked for; ``-``: standard output).
    inputs : iterable of str or None
        The command's input files: the output must be none of them.

    Raises
    ------
    UserError
        Naming the output: a device, link, directory, read-only or immutable
        file, one of the inputs, or a directory that takes no new file.
    """
    if path is None:
        return
    try:
        check_output(path, inputs)
    except OSError as error:
        raise UserError(os_message(error)) from None


def require_extra(module: str, who_needs: str) -> None:
    """Refuse to go on when ``module``, part of the experiments extra, is not installed.

    Parameters
    ----------
    module : str
        The module to import.
    who_needs : str
        The start of the message, naming what needs it: ``"'quorvel plot' needs"``.

    Raises
    ------
    UserError
        When ``module`` cannot be imported; the message says how to install it.
    """
    from quorvel_tools.batch.cluster import EXTRA_HINT  # not at the top: the batch package is heavy to load

    try:
        importlib.import_module(module)
    except ImportError:
        raise UserError("{} the experiments extra: {}".format(who_needs, EXTRA_HINT)) from None


def write_json(path: str, document: Dict[str, Any]) -> None:
    """Write ``document`` to ``path`` (``-``: standard output), a file atomically.

    One top-level key per line, each value on its line: ``indent`` would make
    the json module fall back to its pure-Python encoder, which takes seconds
    on the adjacency lists of a million-vertex graph.
    """
    entries = ["  {}: {}".format(json.dumps(key), json.dumps(value)) for key, value in document.items()]
    text = "{\n" + ",\n".join(entries) + "\n}\n" if entries else "{}\n"
    if path == STDIO:
        sys.stdout.write(text)
        sys.stdout.flush()
        return
    try:
        write_text_atomically(path, text)
    except OSError as error:
        raise UserError(os_message(error)) from None
