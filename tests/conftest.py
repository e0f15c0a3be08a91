"""Shared test configuration: Hypothesis profiles.

The randomized tests run 100 examples each by default, which keeps the whole
suite within a few minutes, also against the sanitizer build.
QUORVEL_HYPOTHESIS_PROFILE=thorough runs 2000 per test, for a longer hunt.
Under CI the examples are drawn from a fixed seed, so that a run's verdict
can be reproduced; new inputs are hunted for with the thorough profile.
"""

import os
import signal
import subprocess

import pytest
from hypothesis import HealthCheck, settings

_COMMON = dict(
    deadline=None,  # a hang is caught by the per-test timeout, not by timing examples
    print_blob=True,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large, HealthCheck.filter_too_much],
)

settings.register_profile("default", max_examples=100, derandomize=bool(os.environ.get("CI")), **_COMMON)
settings.register_profile("thorough", max_examples=2000, **_COMMON)

_profile = os.environ.get("QUORVEL_HYPOTHESIS_PROFILE", "default")
settings.load_profile(_profile)

# A shell without job control starts a background run with Ctrl-C ignored, and
# every child would inherit that: the tests that press Ctrl-C need it live.
signal.signal(signal.SIGINT, signal.default_int_handler)


def pytest_report_header(config):
    return "hypothesis profile: " + _profile


def quorvel_command(argv):
    """Run ``quorvel ARGV...`` in this process and return the exit status."""
    from quorvel_tools.cli import main

    return main(argv)


@pytest.fixture
def quorvel_cli():
    """:func:`quorvel_command`, for tests of the experiment subcommands."""
    return quorvel_command


@pytest.fixture
def phase_in_process():
    """Keep the exact solver's HiGHS phase in this process (not a child), where a test's patches of it apply.

    Its own patch, so that a test's ``monkeypatch.undo()`` leaves it in place.
    """
    from quorvel_tools.exact import child

    with pytest.MonkeyPatch.context() as patch:
        patch.setattr(child, "available", lambda: False)
        yield


@pytest.fixture
def small_disk(tmp_path):
    """A tmpfs of 256 KiB of its own; skipped where mounting is not allowed."""
    mount = tmp_path / "small"
    mount.mkdir()
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", str(mount)], capture_output=True)
    if done.returncode != 0:
        pytest.skip("cannot mount a tmpfs here: {}".format(done.stderr.decode().strip()))
    try:
        yield mount
    finally:
        subprocess.run(["umount", "-l", str(mount)], check=True)
