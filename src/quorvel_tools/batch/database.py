"""The SQLite file of a batch: one row per run, written by the client only, one transaction each.

A file is judged before anything is written to it: a directory, a file that
is not SQLite, another program's database (tables but no runs table of ours)
and one written by a newer release are refused as they are, untouched.  The
schema version is the file's ``user_version``; writing it when the database is
opened is also the test that the file takes writes.  Drivers sharing a
database share its plan: each claims the runs it sends (table ``claims``), and
a run claimed by a living driver is left to it.
"""

import contextlib
import os
import socket
import sqlite3
import time
import urllib.parse
from types import TracebackType
from typing import Any, Dict, Iterator, List, Optional, Sequence, Type

from quorvel_tools.batch.planning import PlannedRun, RunKey
from quorvel_tools.batch.schema import KEY_COLUMNS, TABLE, create_statement, encode, insert_statement, missing_columns

__all__ = [
    "SCHEMA_VERSION",
    "DatabaseRefused",
    "claim",
    "open_database",
    "read_only",
    "recorded",
    "release",
    "store",
]

#: The ``user_version`` this release writes; 0 is the layout before it was marked.
SCHEMA_VERSION = 2

CLAIMS = "claims"
_BUSY_SECONDS = 30.0
_SQLITE_HEADER = b"SQLite format 3\0"


class DatabaseRefused(ValueError):
    """A batch database that cannot be used, as one line naming it."""


def _uri(path: str, **query: str) -> str:
    # A URI keeps '?', '#' and '%' in a file name literal.
    return "file:{}?{}".format(urllib.parse.quote(os.path.abspath(path)), urllib.parse.urlencode(query))


def _judge_file(path: str) -> None:
    """Refuse a path that is not an SQLite file or an empty or absent one, without opening it for writing."""
    try:
        info = os.stat(path)
    except FileNotFoundError:
        return
    except OSError as error:
        raise DatabaseRefused("{}: {}".format(path, error.strerror or error)) from None
    if os.path.isdir(path):
        raise DatabaseRefused("{}: is a directory, not a batch database".format(path))
    if not os.path.isfile(path):
        raise DatabaseRefused("{}: is not a regular file, not a batch database; it is left alone".format(path))
    if info.st_size == 0:
        return
    try:
        with open(path, "rb") as f:
            header = f.read(len(_SQLITE_HEADER))
    except OSError as error:
        raise DatabaseRefused("{}: {}".format(path, error.strerror or error)) from None
    if header != _SQLITE_HEADER:
        raise DatabaseRefused("{}: not an SQLite database, so not a batch database; it is left alone".format(path))


def _judge_schema(connection: sqlite3.Connection, path: str) -> bool:
    """Refuse another program's database or a newer one; True when the file holds no table yet."""
    version = connection.execute("PRAGMA user_version").fetchone()[0]
    if version > SCHEMA_VERSION:
        raise DatabaseRefused(
            "{}: a batch database of schema version {}, written by a newer release; this "
            "release reads version {} and older".format(path, version, SCHEMA_VERSION)
        )
    tables = [row[0] for row in connection.execute("SELECT name FROM sqlite_master WHERE type = 'table'")]
    if not tables:
        return True
    if TABLE in tables:
        present = {row[1] for row in connection.execute("PRAGMA table_info({})".format(TABLE))}
        if set(KEY_COLUMNS) <= present:
            return False
    raise DatabaseRefused(
        "{}: an SQLite database of another program (tables {}), not a batch database; it is left alone".format(
            path, ", ".join(sorted(tables)[:5])
        )
    )


def open_database(path: str) -> sqlite3.Connection:
    """Open a batch database in WAL mode, creating it or bringing an older one up to date.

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
    DatabaseRefused
        For anything but an absent file, an empty one or a batch database of
        this or an older version that takes writes: one line, the file as it was.
    """
    _judge_file(path)
    try:
        connection = sqlite3.connect(_uri(path, mode="rwc"), uri=True, timeout=30.0, isolation_level=None)
    except sqlite3.Error as error:
        raise DatabaseRefused("{}: cannot open the batch database: {}".format(path, error)) from None
    deadline = time.monotonic() + _BUSY_SECONDS
    try:
        while True:
            try:
                _prepare(connection, path)
                break
            except sqlite3.OperationalError as error:
                # Another driver opening the same file at the same moment: a change of journal mode
                # does not wait for its lock as statements do.
                if "locked" not in str(error) or time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
    except sqlite3.Error as error:
        connection.close()
        raise DatabaseRefused("{}: cannot write the batch database: {}".format(path, error)) from None
    except BaseException:
        connection.close()
        raise
    return connection


def _prepare(connection: sqlite3.Connection, path: str) -> None:
    _judge_schema(connection, path)
    connection.execute("PRAGMA journal_mode=WAL")
    connection.execute("PRAGMA synchronous=NORMAL")  # with WAL: a crash loses no committed row
    with _Transaction(connection):
        connection.execute(create_statement().rstrip().rstrip(";"))
        connection.execute(_CLAIMS_STATEMENT)
        present = [row[1] for row in connection.execute("PRAGMA table_info({})".format(TABLE))]
        for statement in missing_columns(present):
            connection.execute(statement)
        connection.execute("PRAGMA user_version = {}".format(SCHEMA_VERSION))


@contextlib.contextmanager
def read_only(path: str) -> Iterator[sqlite3.Connection]:
    """A batch database opened for reading only, also on a read-only file or file system.

    Raises
    ------
    DatabaseRefused
        For a file that is not a batch database of this or an older version.
    """
    _judge_file(path)
    connection: Optional[sqlite3.Connection] = None
    try:
        for query in ({"mode": "ro"}, {"mode": "ro", "immutable": "1"}):
            try:
                connection = sqlite3.connect(_uri(path, **query), uri=True, timeout=30.0)
                if _judge_schema(connection, path):
                    raise DatabaseRefused("{}: holds no runs table, not a batch database".format(path))
                break
            except sqlite3.OperationalError:
                # A database in WAL mode on a read-only file system cannot get its shared-memory
                # file: read it as a file nothing writes.
                if connection is not None:
                    connection.close()
                    connection = None
                if "immutable" in query:
                    raise
        assert connection is not None
        yield connection
    except sqlite3.Error as error:
        raise DatabaseRefused("{}: not a batch database ({})".format(path, error)) from None
    finally:
        if connection is not None:
            connection.close()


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


_CLAIMS_STATEMENT = (
    "CREATE TABLE IF NOT EXISTS {} ({}, host TEXT NOT NULL, pid INTEGER NOT NULL, token TEXT NOT NULL, "
    "PRIMARY KEY ({}))".format(CLAIMS, ", ".join(KEY_COLUMNS), ", ".join(KEY_COLUMNS))
)


def _alive(host: str, pid: int) -> bool:
    if host != socket.gethostname():
        return True  # a driver on another machine cannot be asked; its claims stand until it releases them
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def claim(
    connection: sqlite3.Connection, runs: Sequence[PlannedRun], rerun: Sequence[str], token: str
) -> List[PlannedRun]:
    """Claim, in one transaction, the runs of ``runs`` no other living driver has claimed and none recorded.

    Parameters
    ----------
    connection : sqlite3.Connection
        From :func:`open_database`.
    runs : sequence of PlannedRun
        The plan.
    rerun : sequence of str
        The recorded statuses that run again.
    token : str
        This driver's mark, for :func:`release`.

    Returns
    -------
    list of PlannedRun
        The runs this driver is to make, in the plan's order.
    """
    mine: List[PlannedRun] = []
    with _Transaction(connection):
        taken = {}
        for row in connection.execute("SELECT {}, host, pid, token FROM {}".format(", ".join(KEY_COLUMNS), CLAIMS)):
            key, (host, pid, owner) = tuple(row[: len(KEY_COLUMNS)]), row[len(KEY_COLUMNS) :]
            if owner != token and _alive(host, pid):
                taken[key] = owner
        known = recorded(connection)
        host, pid = socket.gethostname(), os.getpid()
        for planned in runs:
            if planned.key in taken or known.get(planned.key, "interrupted") not in rerun:
                continue
            connection.execute(
                "INSERT OR REPLACE INTO {} VALUES ({})".format(CLAIMS, ", ".join("?" * (len(KEY_COLUMNS) + 3))),
                planned.key + (host, pid, token),
            )
            mine.append(planned)
    return mine


def release(connection: sqlite3.Connection, token: str) -> None:
    """Drop every claim of the driver marked ``token``."""
    with _Transaction(connection):
        connection.execute("DELETE FROM {} WHERE token = ?".format(CLAIMS), (token,))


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
