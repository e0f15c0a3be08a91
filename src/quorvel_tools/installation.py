"""Which optional parts this installation has.

The certified search and the exact method live in modules that an
installation may leave out; everything that depends on them asks here.
"""

import importlib
from typing import Any, Optional

from quorvel_tools.result import METHODS

__all__ = ["default_method", "installed", "optional_module", "required_module"]


def optional_module(name: str) -> Optional[Any]:
    """``quorvel_tools.NAME``, or None when this installation does not have it.

    Parameters
    ----------
    name : str
        The module's name inside the package.

    Returns
    -------
    module or None

    Raises
    ------
    ModuleNotFoundError
        When the module is there but something it imports is not.
    """
    try:
        return importlib.import_module("quorvel_tools." + name)
    except ModuleNotFoundError as error:
        if error.name != "quorvel_tools." + name:
            raise
        return None


def required_module(name: str, what: str) -> Any:
    """``quorvel_tools.NAME``, refused in words when missing.

    Parameters
    ----------
    name : str
        The module's name inside the package.
    what : str
        What needs it, for the message.

    Returns
    -------
    module

    Raises
    ------
    ValueError
        When this installation does not have the module.
    """
    module = optional_module(name)
    if module is None:
        raise ValueError("{} is not available in this installation (no quorvel_tools.{})".format(what, name))
    return module


def default_method() -> str:
    """``"certified"`` where the certified search is installed, else ``"vns"``.

    Returns
    -------
    str
    """
    return "certified" if optional_module("certified") is not None else "vns"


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
    return method == "vns" or (method in METHODS and optional_module(method) is not None)
