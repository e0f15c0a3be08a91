"""Shared test configuration: Hypothesis profiles.

The randomized tests run 100 examples each by default, which keeps the whole
suite within a few minutes, also against the sanitizer build.
QUORVEL_HYPOTHESIS_PROFILE=thorough runs 2000 per test, for a longer hunt.
"""

import os

import pytest

from hypothesis import HealthCheck, settings

_COMMON = dict(
    deadline=None,  # a hang is caught by the per-test timeout, not by timing examples
    print_blob=True,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large, HealthCheck.filter_too_much],
)

settings.register_profile("default", max_examples=100, **_COMMON)
settings.register_profile("thorough", max_examples=2000, **_COMMON)

_profile = os.environ.get("QUORVEL_HYPOTHESIS_PROFILE", "default")
settings.load_profile(_profile)


def pytest_report_header(config):
    return "hypothesis profile: " + _profile


def quorvel_command(argv):
    """Run ``quorvel ARGV...`` in this process and return the exit status.

    Goes through the command's own ``main`` when the subcommand is wired into
    it, else through a parser made of the subcommand module's ``register``.
    """
    import argparse
    import importlib
    import importlib.util

    import quorvel_tools

    cli = importlib.import_module("quorvel_tools.cli")
    if hasattr(cli, "__path__") and "{}".format(argv[0]) in getattr(cli, "COMMANDS", ()):
        return cli.main(argv)
    path = os.path.join(os.path.dirname(quorvel_tools.__file__), "cli", "cmd_{}.py".format(argv[0]))
    spec = importlib.util.spec_from_file_location("quorvel_cmd_" + argv[0], path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    parser = argparse.ArgumentParser(prog="quorvel")
    module.register(parser.add_subparsers())
    try:
        args = parser.parse_args(argv)
    except SystemExit as stop:
        return 2 if stop.code else 0
    return args.run(args)


@pytest.fixture
def quorvel_cli():
    """:func:`quorvel_command`, for tests of the experiment subcommands."""
    return quorvel_command
