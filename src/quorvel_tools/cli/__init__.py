"""The ``quorvel`` command: solve a graph, check a labelling, convert a graph file, and more.

Each subcommand lives in ``quorvel_tools.cli.cmd_<name>``: the module's
docstring is its help (the first line, in the list of commands; the rest,
under ``quorvel <name> --help``), ``EPILOG`` (if any) what that help ends
with, ``add_arguments(parser)`` its arguments and ``run(args) -> int`` the
command.  Subcommands whose module is not installed are left out.

Exit status: 0 on success, 1 when a labelling leaves an attack undefended,
2 for a mistake in the command (bad option, missing or unreadable file),
130 when interrupted with Ctrl-C, 3 for an internal error.
"""

import argparse
import importlib
import inspect
import os
import signal
import sys
import traceback
from types import ModuleType
from typing import Dict, List, Optional, Sequence, Tuple

from quorvel_tools import __version__
from quorvel_tools._printable import printable
from quorvel_tools.cli.parser import (
    EXIT_INTERNAL,
    EXIT_INTERRUPTED,
    EXIT_OK,
    EXIT_USAGE,
    Parser,
    UserError,
)
from quorvel_tools.cli.signals import interrupted_by_terminate

__all__ = ["COMMANDS", "build_parser", "main"]

#: The subcommands, in the order ``quorvel --help`` lists them.
COMMANDS = ("solve", "check", "convert", "examples", "batch", "report", "plot")


def _command_modules() -> List[ModuleType]:
    modules = []
    for name in COMMANDS:
        qualified = "quorvel_tools.cli.cmd_" + name
        try:
            modules.append(importlib.import_module(qualified))
        except ModuleNotFoundError as error:
            if error.name != qualified:  # the module is there but something it needs is not
                raise
    return modules


def build_parser() -> Tuple[argparse.ArgumentParser, Dict[str, argparse.ArgumentParser]]:
    """The command's parser and each subcommand's parser by name.

    Returns
    -------
    (argparse.ArgumentParser, dict)
        The parser of ``quorvel`` and the parser of each subcommand by name.
    """
    parser = Parser(
        prog="quorvel",
        description="Find cheap labellings of a graph that withstand attacks on several vertices at once. "
        "A labelling puts units on the vertices; an attacked vertex without units must get one from a "
        "neighbour, and a vertex always keeps one unit for itself.",
        epilog="Run 'quorvel COMMAND --help' for the options of a command.",
    )
    parser.add_argument("--version", action="version", version="quorvel {}".format(__version__))
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", parser_class=Parser)
    commands.required = True
    for module in _command_modules():
        summary, _, description = inspect.cleandoc(module.__doc__ or "").partition("\n\n")
        command = commands.add_parser(
            module.__name__.rpartition("cmd_")[2],
            help=summary[:1].lower() + summary[1:].rstrip("."),
            description=description or summary,
            epilog=getattr(module, "EPILOG", None),
            formatter_class=argparse.RawDescriptionHelpFormatter,
        )
        module.add_arguments(command)
        command.set_defaults(run=module.run)
    return parser, dict(commands.choices)


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Run the command; every error of the command line ends here, as one line.

    Parameters
    ----------
    argv : sequence of str, optional
        The arguments (default: ``sys.argv[1:]``).

    Returns
    -------
    int
        The exit status: 0 success, 1 an attack undefended, 2 a mistake in
        the command or its input (one ``quorvel: error:`` line), 130
        interrupted, 3 an internal error (with its traceback).
    """
    # The command itself keeps SIGTERM as a Ctrl-C to its very exit; a call from Python gets its handler back.
    with interrupted_by_terminate(restore=argv is not None):
        status = _run(argv)
        if argv is None and status == EXIT_INTERRUPTED:
            _leaving()
    return status


def _leaving() -> None:
    # The program exits next with its output written: a further Ctrl-C or
    # SIGTERM must not turn that exit into death by signal or a traceback.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_IGN)


def _run(argv: Optional[Sequence[str]]) -> int:
    try:
        parser, subcommands = build_parser()
        args, extra = parser.parse_known_args(argv)
        if extra:
            # Name the help of the subcommand the arguments were given to.
            subcommands[args.command].error("unrecognized arguments: {}".format(" ".join(extra)))
        status: int = args.run(args)
        return status
    except UserError as error:
        _flush_quietly()
        print("quorvel: error: {}".format(printable(str(error))), file=sys.stderr)
        return EXIT_USAGE
    except KeyboardInterrupt:
        if argv is None:
            _leaving()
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
