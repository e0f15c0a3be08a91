"""Charts of a batch's results: per graph and ``k``, weight over time and the methods compared.

Drawn with matplotlib's object interface only (no pyplot, so no display and no
global figure state); needs the ``experiments`` extra.
"""

import json
import os
import re
from typing import Any, Dict, List, Sequence, Tuple

from quorvel_tools.batch.tables import Instance, has_result, method_label
from quorvel_tools.result import SEEDED_METHODS

__all__ = ["comparison", "convergence", "write_plots"]

# Times spanning this many times their smallest positive value get a log axis.
_LOG_SPAN = 100.0
_IMAGE_TYPES = ("png", "svg")

_Steps = List[Tuple[float, int]]
_Drawn = List[Tuple[str, _Steps]]  # (what the weights are, their steps) of one run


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
    for extension in _IMAGE_TYPES:
        path = os.path.join(directory, "{}.{}".format(stem, extension))
        figure.savefig(path, dpi=110, bbox_inches="tight")
        written.append(path)
    return written


def _integer_weights(ax: Any, weights: Sequence[int]) -> None:
    """Whole-number ticks only, the view wide enough to hold at least two of them."""
    from matplotlib.ticker import MaxNLocator

    ax.yaxis.set_major_locator(MaxNLocator(integer=True, min_n_ticks=1))
    if weights and max(weights) - min(weights) < 2:
        ax.set_ylim(min(weights) - 1, max(weights) + 1)


def _steps(run: Dict[str, Any]) -> _Drawn:
    """The trajectories of one run to draw: the certified one, and the search's own when that is all it has."""
    end = float(run["total_time"] or 0.0)
    drawn = []
    certified = [(float(t), int(w)) for t, w in run["trajectory"] or []]
    own = [(float(t), int(w)) for t, w in run.get("search_trajectory") or []]
    if len(certified) < 2 and own:
        drawn.append(("search's own weight", own + [(max(end, own[-1][0]), own[-1][1])]))
    if certified:
        drawn.append(("certified", certified + [(max(end, certified[-1][0]), certified[-1][1])]))
    return drawn


def _run_label(run: Dict[str, Any]) -> str:
    return "seed {}".format(run["seed"]) if run["method"] in SEEDED_METHODS else "one run (no seed)"


def _draw_panel(ax: Any, panel: List[Tuple[Dict[str, Any], _Drawn]], floor: float) -> None:
    """One method's runs as step lines, times below ``floor`` drawn at it."""
    for index, (run, drawn) in enumerate(panel):
        colour = "C{}".format(index % 10)
        for kind, steps in drawn:
            own = kind != "certified"
            ax.step(
                [max(t, floor) for t, _ in steps],
                [w for _, w in steps],
                where="post",
                color=colour,
                linewidth=1.0 if own else 1.2,
                linestyle="--" if own else "-",
                marker="" if own else "o",
                markersize=2.5,
                label="{}{}".format(_run_label(run), ": " + kind if own else ""),
            )
    if panel and all(len(steps) <= 2 for _, drawn in panel for _, steps in drawn):
        ax.text(
            0.02,
            0.02,
            "final labelling only: no improvements recorded",
            transform=ax.transAxes,
            fontsize=7,
            color="dimgray",
        )


def convergence(instance: Instance) -> Any:
    """Weight over time, a panel per method and a line per run.

    Parameters
    ----------
    instance : Instance
        One graph and ``k`` of a batch.

    Returns
    -------
    matplotlib.figure.Figure
        The certified weight of each improvement; a method that certifies only
        its final labelling shows its own weight over time (dashed) up to it,
        when the batch recorded it (``search_trajectories``).
        The time axis is logarithmic when the improvements span more than two
        decades, so that early drops are not squashed against the axis.
    """
    from matplotlib.figure import Figure

    methods = list(dict.fromkeys(stats.method for stats in instance.methods))
    figure = Figure(figsize=(4.2 * len(methods) + 0.8, 3.6), layout="constrained")
    axes = figure.subplots(1, len(methods), sharey=True, squeeze=False)[0]
    panels = []
    for method in methods:
        runs = [run for run in instance.runs if run["method"] == method and has_result(run) and run["trajectory"]]
        panels.append([(run, _steps(run)) for run in sorted(runs, key=lambda r: r["seed"])])
    points = [point for panel in panels for _, drawn in panel for _, steps in drawn for point in steps]
    positive = [t for t, _ in points if t > 0]
    log = bool(positive) and max(positive) / min(positive) >= _LOG_SPAN
    # A run's start at 0 s sits at the left end of a log axis.
    floor = min(positive) / 2 if log else 0.0
    for ax, method, panel in zip(axes, methods, panels):
        _draw_panel(ax, panel, floor)
        if instance.bound is not None:
            ax.axhline(instance.bound, color="black", linestyle="--", linewidth=0.9, label="lower bound")
        ax.set_title(method)
        if log:
            ax.set_xscale("log")
            ax.set_xlabel("seconds (log scale)")
        else:
            ax.set_xlim(left=0)
            ax.set_xlabel("seconds")
        ax.grid(True, alpha=0.3)
        if panel or instance.bound is not None:
            ax.legend(fontsize=7)
    axes[0].set_ylabel("weight")
    bound = [] if instance.bound is None else [instance.bound]
    _integer_weights(axes[0], [w for _, w in points] + bound)
    figure.suptitle("{}, k = {}: weight over time".format(instance.graph, instance.k))
    return figure


def comparison(instance: Instance) -> Any:
    """Final certified weights and times to best, a column per method.

    Parameters
    ----------
    instance : Instance
        One graph and ``k`` of a batch.

    Returns
    -------
    matplotlib.figure.Figure
        A dot per run, a bar at the mean of each method's weights.
    """
    from matplotlib.figure import Figure

    stats = instance.methods
    several = len({s.method for s in stats}) != len(stats)
    figure = Figure(figsize=(max(6.0, 2.4 * len(stats) + 2.0), 3.8), layout="constrained")
    weight_ax, time_ax = figure.subplots(1, 2)
    positions = list(range(len(stats)))
    weights: List[int] = []
    for position, entry in zip(positions, stats):
        runs = [
            run
            for run in instance.runs
            if run["method"] == entry.method
            and json.dumps(run["options"], sort_keys=True) == entry.options
            and has_result(run)
        ]
        spread = [position + 0.25 * ((i % 5) - 2) / 2 for i in range(len(runs))]
        weight_ax.scatter(spread, [run["weight"] for run in runs], s=18, alpha=0.8, zorder=3)
        weights += [run["weight"] for run in runs]
        if entry.mean is not None:
            weight_ax.hlines(entry.mean, position - 0.3, position + 0.3, colors="black", linewidth=1.5, zorder=4)
        times = [run["time_to_best"] for run in runs if run["time_to_best"] is not None]
        time_ax.scatter([position + 0.25 * ((i % 5) - 2) / 2 for i in range(len(times))], times, s=18, alpha=0.8)
    if instance.bound is not None:
        weight_ax.axhline(instance.bound, color="black", linestyle="--", linewidth=0.9, label="lower bound")
        weight_ax.legend(fontsize=7)
        weights.append(instance.bound)
    names = [method_label(entry, several) for entry in stats]
    for ax, label in ((weight_ax, "certified weight (bar: mean)"), (time_ax, "time to best (s)")):
        ax.set_xticks(positions)
        ax.set_xticklabels(names, fontsize=8)
        ax.set_xlim(-0.6, len(stats) - 0.4)
        ax.set_ylabel(label)
        ax.grid(True, axis="y", alpha=0.3)
    _integer_weights(weight_ax, weights)
    time_ax.set_ylim(bottom=0)
    figure.suptitle("{}, k = {}: methods compared".format(instance.graph, instance.k))
    return figure


def write_plots(instances: Sequence[Instance], directory: str) -> List[str]:
    """Write the convergence and comparison charts of every instance with a result.

    Parameters
    ----------
    instances : sequence of Instance
        From :func:`~quorvel_tools.batch.tables.summarize`.
    directory : str
        Where the files go, created if needed.

    Returns
    -------
    list of str
        The files written, PNG and SVG of each chart.
    """
    os.makedirs(directory, exist_ok=True)
    written: List[str] = []
    for instance, name in zip(instances, _names(instances)):
        if not any(has_result(run) for run in instance.runs):
            continue
        written += _save(convergence(instance), directory, "convergence-" + name)
        written += _save(comparison(instance), directory, "comparison-" + name)
    return written
