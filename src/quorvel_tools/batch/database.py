"""The SQLite file of a batch: one row per run, written by the client only, one transaction each."""

import sqlite3
from types import TracebackType
from typing import Any, Dict, Optional, Type

from quorvel_tools.batch.planning import PlannedRun, RunKey
from quorvel_tools.batch.schema import KEY_COLUMNS, TABLE, create_statement, encode, insert_statement, missing_columns

__all__ = ["open_database", "recorded", "store"]


def open_database(path: str) -> sqlite3.Connection:
    """Open a batch database in WAL mode, creating it or adding the columns it lacks.

    Parameters
    ----------
    path : str
        The SQLite file.

    Returns
    -------
    sqlite3.Connection
        In autocommit mode; :func:`store` opens its own transactions.

    Raises
    ------
    sqlite3.DatabaseError
        For a file that is not an SQLite database.
    ValueError
        For a runs table that cannot be brought up to date.
    """
    connection = sqlite3.connect(path, timeout=30.0, isolation_level=None)
    try:
        connection.execute("PRAGMA journal_mode=WAL")
        connection.execute("PRAGMA synchronous=NORMAL")  # with WAL: a crash loses no committed row
        connection.executescript(create_statement())
        present = [row[1] for row in connection.execute("PRAGMA table_info({})".format(TABLE))]
        with _Transaction(connection):
            for statement in missing_columns(present):
                connection.execute(statement)
    except BaseException:
        connection.close()
        raise
    return connection


def recorded(connection: sqlite3.Connection) -> Dict[RunKey, str]:
    """The status of every run in the database.

    Parameters
    ----------
    connection : sqlite3.Connection
        From :func:`open_database`.

    Returns
    -------
    dict
        Run key (:attr:`PlannedRun.key`) to status.
    """
    rows = connection.execute("SELECT {}, status FROM {}".format(", ".join(KEY_COLUMNS), TABLE))
    return {(h, k, method, seed, options): status for h, k, method, seed, options, status in rows}


def store(connection: sqlite3.Connection, planned: PlannedRun, outcome: Dict[str, Any]) -> None:
    """Write one run's row in one transaction, replacing an earlier row of the same run.

    Parameters
    ----------
    connection : sqlite3.Connection
        From :func:`open_database`.
    planned : PlannedRun
        The run; its graph, size, ``k``, method, seed and options fill
        their columns.
    outcome : dict
        The other columns by name (at least ``status``); JSON columns as
        objects.
    """
    # The names come with the outcome (every vertex named, as in the JSON), not with the plan.
    planned_fields = {name: getattr(planned, name) for name in PlannedRun._fields if name not in ("neighbors", "nodes")}
    fields = {**outcome, **planned_fields}
    with _Transaction(connection):
        connection.execute(
            "DELETE FROM {} WHERE {}".format(TABLE, " AND ".join("{} = ?".format(name) for name in KEY_COLUMNS)),
            planned.key,
        )
        connection.execute(insert_statement(), encode(fields))


class _Transaction:
    """``BEGIN IMMEDIATE`` on entry; ``COMMIT``, or ``ROLLBACK`` on an exception, on leaving."""

    def __init__(self, connection: sqlite3.Connection) -> None:
        self.connection = connection

    def __enter__(self) -> None:
        self.connection.execute("BEGIN IMMEDIATE")

    def __exit__(
        self, kind: Optional[Type[BaseException]], value: Optional[BaseException], traceback: Optional[TracebackType]
    ) -> None:
        self.connection.execute("COMMIT" if kind is None else "ROLLBACK")
