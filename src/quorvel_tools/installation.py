"""Which methods this installation has: those with a runner in :data:`~quorvel_tools.methods.RUNNERS`.

Every method ships with the package; the table is the one place a method
is looked up, so a test can take one out.
"""

from quorvel_tools.methods import RUNNERS

__all__ = ["default_method", "installed"]


def default_method() -> str:
    """``"certified"`` where the certified search is installed, else ``"vns"``.

    Returns
    -------
    str
    """
    return "certified" if installed("certified") else "vns"


def installed(method: str) -> bool:
    """Whether this installation has ``method`` (``"exact"`` also gives lower bounds).

    Parameters
    ----------
    method : str
        One of the methods of :func:`~quorvel_tools.solve.solve`.

    Returns
    -------
    bool
    """
    return method in RUNNERS
