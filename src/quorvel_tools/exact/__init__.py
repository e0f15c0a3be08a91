"""Lightest labellings proven optimal, and lower bounds, from a mixed-integer model.

One concern per module: :mod:`~quorvel_tools.exact.api` (:func:`exact`,
:func:`lower_bound` and their results), :mod:`~quorvel_tools.exact.budget`
(the time limit and what each stage costs), :mod:`~quorvel_tools.exact.model`
(the model and its families of rows, with the proof that they hold),
:mod:`~quorvel_tools.exact.separation` (rows found from HiGHS's solutions),
:mod:`~quorvel_tools.exact.highs_run` (the HiGHS phase as one function of
plain values) and :mod:`~quorvel_tools.exact.start` (the starting labelling).
"""

from quorvel_tools.exact.api import ExactProgress, ExactResult, bound_run, exact, lower_bound

__all__ = ["ExactProgress", "ExactResult", "bound_run", "exact", "lower_bound"]
