"""Where a graph file's bytes come from: a path, a bundled example or standard input."""

import contextlib
import os
import sys
from typing import ContextManager, Iterator, Optional

from quorvel_tools import examples
from quorvel_tools.formats.base import GraphFormatError, PathLike
from quorvel_tools.formats.limits import BoundedReader

__all__ = ["STDIN_NAME", "STDIO", "open_source", "read_bytes", "require_text", "resolve_graph_path", "where"]

#: The name that stands for standard input or output.
STDIO = "-"
#: How messages name standard input.
STDIN_NAME = "<stdin>"


def resolve_graph_path(source: PathLike) -> str:
    """Return the file that ``source`` names.

    Parameters
    ----------
    source : str or os.PathLike
        ``-`` (standard input), an existing path or the name of a bundled
        example.  A path that exists wins over an example of the same name.

    Returns
    -------
    str
        ``-``, the path, or the example's file.

    Raises
    ------
    FileNotFoundError
        When ``source`` is neither a file nor an example.
    IsADirectoryError
        When ``source`` is a directory.
    """
    path = os.fspath(source)
    if path == STDIO:
        return path
    if os.path.exists(path):
        if os.path.isdir(path):
            raise IsADirectoryError("{}: is a directory, not a graph file".format(path))
        return path
    if path in examples.names():
        return examples.path(path)
    raise FileNotFoundError(
        "{}: no such file, nor a bundled example (examples: {})".format(path, ", ".join(examples.names()))
    )


def where(path: str) -> str:
    """The name messages give ``path``: ``<stdin>`` for ``-``, else the path itself."""
    return STDIN_NAME if path == STDIO else path


def read_bytes(path: str, text: bool = False, max_line: Optional[int] = None) -> bytes:
    """The whole content of ``path`` (``-``: standard input), read within the bounds of :mod:`.limits`.

    Parameters
    ----------
    path : str
        The file, or ``-``.
    text : bool
        Stop at the first block that is not UTF-8 text.
    max_line : int, optional
        Stop at a line longer than this many bytes.
    """
    with _opened(path) as reader:
        return reader.read(text=text, max_line=max_line)


@contextlib.contextmanager
def _opened(path: str) -> Iterator[BoundedReader]:
    if path == STDIO:
        yield BoundedReader(sys.stdin.buffer, STDIN_NAME)
        return
    with open(path, "rb") as stream:
        yield BoundedReader(stream, path)


def open_source(path: str) -> ContextManager[BoundedReader]:
    """``path`` (``-``: standard input) open for a bounded read, closed on leaving."""
    return _opened(path)


def require_text(data: bytes, name: str) -> None:
    """Refuse content that is not UTF-8 text, whatever the file is called.

    Parameters
    ----------
    data : bytes
        The file's content.
    name : str
        The file, as messages name it.

    Raises
    ------
    GraphFormatError
        Naming the line of the first NUL byte or of the first byte that is
        not UTF-8.
    """
    nul = data.find(b"\0")
    if nul >= 0:
        raise GraphFormatError(name, data.count(b"\n", 0, nul) + 1, "the file is not text: it holds a NUL byte")
    if data.isascii():
        return
    try:
        data.decode("utf-8")
    except UnicodeDecodeError as error:
        line = data.count(b"\n", 0, error.start) + 1
        raise GraphFormatError(
            name, line, "the file is not text: byte 0x{:02x} is not UTF-8".format(data[error.start])
        ) from None
