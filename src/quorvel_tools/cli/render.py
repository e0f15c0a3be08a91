"""The human-readable reports of ``quorvel solve`` and ``quorvel check``.

One ``Label:  value`` line each; the certified labelling and its verdict come
first, then what is known about optimality, then the method's own figures
under a heading that says so.
"""

import json
import math
from typing import Any, List, Optional, Sequence

from quorvel_tools._printable import printable
from quorvel_tools.certificate import Certificate
from quorvel_tools.cli.parser import plural, show
from quorvel_tools.formats import STDIO, count_edges
from quorvel_tools.result import SolveResult, StopReason, json_name
from quorvel_tools.sampled import SampledCheck

LABEL_WIDTH = 22  # column where the values start
INDENT = "  "

_METHOD_NAMES = {
    "certified": "certified search",
    "vns": "the module's search (vns)",
    "exact": "exact method",
}


_STOP_TEXTS = {
    StopReason.time_limit: "the time limit",
    StopReason.stall: "the stall rule (no improvement for --stall seconds)",
    StopReason.iteration_limit: "the iteration limit",
    StopReason.interrupted: "Ctrl-C",
    StopReason.lower_bound: "reaching the lower bound: the weight is optimal",
    StopReason.proven_optimal: "the proof of optimality",
    StopReason.bound_settled: "the bound, which could rise no further in the time left",
}

_STAGE_NAMES = {
    "search": "the method",
    "certify_raw": "the certificate of the search's labelling",
    "repair": "repair",
    "tighten": "tighten",
    "certify": "the final certificate",
}


def _stage_seconds(result: SolveResult, stage: str) -> float:
    seconds: float = getattr(result.times, stage)
    return seconds


def line(label: str, value: Any, indent: str = "") -> str:
    """``Label:`` padded to the value column, then the value."""
    return "{}{:<{}}{}".format(indent, label + ":", LABEL_WIDTH - len(indent), value)


def names_of(vertices: Sequence[int], nodes: Optional[Sequence[Any]]) -> str:
    """Vertices by their names, as a JSON list (``[0, 17, 50]``, ``["a", "c"]``)."""
    return json.dumps([vertex if nodes is None else json_name(nodes[vertex]) for vertex in vertices])


def labels_text(labels: Sequence[int], nodes: Optional[Sequence[Any]]) -> str:
    """The labelling: a JSON list, or a JSON object from name to label when the vertices have names."""
    if nodes is None:
        return json.dumps(list(labels))
    return json.dumps({str(name): label for name, label in zip(nodes, labels)})


def graph_lines(source: str, neighbors: Sequence[Sequence[int]], k: int) -> List[str]:
    """The ``Graph`` and ``Attacks`` lines."""
    n = len(neighbors)
    attacks = math.comb(n, k) if k <= n else 0
    source = "standard input" if source == STDIO else printable(source)
    return [
        line(
            "Graph",
            "{} ({}, {})".format(source, plural(n, "vertex", "vertices"), plural(count_edges(neighbors), "edge")),
        ),
        line("Attacks", "K = {}: {} of {}".format(k, plural(attacks, "attack"), plural(k, "vertex", "vertices"))),
    ]


def verdict(certificate: Certificate, attacks: int, nodes: Optional[Sequence[Any]]) -> str:
    """The exact check's verdict in words."""
    if certificate.defended:
        return "every attack is defended (exact check of all {})".format(plural(attacks, "attack"))
    return "attack on vertices {} is NOT defended (exact check)".format(names_of(certificate.attack, nodes))


def sampled_verdict(sampled: SampledCheck, nodes: Optional[Sequence[Any]]) -> str:
    """The module's sampled check in words."""
    if sampled.defended:
        return "no undefended attack among {} of {} checked".format(
            show(sampled.checked), plural(sampled.attacks, "attack")
        )
    return "attack on vertices {} is NOT defended".format(names_of(sampled.attack or [], nodes))


def _seconds(value: float) -> str:
    return "{:.3f} s".format(value)


def _method_line(result: SolveResult) -> str:
    name = _METHOD_NAMES.get(result.method, result.method)
    if result.method == "certified":
        # The threads are part of what a seed repeats (a result written before they were recorded has none).
        again = "--seed {}".format(result.seed)
        if result.options.threads is not None:
            again += " --threads {}".format(result.options.threads)
        if result.reproducible:
            return "{}, seed {} ({} repeats it)".format(name, result.seed, again)
        return "{}, seed {} (a run the clock stopped does not repeat exactly; {} with --iter-limit N does)".format(
            name, result.seed, again
        )
    if result.method == "vns":
        seconds = result.options.time_limit
        note = "no seed or stall limit: it draws from the module's own generator"
        if not seconds.is_integer():
            note += "; time limit rounded up to {} s".format(int(math.ceil(seconds)))
        return "{}, {}".format(name, note)
    return name


def solve_report(
    result: SolveResult,
    source: str,
    sampled: Optional[SampledCheck] = None,
    show_labels: bool = False,
) -> List[str]:
    """The lines ``quorvel solve`` prints.

    Parameters
    ----------
    result : SolveResult
        What :func:`~quorvel_tools.solve.solve` returned.
    source : str
        The graph as the command line named it.
    sampled : SampledCheck, optional
        The sampled check's outcome, when asked for.
    show_labels : bool, optional
        Whether to end with the labelling.

    Returns
    -------
    list of str
        One ``Label: value`` line each.
    """
    lines = graph_lines(source, result.neighbors, result.k)
    lines += _verdict_lines(result, sampled)
    lines += _run_lines(result)
    lines += _raw_lines(result)
    if show_labels:
        lines.append(line("Labels", labels_text(result.labels, result.nodes)))
    return lines


def _verdict_lines(result: SolveResult, sampled: Optional[SampledCheck]) -> List[str]:
    """The labelling's weight, the exact verdict, the sampled one, and what is known of optimality."""
    n = len(result.neighbors)
    attacks = math.comb(n, result.k) if result.k <= n else 0
    if result.certified:
        lines = [line("Weight", "{} (certified)".format(result.weight) if result.defended else result.weight)]
    else:
        lines = [line("Weight", "{} (the method's own labelling, not repaired)".format(result.weight))]
    lines.append(line("Verdict", verdict(result.certificate, attacks, result.nodes)))
    if sampled is not None:
        lines.append(line("Sampled check", sampled_verdict(sampled, result.nodes)))
    if result.lower_bound is not None:
        text = "{} (gap {:.1%})".format(result.lower_bound, result.gap or 0.0)
        if result.proven and result.defended:
            text = "{} (gap 0.0%: the weight is optimal)".format(result.lower_bound)
        lines.append(line("Lower bound", text))
    elif result.proven and result.defended:
        lines.append(line("Optimal", "yes, proven by the exact method"))
    return lines


def _run_lines(result: SolveResult) -> List[str]:
    """The method, how it ended, and the time the call took."""
    lines = [line("Method", _method_line(result))]
    if result.interrupted:
        lines.append(line("Interrupted", _interrupted_text(result)))
    if result.unfinished is not None:
        stage = _STAGE_NAMES.get(result.unfinished, result.unfinished)
        text = "a second Ctrl-C stopped {}; the labelling is the method's own, certified as it went".format(stage)
        lines.append(line("Unfinished", text))
    lines.append(line("Total time", _seconds(result.total_time)))
    if result.overrun is not None:
        past, stage = result.overrun
        took = _seconds(_stage_seconds(result, stage))
        lines.append(
            line("Past the limit", "{} ({} took {})".format(_seconds(past), _STAGE_NAMES.get(stage, stage), took))
        )
    if result.stop_reason is not None:
        lines.append(line("Stopped by", _STOP_TEXTS[result.stop_reason]))
    return lines


def _interrupted_text(result: SolveResult) -> str:
    if _module_start_shown(result):
        what = "certified greedy start" if result.certified else "greedy start"
        return "by Ctrl-C; the module's search keeps its labelling, so its {} is shown".format(what)
    return "by Ctrl-C; the best labelling found until then is shown"


def _module_start_shown(result: SolveResult) -> bool:
    """Whether the result holds the module's greedy start in place of the labelling its interrupted search kept."""
    return result.method == "vns" and result.interrupted


def _raw_lines(result: SolveResult) -> List[str]:
    """The method's own labelling, before repair and tighten, under a heading that says so."""
    search = result.search
    if result.method == "exact":
        lines = ["Raw result (the exact method's own labelling, before repair and tighten):"]
    elif _module_start_shown(result):
        lines = ["Raw search (the greedy labelling it started from, before repair and tighten):"]
    else:
        lines = ["Raw search (the search's own labelling, before repair and tighten):"]
    if result.raw_certificate.defended:
        raw_verdict = "defends every attack"
    else:
        raw_verdict = "leaves attack {} undefended".format(names_of(result.raw_certificate.attack, result.nodes))
    lines.append(line("Weight", "{}, {}".format(search.weight, raw_verdict), INDENT))
    if search.quasi_infeasibility is not None:
        missed = search.quasi_infeasibility
        found = "no undefended attack" if missed == 0 else plural(missed, "undefended attack")
        lines.append(line("Own sample", "{} among the attacks it samples".format(found), INDENT))
    if result.certified:
        changed = "added {}, removed {}".format(
            plural(result.units_added, "unit"), plural(result.units_removed, "unit")
        )
        lines.append(line("Repair and tighten", changed, INDENT))
    if result.method != "exact" and not _module_start_shown(result):  # the steps are lost with the search
        lines.append(line("Iterations", show(result.iterations), INDENT))
    lines.append(line("Time to best", _seconds(search.time_to_best), INDENT))
    lines.append(line("Search time", _seconds(result.times.search), INDENT))
    return lines


def check_report(
    source: str,
    neighbors: Sequence[Sequence[int]],
    nodes: Optional[Sequence[Any]],
    labels: Sequence[int],
    k: int,
    certificate: Certificate,
    sampled: Optional[SampledCheck] = None,
) -> List[str]:
    """The lines ``quorvel check`` prints.

    Parameters
    ----------
    source : str
        The graph as the command line named it.
    neighbors : sequence of sequences of int
        Its adjacency lists.
    nodes : sequence or None
        Its vertex names.
    labels : sequence of int
        The labelling checked.
    k : int
        The attack size.
    certificate : Certificate
        The exact verdict.
    sampled : SampledCheck, optional
        The sampled check's outcome, when asked for.

    Returns
    -------
    list of str
    """
    n = len(neighbors)
    lines = graph_lines(source, neighbors, k)
    lines.append(line("Weight", sum(labels)))
    lines.append(line("Verdict", verdict(certificate, math.comb(n, k) if k <= n else 0, nodes)))
    if sampled is not None:
        lines.append(line("Sampled check", sampled_verdict(sampled, nodes)))
    return lines
