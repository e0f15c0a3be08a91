"""Reading a batch database (:mod:`quorvel_tools.batch`): tables, CSV and plots.

* :func:`summarize` and :func:`format_tables`: one table per graph and ``k``,
  a line per method (and per set of options, when a method ran with several):
  best, mean, spread (sample standard deviation) and worst certified weight
  over the seeds, and the gap of the best weight to the best lower bound any
  run found for that graph and ``k`` (``(best - bound) / best``).
* :func:`write_csv`: every row as it is stored.
* :func:`write_plots`: per graph and ``k``, convergence curves (certified
  weight over time, a line per seed, a panel per method) and a comparison of
  the methods (final weights per seed, time to best), each as PNG and SVG.
"""

import csv
import json
import os
import re
import sqlite3
import statistics
from typing import Any, Dict, Iterable, List, NamedTuple, Optional, Sequence, Tuple

__all__ = [
    "Instance",
    "MethodStats",
    "Report",
    "format_tables",
    "load_runs",
    "report",
    "summarize",
    "write_csv",
    "write_plots",
]

_JSON_COLUMNS = ("options", "effective_options", "versions", "trajectory", "labels")


def load_runs(db: str) -> List[Dict[str, Any]]:
    """Every row of a batch database, JSON columns decoded, in the order written."""
    if not os.path.isfile(db):
        raise FileNotFoundError("{}: no such batch database".format(db))
    connection = sqlite3.connect("file:{}?mode=ro".format(db), uri=True)
    try:
        connection.row_factory = sqlite3.Row
        try:
            rows = connection.execute("SELECT * FROM runs ORDER BY id").fetchall()
        except sqlite3.DatabaseError as error:
            raise ValueError("{}: not a batch database ({})".format(db, error)) from None
    finally:
        connection.close()
    runs = []
    for row in rows:
        run = dict(row)
        for column in _JSON_COLUMNS:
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
    spread: Optional[float]  # sample standard deviation, 0 for one run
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


def _has_result(run: Dict[str, Any]) -> bool:
    return run["status"] in ("ok", "interrupted") and run["weight"] is not None


def _gap(best: Optional[int], bound: Optional[int]) -> Optional[float]:
    if best is None or bound is None:
        return None
    return 0.0 if best <= 0 else max(0.0, (best - bound) / best)


def summarize(runs: Iterable[Dict[str, Any]]) -> List[Instance]:
    """Group runs by graph and ``k`` (in order of first appearance) and sum up each method."""
    groups: Dict[Tuple[str, int], List[Dict[str, Any]]] = {}
    for run in runs:
        groups.setdefault((run["graph_hash"], run["k"]), []).append(run)
    instances = []
    for (digest, k), members in groups.items():
        bounds = [run["lower_bound"] for run in members if _has_result(run) and run["lower_bound"] is not None]
        bound = max(bounds) if bounds else None
        by_method: Dict[Tuple[str, str], List[Dict[str, Any]]] = {}
        for run in members:
            by_method.setdefault((run["method"], json.dumps(run["options"], sort_keys=True)), []).append(run)
        methods = []
        for (method, options), group in by_method.items():
            weights = [run["weight"] for run in group if _has_result(run)]
            times = [run["time_to_best"] for run in group if _has_result(run) and run["time_to_best"] is not None]
            best = min(weights) if weights else None
            methods.append(MethodStats(
                method=method,
                options=options,
                runs=len(group),
                failed=sum(1 for run in group if run["status"] == "failed"),
                best=best,
                mean=float(statistics.mean(weights)) if weights else None,
                spread=statistics.stdev(weights) if len(weights) > 1 else (0.0 if weights else None),
                worst=max(weights) if weights else None,
                gap=_gap(best, bound),
                time_to_best=statistics.mean(times) if times else None,
                weights=weights,
            ))
        order = {"certified": 0, "vns": 1, "exact": 2}
        methods.sort(key=lambda stats: (order.get(stats.method, 3), stats.method))
        first = members[0]
        instances.append(Instance(
            graph=first["graph"], graph_hash=digest, n=first["n"], m=first["m"], k=k, bound=bound,
            proven=any(run["proven"] for run in members if _has_result(run)),
            methods=methods, runs=members,
        ))
    return instances


def _cell(value: Any, digits: int = 1) -> str:
    if value is None:
        return "-"
    if isinstance(value, float):
        return "{:.{}f}".format(value, digits)
    return str(value)


def _method_name(stats: MethodStats, several: bool) -> str:
    return "{} {}".format(stats.method, stats.options) if several else stats.method


def format_tables(instances: Sequence[Instance]) -> str:
    """The tables as text, one per graph and ``k``."""
    blocks = []
    for instance in instances:
        names = [stats.method for stats in instance.methods]
        several = len(names) != len(set(names))
        bound = "none" if instance.bound is None else "{}{}".format(instance.bound, " (proven optimal)" if instance.proven else "")
        header = "{} ({} vertices, {} edges), k = {}; best lower bound: {}".format(
            instance.graph, instance.n, instance.m, instance.k, bound
        )
        table = [("method", "runs", "failed", "best", "mean", "spread", "worst", "gap", "time to best")]
        for stats in instance.methods:
            table.append((
                _method_name(stats, several), str(stats.runs), str(stats.failed), _cell(stats.best),
                _cell(stats.mean, 2), _cell(stats.spread, 2), _cell(stats.worst),
                "-" if stats.gap is None else "{:.1%}".format(stats.gap),
                "-" if stats.time_to_best is None else "{:.2f} s".format(stats.time_to_best),
            ))
        widths = [max(len(row[i]) for row in table) for i in range(len(table[0]))]
        lines = [header]
        for row in table:
            cells = [row[0].ljust(widths[0])] + [cell.rjust(width) for cell, width in zip(row[1:], widths[1:])]
            lines.append("  " + "  ".join(cells).rstrip())
        blocks.append("\n".join(lines))
    return "\n\n".join(blocks) + ("\n" if blocks else "")


def write_csv(runs: Iterable[Dict[str, Any]], path: str) -> None:
    """Every row, one line each, JSON columns as JSON text."""
    runs = list(runs)
    columns: List[str] = list(runs[0]) if runs else ["id"]
    with open(path, "w", newline="", encoding="utf-8") as f:
        writer = csv.writer(f)
        writer.writerow(columns)
        for run in runs:
            writer.writerow([
                json.dumps(run[column], sort_keys=True) if column in _JSON_COLUMNS and run[column] is not None
                else ("" if run[column] is None else run[column])
                for column in columns
            ])


# ------------------------------------------------------------------ plots


def _slug(text: str) -> str:
    base = os.path.splitext(os.path.basename(text))[0] or text
    return re.sub(r"[^A-Za-z0-9_.-]+", "-", base).strip("-") or "graph"


def _names(instances: Sequence[Instance]) -> List[str]:
    slugs = [_slug(instance.graph) for instance in instances]
    names = []
    for instance, slug in zip(instances, slugs):
        clash = sum(1 for other, s in zip(instances, slugs) if s == slug and other.graph_hash != instance.graph_hash)
        names.append("{}{}-k{}".format(slug, "-" + instance.graph_hash[:8] if clash else "", instance.k))
    return names


def _save(figure: Any, directory: str, stem: str) -> List[str]:
    written = []
    for extension in ("png", "svg"):
        path = os.path.join(directory, "{}.{}".format(stem, extension))
        figure.savefig(path, dpi=110, bbox_inches="tight")
        written.append(path)
    return written


def _convergence(instance: Instance) -> Any:
    from matplotlib.figure import Figure
    from matplotlib.ticker import MaxNLocator

    methods = list(dict.fromkeys(stats.method for stats in instance.methods))
    figure = Figure(figsize=(4.2 * len(methods) + 0.8, 3.6), layout="constrained")
    axes = figure.subplots(1, len(methods), sharey=True, squeeze=False)[0]
    for ax, method in zip(axes, methods):
        runs = [run for run in instance.runs if run["method"] == method and _has_result(run) and run["trajectory"]]
        for run in sorted(runs, key=lambda r: r["seed"]):
            points = [(float(t), int(w)) for t, w in run["trajectory"]]
            end = max(points[-1][0], float(run["total_time"] or 0.0))
            xs = [t for t, _ in points] + [end]
            ys = [w for _, w in points] + [points[-1][1]]
            ax.step(xs, ys, where="post", linewidth=1.2, marker="o", markersize=2.5, label="seed {}".format(run["seed"]))
        if instance.bound is not None:
            ax.axhline(instance.bound, color="black", linestyle="--", linewidth=0.9, label="lower bound")
        ax.set_title(method)
        ax.set_xlabel("seconds")
        ax.set_xlim(left=0)
        ax.grid(True, alpha=0.3)
        if runs or instance.bound is not None:
            ax.legend(fontsize=7)
    axes[0].set_ylabel("certified weight")
    axes[0].yaxis.set_major_locator(MaxNLocator(integer=True))
    figure.suptitle("{}, k = {}: weight over time".format(instance.graph, instance.k))
    return figure


def _comparison(instance: Instance) -> Any:
    from matplotlib.figure import Figure
    from matplotlib.ticker import MaxNLocator

    stats = instance.methods
    several = len({s.method for s in stats}) != len(stats)
    figure = Figure(figsize=(max(6.0, 2.4 * len(stats) + 2.0), 3.8), layout="constrained")
    weight_ax, time_ax = figure.subplots(1, 2)
    positions = list(range(len(stats)))
    for position, entry in zip(positions, stats):
        runs = [run for run in instance.runs
                if run["method"] == entry.method and json.dumps(run["options"], sort_keys=True) == entry.options
                and _has_result(run)]
        spread = [position + 0.25 * ((i % 5) - 2) / 2 for i in range(len(runs))]
        weight_ax.scatter(spread, [run["weight"] for run in runs], s=18, alpha=0.8, zorder=3)
        if entry.mean is not None:
            weight_ax.hlines(entry.mean, position - 0.3, position + 0.3, colors="black", linewidth=1.5, zorder=4)
        times = [run["time_to_best"] for run in runs if run["time_to_best"] is not None]
        time_ax.scatter([position + 0.25 * ((i % 5) - 2) / 2 for i in range(len(times))], times, s=18, alpha=0.8)
    if instance.bound is not None:
        weight_ax.axhline(instance.bound, color="black", linestyle="--", linewidth=0.9, label="lower bound")
        weight_ax.legend(fontsize=7)
    names = [_method_name(entry, several) for entry in stats]
    for ax, label in ((weight_ax, "certified weight (bar: mean)"), (time_ax, "time to best (s)")):
        ax.set_xticks(positions)
        ax.set_xticklabels(names, fontsize=8)
        ax.set_xlim(-0.6, len(stats) - 0.4)
        ax.set_ylabel(label)
        ax.grid(True, axis="y", alpha=0.3)
    weight_ax.yaxis.set_major_locator(MaxNLocator(integer=True))
    time_ax.set_ylim(bottom=0)
    figure.suptitle("{}, k = {}: methods over seeds".format(instance.graph, instance.k))
    return figure


def write_plots(instances: Sequence[Instance], directory: str) -> List[str]:
    """Write the convergence and comparison plots of every instance; return the files written."""
    os.makedirs(directory, exist_ok=True)
    written: List[str] = []
    for instance, name in zip(instances, _names(instances)):
        if not any(_has_result(run) for run in instance.runs):
            continue
        written += _save(_convergence(instance), directory, "convergence-" + name)
        written += _save(_comparison(instance), directory, "comparison-" + name)
    return written


class Report(NamedTuple):
    """What :func:`report` produced."""

    text: str
    instances: List[Instance]
    csv: Optional[str]
    plots: List[str]


def report(db: str, *, csv_path: Optional[str] = None, plots: Optional[str] = None) -> Report:
    """Tables of a batch database as text; with ``csv_path`` the CSV, with ``plots`` the plots in that directory."""
    runs = load_runs(db)
    instances = summarize(runs)
    if csv_path is not None:
        write_csv(runs, csv_path)
    written = write_plots(instances, plots) if plots is not None else []
    return Report(format_tables(instances), instances, csv_path, written)

