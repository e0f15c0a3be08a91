"""Many runs of :func:`~quorvel_tools.solve.solve` on a Dask cluster, one SQLite row each.

:func:`run` takes every combination of graph files, attack sizes ``k``,
seeds and methods, sends the runs not yet in the database to Dask workers and
writes each result as it arrives; running the same batch again skips every
run already recorded (the key is graph content hash, ``k``, method, seed and
options), so it resumes where it stopped and never records a run twice.  A
run whose search was cut short (Ctrl-C reaching the worker) is recorded as
``interrupted`` and runs again when the batch is resumed.

One concern per module:

* :mod:`~quorvel_tools.batch.schema`: the row of a run, one table of columns;
* :mod:`~quorvel_tools.batch.planning`: which runs a batch makes;
* :mod:`~quorvel_tools.batch.worker`: one run on a worker;
* :mod:`~quorvel_tools.batch.cluster`: the Dask client and the runs sent to it;
* :mod:`~quorvel_tools.batch.database`: the SQLite file;
* :mod:`~quorvel_tools.batch.driver`: a whole batch;
* :mod:`~quorvel_tools.batch.tables`, :mod:`~quorvel_tools.batch.charts` and
  :mod:`~quorvel_tools.batch.reporting`: a database read back as tables, CSV
  and charts.

Needs the ``experiments`` extra: ``pip install 'quorvel[experiments]'``.
"""

from quorvel_tools.batch.cluster import EXTRA_HINT, ExtraMissing
from quorvel_tools.batch.database import open_database, store
from quorvel_tools.batch.driver import BatchProgress, BatchSummary, run, summary_line
from quorvel_tools.batch.planning import (
    PlannedRun,
    expand_graphs,
    options_key,
    plan,
    seed_notes,
)
from quorvel_tools.batch.schema import JSON_COLUMNS, result_row
from quorvel_tools.batch.worker import execute
from quorvel_tools.graph_hash import graph_hash_v1 as graph_hash  # the runs' key
from quorvel_tools.result import METHODS, SEEDED_METHODS

__all__ = [
    "EXTRA_HINT",
    "JSON_COLUMNS",
    "METHODS",
    "SEEDED_METHODS",
    "BatchProgress",
    "BatchSummary",
    "ExtraMissing",
    "PlannedRun",
    "execute",
    "expand_graphs",
    "graph_hash",
    "open_database",
    "options_key",
    "plan",
    "result_row",
    "run",
    "seed_notes",
    "store",
    "summary_line",
]
