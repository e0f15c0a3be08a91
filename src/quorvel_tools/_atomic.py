"""Output files: judged before the work starts, then written so that a reader never sees half of one.

Only a regular file, or a name not taken yet, is ever written: a device, a
symbolic link, a directory, a read-only or immutable file and a command's own
input are refused with the output's own name, so that nothing is replaced
but the file named.  A file replaced keeps its permissions (and, for root,
its owner).
"""

import errno
import os
import stat
import tempfile
from typing import Iterable, Optional, Union

PathLike = Union[str, "os.PathLike[str]"]

__all__ = ["UnsafeOutput", "check_output", "write_bytes_atomically", "write_text_atomically"]

# The inode flags of chattr +i and +a (FS_IMMUTABLE_FL, FS_APPEND_FL) and the ioctl reading them.
_IMMUTABLE_FLAGS = 0x10 | 0x20
_FS_IOC_GETFLAGS = 0x80086601 if os.uname().machine in ("x86_64", "aarch64", "ppc64le", "s390x") else 0x80046601


class UnsafeOutput(OSError):
    """An output that must not be written: ``filename`` names it, ``strerror`` says why."""

    def __init__(self, path: str, reason: str, code: int = errno.EPERM) -> None:
        super().__init__(code, reason, path)


def _default_mode() -> int:
    # mkstemp creates files readable by the owner only; a result file should
    # get the permissions any other new file of the user would get.
    mask = os.umask(0)
    os.umask(mask)
    return 0o666 & ~mask


def _kind(mode: int) -> Optional[str]:
    """What a file that is not regular is, as a message says it."""
    if stat.S_ISREG(mode):
        return None
    if stat.S_ISLNK(mode):
        return "a symbolic link; name the file itself"
    if stat.S_ISDIR(mode):
        return "a directory"
    if stat.S_ISCHR(mode) or stat.S_ISBLK(mode):
        return "a device, not a regular file"
    if stat.S_ISFIFO(mode):
        return "a named pipe, not a regular file"
    return "not a regular file"


def _immutable(path: str) -> bool:
    try:
        import array
        import fcntl

        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_NOFOLLOW", 0))
    except (ImportError, OSError):
        return False
    try:
        flags = array.array("l" if _FS_IOC_GETFLAGS == 0x80086601 else "i", [0])
        fcntl.ioctl(fd, _FS_IOC_GETFLAGS, flags, True)
        return bool(flags[0] & _IMMUTABLE_FLAGS)
    except OSError:  # a file system without such flags
        return False
    finally:
        os.close(fd)


def _refusal(path: str) -> Optional[str]:
    """Why ``path`` must not be replaced, or None; it may be absent."""
    try:
        info = os.lstat(path)
    except FileNotFoundError:
        return None
    kind = _kind(info.st_mode)
    if kind is not None:
        return "is {}; it is left alone".format(kind)
    if _immutable(path):
        return "is immutable or append-only (chattr); it is left alone"
    if not info.st_mode & 0o222 or not os.access(path, os.W_OK):
        return "is read-only; it is left alone"
    return None


def check_output(path: PathLike, inputs: Iterable[Optional[PathLike]] = (), what: str = "") -> None:
    """Refuse an output that cannot or must not be written, before the work that makes it.

    Parameters
    ----------
    path : str or os.PathLike
        The file to write; ``-`` (standard output) passes.
    inputs : iterable of str or None
        The command's input files (None and ``-`` skipped): the output must be none of them.
    what : str
        How the message names the output when it is one of the inputs (``--json``).

    Raises
    ------
    UnsafeOutput
        Naming ``path`` and the reason.
    """
    path = os.fspath(path)
    if path == "-":
        return
    directory = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(directory):
        raise UnsafeOutput(path, "cannot write there, no such directory: {}".format(directory), errno.ENOENT)
    reason = _refusal(path)
    if reason is not None:
        raise UnsafeOutput(path, reason)
    if os.path.exists(path):
        for source in inputs:
            if source is None or os.fspath(source) == "-":
                continue
            try:
                same = os.path.samefile(path, source)
            except OSError:
                continue
            if same:
                raise UnsafeOutput(
                    path,
                    "is also an input of the command{}; it is left alone".format(" (" + what + ")" if what else ""),
                )
    try:  # the directory may refuse new files (read-only, immutable, no space for an entry)
        fd, probe = tempfile.mkstemp(dir=directory, prefix=".quorvel-", suffix=".tmp")
    except OSError as error:
        raise UnsafeOutput(path, "cannot write there: {}".format(error.strerror or error), error.errno or 0) from None
    os.close(fd)
    os.unlink(probe)


def write_text_atomically(path: PathLike, text: str) -> None:
    """Write ``text`` (UTF-8, newlines as they are) to ``path`` as :func:`write_bytes_atomically` does."""
    write_bytes_atomically(path, text.encode("utf-8"))


def write_bytes_atomically(path: PathLike, data: bytes) -> None:
    """Write ``data`` to ``path`` through a temporary file in the same directory.

    The temporary file is renamed over ``path`` only once it is complete and
    on disk, so an interrupted run leaves either the old file or none, never
    a truncated one.  A file replaced keeps its mode; a file that is not
    regular, or read-only, is refused.

    Raises
    ------
    OSError
        Naming ``path`` (never the temporary file).
    """
    path = os.fspath(path)
    reason = _refusal(path)
    if reason is not None:
        raise UnsafeOutput(path, reason)
    try:
        old: Optional[os.stat_result] = os.stat(path)
    except FileNotFoundError:
        old = None
    directory = os.path.dirname(os.path.abspath(path))
    try:
        fd, tmp = tempfile.mkstemp(dir=directory, prefix="." + os.path.basename(path) + ".", suffix=".tmp")
    except OSError as error:
        raise OSError(error.errno, error.strerror, path) from None
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        if old is None:
            os.chmod(tmp, _default_mode())
        else:
            os.chmod(tmp, stat.S_IMODE(old.st_mode))
            if os.geteuid() == 0:
                try:
                    os.chown(tmp, old.st_uid, old.st_gid)
                except OSError:
                    pass
        os.replace(tmp, path)
    except BaseException as error:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        if isinstance(error, OSError) and not isinstance(error, UnsafeOutput):
            raise OSError(error.errno, error.strerror, path) from None
        raise
