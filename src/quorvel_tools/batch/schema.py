"""The row a batch writes per run, as one table of columns.

Everything that names the columns follows from :data:`COLUMNS`: the
``CREATE TABLE`` statement, the insert, the columns added to a database
written before they existed, the fields taken from a
:class:`~quorvel_tools.solve.SolveResult`, and the columns readers decode
from JSON.
"""

import datetime
import json
from typing import TYPE_CHECKING, Any, Callable, Dict, List, NamedTuple, Optional, Tuple

if TYPE_CHECKING:
    from quorvel_tools.solve import SolveResult

__all__ = [
    "COLUMNS",
    "JSON_COLUMNS",
    "KEY_COLUMNS",
    "STATUSES",
    "TABLE",
    "Column",
    "create_statement",
    "encode",
    "insert_statement",
    "missing_columns",
    "result_row",
]

#: What became of a run.
STATUSES = ("ok", "failed", "interrupted")

TABLE = "runs"

#: The columns that name one run: a batch records each such run once.
KEY_COLUMNS = ("graph_hash", "k", "method", "seed", "options")


class Column(NamedTuple):
    """One column of the row of a run.

    Attributes
    ----------
    name : str
        The column's name, also the key of the field in a run's outcome.
    sql : str
        Its SQL type and constraints.
    doc : str
        What it holds, written into the table's definition.
    is_json : bool
        Stored as JSON text, decoded by readers.
    from_result : callable or None
        How the field comes from a :class:`~quorvel_tools.solve.SolveResult`;
        None when the plan, the worker or the client provides it.
    """

    name: str
    sql: str
    doc: str
    is_json: bool = False
    from_result: Optional[Callable[["SolveResult"], Any]] = None


def _optional_int(value: Optional[bool]) -> Optional[int]:
    return None if value is None else int(value)


def _names(result: "SolveResult") -> List[Any]:
    from quorvel_tools.result import json_name

    if result.nodes is None:
        return list(range(len(result.labels)))
    return [json_name(node) for node in result.nodes]


COLUMNS: Tuple[Column, ...] = (
    Column("graph", "TEXT NOT NULL", "the file name as given (or example name)"),
    Column("graph_hash", "TEXT NOT NULL", "sha256 of the adjacency lists"),
    Column("n", "INTEGER NOT NULL", "vertices"),
    Column("m", "INTEGER NOT NULL", "edges"),
    Column("k", "INTEGER NOT NULL", "vertices attacked at once"),
    Column("method", "TEXT NOT NULL", "the search method"),
    Column("seed", "INTEGER NOT NULL", "the seed; the smallest one given for a method without a seed"),
    Column("options", "TEXT NOT NULL", "the options given to solve, sorted keys", is_json=True),
    Column(
        "effective_options",
        "TEXT",
        "every option as the run used it",
        is_json=True,
        from_result=lambda result: result.options.to_dict(),
    ),
    Column("versions", "TEXT NOT NULL", "package versions on the worker", is_json=True),
    Column("host", "TEXT", "the worker's host name"),
    Column("started", "TEXT NOT NULL", "UTC, ISO 8601"),
    Column(
        "status",
        "TEXT NOT NULL CHECK (status IN ({}))".format(", ".join("'{}'".format(s) for s in STATUSES)),
        "what became of the run",
        from_result=lambda result: "interrupted" if result.interrupted else "ok",
    ),
    Column("error", "TEXT", "why the run failed"),
    Column("weight", "INTEGER", "certified weight", from_result=lambda result: result.weight),
    Column(
        "raw_weight",
        "INTEGER",
        "the method's own labelling, before repair",
        from_result=lambda result: result.raw_weight,
    ),
    Column("lower_bound", "INTEGER", "proven lower bound", from_result=lambda result: result.lower_bound),
    Column(
        "proven",
        "INTEGER",
        "1 when the weight is proven optimal",
        from_result=lambda result: _optional_int(result.proven),
    ),
    Column(
        "defended",
        "INTEGER",
        "1 when every attack is defended",
        from_result=lambda result: int(result.certificate.defended),
    ),
    Column("time_to_best", "REAL", "seconds to the last improvement", from_result=lambda result: result.time_to_best),
    Column("total_time", "REAL", "seconds of solve", from_result=lambda result: result.total_time),
    Column("wall_time", "REAL", "seconds on the worker, process start-up included"),
    Column("iterations", "INTEGER", "steps of the search", from_result=lambda result: result.iterations),
    Column(
        "trajectory",
        "TEXT",
        "[[seconds, certified weight], ...] at each improvement",
        is_json=True,
        from_result=lambda result: [[float(seconds), int(weight)] for seconds, weight in result.trajectory],
    ),
    Column(
        "labels",
        "TEXT",
        "one label per vertex",
        is_json=True,
        from_result=lambda result: [int(label) for label in result.labels],
    ),
    Column(
        "search_trajectory", "TEXT", "[[seconds, weight], ...] at each improvement the search reported", is_json=True
    ),
    Column(
        "nodes",
        "TEXT",
        "the name of each vertex, in the order of labels",
        is_json=True,
        from_result=lambda result: _names(result),
    ),
)

#: Columns stored as JSON text.
JSON_COLUMNS = tuple(column.name for column in COLUMNS if column.is_json)

_NAMES = tuple(column.name for column in COLUMNS)


def create_statement() -> str:
    """The ``CREATE TABLE IF NOT EXISTS`` statement of the runs table.

    Returns
    -------
    str
        One column a line, each with its meaning as an SQL comment.
    """
    lines = ["    {} {}, -- {}".format(column.name, column.sql, column.doc) for column in COLUMNS]
    return "CREATE TABLE IF NOT EXISTS {} (\n    id INTEGER PRIMARY KEY,\n{}\n    UNIQUE ({})\n);\n".format(
        TABLE, "\n".join(lines), ", ".join(KEY_COLUMNS)
    )


def insert_statement() -> str:
    """The ``INSERT`` of one row, its values in the order of :data:`COLUMNS`.

    Returns
    -------
    str
        A statement with one ``?`` per column.
    """
    return "INSERT INTO {} ({}) VALUES ({})".format(TABLE, ", ".join(_NAMES), ", ".join("?" * len(_NAMES)))


def missing_columns(present: List[str]) -> List[str]:
    """``ALTER TABLE`` statements for the columns a database written earlier lacks.

    Parameters
    ----------
    present : list of str
        The names of the columns the table has.

    Returns
    -------
    list of str
        One statement per missing column, in table order.

    Raises
    ------
    ValueError
        When a missing column could not be added (it must have a value).
    """
    statements = []
    for column in COLUMNS:
        if column.name in present:
            continue
        if "NOT NULL" in column.sql:
            raise ValueError("the table has no column {!r} and it cannot be added".format(column.name))
        statements.append("ALTER TABLE {} ADD COLUMN {} {}".format(TABLE, column.name, column.sql))
    return statements


def result_row(result: "SolveResult") -> Dict[str, Any]:
    """The fields of a run's row that come from its result.

    Parameters
    ----------
    result : SolveResult
        What :func:`~quorvel_tools.solve.solve` returned.

    Returns
    -------
    dict
        Column name to value, JSON columns as plain lists and dicts.
    """
    return {column.name: column.from_result(result) for column in COLUMNS if column.from_result is not None}


def encode(fields: Dict[str, Any]) -> List[Any]:
    """The values of one row for :func:`insert_statement`.

    Parameters
    ----------
    fields : dict
        Column name to value; JSON columns may be given as objects or as
        JSON text already, missing columns are NULL (``started`` is now).

    Returns
    -------
    list
        One value per column, in table order.
    """
    values = []
    for column in COLUMNS:
        value = fields.get(column.name)
        if column.name == "started" and not value:
            value = datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="milliseconds")
        elif column.name == "versions" and value is None:
            value = {}
        if column.is_json and value is not None and not isinstance(value, str):
            value = json.dumps(value, sort_keys=True)
        values.append(value)
    return values
