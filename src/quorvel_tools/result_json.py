"""How the parts of a result are written as JSON and read back (for :mod:`quorvel_tools.result`)."""

from typing import Any, Dict, List, Optional, Sequence, Tuple, Union

from quorvel_tools._native import StopReason
from quorvel_tools.certificate import Certificate

__all__ = [
    "certificate_dict",
    "certificate_from",
    "json_name",
    "json_names",
    "name_label_pairs",
    "stop_reason_from",
    "trajectory_from",
]

Node = Any
Trajectory = List[Tuple[float, int]]


def trajectory_from(points: Sequence[Sequence[Any]]) -> Trajectory:
    return [(float(seconds), int(weight)) for seconds, weight in points]


_STOP_REASONS = {reason.text: reason for reason in StopReason.__members__.values()}


def stop_reason_from(text: Optional[str]) -> Optional[StopReason]:
    if text is None:
        return None
    if text not in _STOP_REASONS:
        raise ValueError("unknown stop reason {!r}".format(text))
    return _STOP_REASONS[text]


def json_name(node: Node) -> Union[str, int, float]:
    """A vertex name as JSON holds it: strings, integers and floats as they are, anything else as its ``str``.

    Parameters
    ----------
    node : object
        A vertex name.

    Returns
    -------
    str, int or float
        ``True`` and ``False`` become ``"True"`` and ``"False"``, so that
        they read back as names, not as numbers.
    """
    if isinstance(node, (str, int, float)) and not isinstance(node, bool):
        return node
    return str(node)


def json_names(nodes: Sequence[Node]) -> List[Union[str, int, float]]:
    """:func:`json_name` of each name, without a call per name when all are plain already."""
    if set(map(type, nodes)) <= {str, int, float}:
        return list(nodes)
    return [json_name(node) for node in nodes]


def name_label_pairs(names: Sequence[object], labels: Sequence[int], share: bool) -> List[Any]:
    """``[name, label]`` per vertex; tuples when ``share`` (zip builds them in C)."""
    if share:
        return list(zip(names, labels))
    return [[name, label] for name, label in zip(names, labels)]


_CERTIFICATE_FIELDS = ("defended", "attack", "sets_examined", "violating_set")


def certificate_dict(certificate: Certificate) -> Dict[str, Any]:
    """A certificate as JSON-safe data, one key per field.

    Parameters
    ----------
    certificate : Certificate

    Returns
    -------
    dict
        ``defended``, ``attack``, ``sets_examined`` and ``violating_set``.
    """
    return {name: getattr(certificate, name) for name in _CERTIFICATE_FIELDS}


def certificate_from(data: Dict[str, Any]) -> Certificate:
    return Certificate(**{name: data[name] for name in _CERTIFICATE_FIELDS if name in data})
