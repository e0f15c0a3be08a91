"""One runner per method of :func:`~quorvel_tools.solve.solve`, all of one shape (:class:`Runner`)."""

from typing import Dict

from quorvel_tools.methods.base import Runner, Watch
from quorvel_tools.methods.certified import run_certified
from quorvel_tools.methods.exact import run_exact
from quorvel_tools.methods.vns import run_vns

__all__ = ["RUNNERS", "Runner", "Watch"]

#: The runner of each method, by the name :func:`~quorvel_tools.solve.solve` takes; the one place
#: a method is looked up (tests take one out to stand for an installation without it).
RUNNERS: Dict[str, Runner] = {
    "certified": run_certified,
    "vns": run_vns,
    "exact": run_exact,
}
