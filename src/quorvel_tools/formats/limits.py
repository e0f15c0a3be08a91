"""Bounds on what an input may make us read or allocate, judged before the work.

A reader takes its input a block at a time and stops at the first block that
is not text, at a line longer than any graph or labelling needs, or at more
bytes than the memory the process may use can parse; a declared size (the
vertex count of a DIMACS ``p`` line) is weighed against that memory before
anything of that size is allocated.  Messages quote at most a few dozen
characters of what they refuse.
"""

import codecs
import os
import stat
from typing import BinaryIO, List, Optional, Tuple

from quorvel_tools.formats.base import MAX_VERTICES, GraphFormatError

__all__ = ["BLOCK", "MAX_LINE", "BoundedReader", "brief", "check_declared", "input_limit", "memory_limit"]

#: Bytes read at a time; the text check and the line bound look at each block as it comes.
BLOCK = 1 << 20
#: The longest line a line-based graph file may hold: a matrix row of the most vertices a graph may
#: have, with a blank beside every comma.
MAX_LINE = 4 * MAX_VERTICES
#: What the readers' Python objects take per vertex of a declared vertex count (its name and list, and
#: the lists and arrays that the certificate and the searches then build on it).
BYTES_PER_VERTEX = 512


def memory_limit() -> Optional[int]:
    """The memory this process may use: physical memory, or less under an address-space or data limit."""
    found = []
    try:
        pages, size = os.sysconf("SC_PHYS_PAGES"), os.sysconf("SC_PAGE_SIZE")
        if pages > 0 and size > 0:
            found.append(int(pages) * int(size))
    except (AttributeError, ValueError, OSError):
        pass
    try:
        import resource

        for which in ("RLIMIT_AS", "RLIMIT_DATA"):
            soft = resource.getrlimit(getattr(resource, which))[0]
            if soft != resource.RLIM_INFINITY and soft > 0:
                found.append(int(soft))
    except (ImportError, AttributeError, ValueError, OSError):
        pass
    return min(found) if found else None


def input_limit() -> Optional[int]:
    """The most bytes of one input file read: what parsing them would leave room for (an eighth of the memory)."""
    limit = memory_limit()
    return None if limit is None else max(limit // 8, BLOCK)


def brief(text: str, limit: int = 40) -> str:
    """``text`` quoted as ``repr`` does, cut to about ``limit`` characters with its length said."""
    if len(text) <= limit:
        return repr(text)
    return "{!r}... ({:,} characters)".format(text[:limit], len(text))


def check_declared(count: int, what: str, name: str, line: Optional[int]) -> None:
    """Refuse a declared count of vertices that the memory this process may use cannot hold.

    Raises
    ------
    GraphFormatError
        Saying how much the count needs and how much there is.
    """
    limit = memory_limit()
    if limit is None:
        return
    needed = count * BYTES_PER_VERTEX
    if needed > limit // 2:
        raise GraphFormatError(
            name,
            line,
            "{} {:,} needs about {} of memory; this process may use {}".format(
                what, count, _human(needed), _human(limit)
            ),
        )


def _human(size: float) -> str:
    for unit in ("bytes", "KiB", "MiB", "GiB"):
        if size < 1024:
            return "{:.0f} {}".format(size, unit) if unit == "bytes" else "{:.1f} {}".format(size, unit)
        size /= 1024
    return "{:.1f} TiB".format(size)


class BoundedReader:
    """An input read a block at a time, judged as it comes.

    Parameters
    ----------
    stream : binary file
        Open for reading; the caller closes it.
    name : str
        The input, as messages name it.
    """

    def __init__(self, stream: BinaryIO, name: str) -> None:
        self._stream = stream
        self._name = name
        self._blocks: List[bytes] = []
        self._size = 0
        self._ended = False
        self._limit = input_limit()
        try:
            info = os.fstat(stream.fileno())
            self._regular: Optional[int] = info.st_size if stat.S_ISREG(info.st_mode) else None
        except (AttributeError, OSError, ValueError):  # a stream without a file descriptor
            self._regular = None

    def _too_large(self) -> GraphFormatError:
        return GraphFormatError(
            self._name,
            None,
            "the file is larger than the {:,} bytes this process can read and parse with the memory it may use".format(
                self._limit
            ),
        )

    def _more(self) -> bool:
        if self._ended:
            return False
        if self._regular is not None:
            # A regular file's size is known: judged before it is read, then read in one go (no copies).
            if self._limit is not None and self._regular > self._limit:
                raise self._too_large()
            block = self._stream.read()
            self._ended = True
        else:
            block = self._stream.read(BLOCK)
            self._ended = not block
        if block:
            self._blocks.append(block)
            self._size += len(block)
        if self._limit is not None and self._size > self._limit:
            raise self._too_large()
        return bool(block)

    def head(self, size: int = 1 << 16) -> bytes:
        """The first ``size`` bytes (fewer when the input is shorter), for telling the format."""
        while self._size < size and self._more():
            pass
        return b"".join(self._blocks)[:size]

    @property
    def whole(self) -> bool:
        """Whether :meth:`head` saw the whole input."""
        return self._ended

    def read(self, text: bool = True, max_line: Optional[int] = MAX_LINE) -> bytes:
        """The whole input, stopped at the first block that is not UTF-8 text or holds too long a line.

        Parameters
        ----------
        text : bool
            Refuse a NUL byte or bytes that are not UTF-8.
        max_line : int or None
            Refuse a line longer than this many bytes; None: any length.

        Raises
        ------
        GraphFormatError
            Naming the line of the fault.
        """
        decoder = codecs.getincrementaldecoder("utf-8")()
        judged = 0
        lines = 0
        run = 0  # bytes since the last newline
        while True:
            while judged < len(self._blocks):
                for start in range(0, len(self._blocks[judged]), BLOCK):
                    lines, run = self._judge(
                        self._blocks[judged][start : start + BLOCK], text, max_line, decoder, lines, run
                    )
                judged += 1
            if not self._more():
                break
        if text:
            try:
                decoder.decode(b"", final=True)
            except UnicodeDecodeError:
                raise GraphFormatError(
                    self._name, lines + 1, "the file is not text: it ends inside a UTF-8 character"
                ) from None
        data = self._blocks[0] if len(self._blocks) == 1 else b"".join(self._blocks)
        self._blocks = [data]
        return data

    def _judge(
        self,
        block: bytes,
        text: bool,
        max_line: Optional[int],
        decoder: "codecs.IncrementalDecoder",
        lines: int,
        run: int,
    ) -> Tuple[int, int]:
        """Judge one block; the lines before the next block and the length of the line it ends in."""
        if text:
            self._judge_text(block, decoder, lines)
        if max_line is not None:
            newline = block.find(b"\n")
            run += len(block) if newline < 0 else newline
            if run > max_line:
                raise GraphFormatError(self._name, lines + 1, "the line is longer than {:,} bytes".format(max_line))
            if newline >= 0:
                run = len(block) - block.rfind(b"\n") - 1
        if text or max_line is not None:
            lines += block.count(b"\n")
        return lines, run

    def _judge_text(self, block: bytes, decoder: "codecs.IncrementalDecoder", lines: int) -> None:
        nul = block.find(b"\0")
        if nul >= 0:
            raise GraphFormatError(
                self._name, lines + block.count(b"\n", 0, nul) + 1, "the file is not text: it holds a NUL byte"
            )
        if block.isascii() and not decoder.getstate()[0]:
            return
        try:
            decoder.decode(block)
        except UnicodeDecodeError as error:
            at = max(0, min(error.start, len(block) - 1))
            raise GraphFormatError(
                self._name,
                lines + block.count(b"\n", 0, at) + 1,
                "the file is not text: byte 0x{:02x} is not UTF-8".format(block[at]),
            ) from None
