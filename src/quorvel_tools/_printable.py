"""Names from files and command lines printed so that they cannot steer a terminal."""

import re

__all__ = ["printable"]

# C0 controls (newline and tab too: a name is printed on one line), DEL and the C1 controls.
_CONTROL = re.compile("[\x00-\x1f\x7f-\x9f]")


def printable(text: str) -> str:
    """``text`` with every control character written as an escape (``\\n``, ``\\x1b``)."""
    if not _CONTROL.search(text):
        return text
    return _CONTROL.sub(lambda match: repr(match.group())[1:-1], text)
