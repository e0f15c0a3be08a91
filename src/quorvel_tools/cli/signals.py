"""Signals as a command's user means them: SIGTERM stops like Ctrl-C, and a press while output is written waits."""

import contextlib
import signal
import threading
from types import FrameType
from typing import Any, Iterator, List, Optional

__all__ = ["Presses", "deferred_presses", "interrupted_by_terminate"]


def _as_interrupt(signum: int, frame: Optional[FrameType]) -> None:
    # Whatever Ctrl-C does at this moment (finish the search, count a press), SIGTERM does too.
    handler = signal.getsignal(signal.SIGINT)
    if callable(handler):
        handler(signal.SIGINT, frame)
        return
    raise KeyboardInterrupt


def _main_thread() -> bool:
    return threading.current_thread() is threading.main_thread()


@contextlib.contextmanager
def interrupted_by_terminate(restore: bool = True) -> Iterator[None]:
    """Inside, SIGTERM is a Ctrl-C; the previous handler back on leaving when ``restore``.

    Off the main thread, nothing changes.
    """
    if not _main_thread():
        yield
        return
    previous = signal.signal(signal.SIGTERM, _as_interrupt)
    try:
        yield
    finally:
        if restore:
            signal.signal(signal.SIGTERM, previous)


class Presses:
    """The Ctrl-C presses (and SIGTERMs) that arrived inside :func:`deferred_presses`."""

    def __init__(self) -> None:
        self.count = 0

    def __call__(self, signum: int, frame: Optional[FrameType]) -> None:
        self.count += 1


@contextlib.contextmanager
def deferred_presses() -> Iterator[Presses]:
    """Inside, Ctrl-C is counted instead of raised, so that a file being written is written whole."""
    presses = Presses()
    if not _main_thread():
        yield presses
        return
    previous: List[Any] = [signal.signal(signal.SIGINT, presses)]
    try:
        yield presses
    finally:
        signal.signal(signal.SIGINT, previous[0])
