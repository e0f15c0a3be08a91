"""A batch database summed up: the tables, the CSV and the charts, in one call."""

from typing import List, NamedTuple, Optional

from quorvel_tools.batch.charts import write_plots
from quorvel_tools.batch.tables import Instance, format_tables, load_runs, summarize, write_csv

__all__ = ["Report", "report"]


class Report(NamedTuple):
    """What :func:`report` produced."""

    text: str
    instances: List[Instance]
    csv: Optional[str]
    plots: List[str]


def report(db: str, *, csv_path: Optional[str] = None, plots: Optional[str] = None) -> Report:
    """Sum up a batch database.

    Parameters
    ----------
    db : str
        The SQLite file of :func:`quorvel_tools.batch.run`.
    csv_path : str, optional
        Also write every row there (:func:`~quorvel_tools.batch.tables.write_csv`).
    plots : str, optional
        Also write the charts of :func:`~quorvel_tools.batch.charts.write_plots` to
        that directory.

    Returns
    -------
    Report
        The tables as text, the instances, and the files written.

    Raises
    ------
    FileNotFoundError, ValueError
        As :func:`~quorvel_tools.batch.tables.load_runs`.
    """
    runs = load_runs(db)
    instances = summarize(runs)
    if csv_path is not None:
        write_csv(runs, csv_path)
    written: List[str] = []
    if plots is not None:
        written = write_plots(instances, plots)
    return Report(format_tables(instances), instances, csv_path, written)
