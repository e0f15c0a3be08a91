"""Small graphs shipped with the package.

Each example is an adjacency-matrix file in this directory; its name (the
file name without ``.csv``) can be given wherever a graph file is expected,
e.g. ``quorvel solve grid-6x6 --attacks 2``.  ``scripts/make_examples.py``
in the source repository regenerates them.
"""

import os
from typing import List

__all__ = ["describe", "names", "path"]

_DIRECTORY = os.path.dirname(os.path.abspath(__file__))

# In the order `quorvel examples` lists them.
_DESCRIPTIONS = {
    "grid-6x6": "6 x 6 grid, each cell joined to the cells beside, above and below it",
    "geometric-60": "random geometric graph: 60 points in the unit square, joined within distance 0.2 (seed 11)",
    "myciel4": "Mycielski graph of the DIMACS colouring benchmarks, triangle-free",
}


def names() -> List[str]:
    """The example names.

    Returns
    -------
    list of str
        In the order ``quorvel examples`` lists them, smallest first.
    """
    return list(_DESCRIPTIONS)


def path(name: str) -> str:
    """The file of an example.

    Parameters
    ----------
    name : str
        One of :func:`names`.

    Returns
    -------
    str
        The absolute path of its matrix file.

    Raises
    ------
    KeyError
        For an unknown name.
    """
    if name not in _DESCRIPTIONS:
        raise KeyError(name)
    return os.path.join(_DIRECTORY, name + ".csv")


def describe(name: str) -> str:
    """One line saying what an example is.

    Parameters
    ----------
    name : str
        One of :func:`names`.

    Returns
    -------
    str
        The description.

    Raises
    ------
    KeyError
        For an unknown name.
    """
    return _DESCRIPTIONS[name]
