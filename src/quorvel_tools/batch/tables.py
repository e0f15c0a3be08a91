"""Reading a batch database (:mod:`quorvel_tools.batch`): tables and CSV.

* :func:`summarize` and :func:`format_tables`: one table per graph and ``k``,
  a line per method (and per set of options, when a method ran with several):
  best, mean, spread (sample standard deviation over the seeds, shown only
  for a method with a seed and more than one result) and worst certified
  weight, and the gap of the best weight to the best lower bound any run
  found for that graph and ``k`` (``(best - bound) / best``).
* :func:`write_csv`: every row as it is stored.

:mod:`~quorvel_tools.batch.reporting` puts them together with the charts of
:mod:`~quorvel_tools.batch.charts`, which read the summaries made here.
"""

import csv
import io
import json
import os
import sqlite3
import statistics
from typing import Any, Dict, Iterable, List, NamedTuple, Optional, Sequence, Tuple

from quorvel_tools._atomic import write_text_atomically
from quorvel_tools._printable import printable
from quorvel_tools.batch.schema import JSON_COLUMNS, TABLE
from quorvel_tools.result import METHODS, SEEDED_METHODS

# What makes a spreadsheet take a cell for a formula.
_FORMULA_STARTS = ("=", "+", "-", "@", "\t", "\r")

__all__ = [
    "Instance",
    "MethodStats",
    "format_tables",
    "has_result",
    "load_runs",
    "method_label",
    "summarize",
    "write_csv",
]


def load_runs(db: str) -> List[Dict[str, Any]]:
    """Every row of a batch database, in the order written.

    Parameters
    ----------
    db : str
        The SQLite file of :func:`quorvel_tools.batch.run`, opened read-only.

    Returns
    -------
    list of dict
        Column name to value, JSON columns decoded; columns a database
        written by an earlier version lacks are absent.

    Raises
    ------
    FileNotFoundError
        When there is no such file.
    ValueError
        When the file is not a batch database.
    """
    from quorvel_tools.batch.database import read_only

    if not os.path.isfile(db):
        raise FileNotFoundError("{}: no such batch database".format(db))
    with read_only(db) as connection:
        connection.row_factory = sqlite3.Row
        rows = connection.execute("SELECT * FROM {} ORDER BY id".format(TABLE)).fetchall()
    runs = []
    for row in rows:
        run = dict(row)
        for column in JSON_COLUMNS:
            if run.get(column) is not None:
                run[column] = json.loads(run[column])
        runs.append(run)
    return runs


class MethodStats(NamedTuple):
    """A method's results on one graph and ``k`` over its seeds (ok and interrupted runs count)."""

    method: str
    options: str  # JSON; shown only when a method ran with several option sets
    runs: int
    failed: int
    best: Optional[int]
    mean: Optional[float]
    spread: Optional[float]  # sample standard deviation over seeds; None for one result or no seed
    worst: Optional[int]
    gap: Optional[float]  # (best - bound) / best, None without a bound
    time_to_best: Optional[float]  # mean seconds
    weights: List[int]


class Instance(NamedTuple):
    """One graph and ``k`` of a batch."""

    graph: str
    graph_hash: str
    n: int
    m: int
    k: int
    bound: Optional[int]  # best lower bound known
    proven: bool  # some run proved its weight optimal
    methods: List[MethodStats]
    runs: List[Dict[str, Any]]


def has_result(run: Dict[str, Any]) -> bool:
    """Whether a run left a certified weight (it finished, or was interrupted with a labelling).

    Parameters
    ----------
    run : dict
        A row of :func:`load_runs`.

    Returns
    -------
    bool
        True for an ``ok`` or ``interrupted`` run with a weight.
    """
    return run["status"] in ("ok", "interrupted") and run["weight"] is not None


def _gap(best: Optional[int], bound: Optional[int]) -> Optional[float]:
    if best is None or bound is None:
        return None
    return 0.0 if best <= 0 else max(0.0, (best - bound) / best)


def summarize(runs: Iterable[Dict[str, Any]]) -> List[Instance]:
    """Group runs by graph and ``k`` and sum up each method.

    Parameters
    ----------
    runs : iterable of dict
        Rows of :func:`load_runs`.

    Returns
    -------
    list of Instance
        In order of first appearance; methods in the order of
        :data:`~quorvel_tools.result.METHODS`.
    """
    groups: Dict[Tuple[str, int], List[Dict[str, Any]]] = {}
    for run in runs:
        groups.setdefault((run["graph_hash"], run["k"]), []).append(run)
    instances = []
    for (digest, k), members in groups.items():
        bounds = [run["lower_bound"] for run in members if has_result(run) and run["lower_bound"] is not None]
        bound = max(bounds) if bounds else None
        by_method: Dict[Tuple[str, str], List[Dict[str, Any]]] = {}
        for run in members:
            by_method.setdefault((run["method"], json.dumps(run["options"], sort_keys=True)), []).append(run)
        methods = []
        for (method, options), group in by_method.items():
            weights = [run["weight"] for run in group if has_result(run)]
            times = [run["time_to_best"] for run in group if has_result(run) and run["time_to_best"] is not None]
            best = min(weights) if weights else None
            methods.append(
                MethodStats(
                    method=method,
                    options=options,
                    runs=len(group),
                    failed=sum(1 for run in group if run["status"] == "failed"),
                    best=best,
                    mean=float(statistics.mean(weights)) if weights else None,
                    spread=statistics.stdev(weights) if len(weights) > 1 and method in SEEDED_METHODS else None,
                    worst=max(weights) if weights else None,
                    gap=_gap(best, bound),
                    time_to_best=statistics.mean(times) if times else None,
                    weights=weights,
                )
            )
        order = {name: index for index, name in enumerate(METHODS)}
        methods.sort(key=lambda stats: (order.get(stats.method, len(order)), stats.method))
        first = members[0]
        instances.append(
            Instance(
                graph=first["graph"],
                graph_hash=digest,
                n=first["n"],
                m=first["m"],
                k=k,
                bound=bound,
                proven=any(run["proven"] for run in members if has_result(run)),
                methods=methods,
                runs=members,
            )
        )
    return instances


def _cell(value: Any, digits: int = 1) -> str:
    if value is None:
        return "-"
    if isinstance(value, float):
        return "{:.{}f}".format(value, digits)
    return str(value)


def method_label(stats: MethodStats, several: bool) -> str:
    """The name of a line of a table.

    Parameters
    ----------
    stats : MethodStats
        The line.
    several : bool
        Whether the method ran with several option sets (then they are named).

    Returns
    -------
    str
        The method, with its options when ``several``.
    """
    return "{} {}".format(stats.method, stats.options) if several else stats.method


def format_tables(instances: Sequence[Instance]) -> str:
    """The tables as text, one per graph and ``k``.

    Parameters
    ----------
    instances : sequence of Instance
        From :func:`summarize`.

    Returns
    -------
    str
        The tables, a blank line between them; ``-`` where there is no value.
    """
    blocks = []
    for instance in instances:
        names = [stats.method for stats in instance.methods]
        several = len(names) != len(set(names))
        bound = (
            "none"
            if instance.bound is None
            else "{}{}".format(instance.bound, " (proven optimal)" if instance.proven else "")
        )
        header = "{} ({} vertices, {} edges), k = {}; best lower bound: {}".format(
            printable(instance.graph), instance.n, instance.m, instance.k, bound
        )
        table = [("method", "runs", "failed", "best", "mean", "spread", "worst", "gap", "time to best")]
        for stats in instance.methods:
            table.append(
                (
                    method_label(stats, several),
                    str(stats.runs),
                    str(stats.failed),
                    _cell(stats.best),
                    _cell(stats.mean, 2),
                    _cell(stats.spread, 2),
                    _cell(stats.worst),
                    "-" if stats.gap is None else "{:.1%}".format(stats.gap),
                    "-" if stats.time_to_best is None else "{:.2f} s".format(stats.time_to_best),
                )
            )
        widths = [max(len(row[i]) for row in table) for i in range(len(table[0]))]
        lines = [header]
        for row in table:
            cells = [row[0].ljust(widths[0])] + [cell.rjust(width) for cell, width in zip(row[1:], widths[1:])]
            lines.append("  " + "  ".join(cells).rstrip())
        blocks.append("\n".join(lines))
    return "\n\n".join(blocks) + ("\n" if blocks else "")


def write_csv(runs: Iterable[Dict[str, Any]], path: str) -> None:
    """Write every row as CSV, one line each, JSON columns as JSON text.

    Parameters
    ----------
    runs : iterable of dict
        Rows of :func:`load_runs`.
    path : str
        The CSV file to write.
    """
    runs = list(runs)
    columns: List[str] = list(runs[0]) if runs else ["id"]
    text = io.StringIO(newline="")
    writer = csv.writer(text)
    writer.writerow(columns)
    for run in runs:
        writer.writerow(
            [
                json.dumps(run[column], sort_keys=True)
                if column in JSON_COLUMNS and run[column] is not None
                else ("" if run[column] is None else _inert(run[column]))
                for column in columns
            ]
        )
    write_text_atomically(path, text.getvalue())


def _inert(value: Any) -> Any:
    """A text cell that a spreadsheet would run as a formula, quoted so that it shows as text."""
    if isinstance(value, str) and value.startswith(_FORMULA_STARTS):
        return "'" + value
    return value
