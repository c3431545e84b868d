"""Every file the package writes goes through here: made under a temporary name in the file's
own directory before any run (so that a name that cannot be written fails at once), and renamed
to its name only when whole. Until then a file of that name stays as it was."""

from __future__ import annotations

import os
import tempfile
from types import TracebackType
from typing import IO, Optional, Type, Union

from ._morvel import Error

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


def _umask() -> int:
    # Read, not set: os.umask would change it for every thread for a moment.
    try:
        with open("/proc/self/status", encoding="ascii") as status:
            for line in status:
                if line.startswith("Umask:"):
                    return int(line.split()[1], 8)
    except (OSError, ValueError):
        pass
    return 0o022


class ReplacedFile:
    """A file written whole or not at all.

    Parameters
    ----------
    path : str or os.PathLike
        The file's name.
    binary : bool
        Open the temporary file for bytes instead of UTF-8 text.

    Raises
    ------
    morvel.Error
        When `path` names a directory or its directory cannot take a new file; the message
        names the path and the reason.
    """

    def __init__(self, path: PathLike, *, binary: bool = False) -> None:
        self.path = os.fsdecode(path)
        if os.path.isdir(self.path):
            raise Error(f"cannot write {self.path}: it is a directory")
        directory, name = os.path.split(os.path.abspath(self.path))
        try:
            descriptor, self._temporary = tempfile.mkstemp(prefix=f".{name}.", suffix=".tmp",
                                                           dir=directory)
        except OSError as error:
            raise Error(f"cannot write {self.path}: {error.strerror}") from None
        self.file: IO[str] | IO[bytes]
        if binary:
            self.file = os.fdopen(descriptor, "wb")
        else:
            self.file = os.fdopen(descriptor, "w", encoding="utf-8", newline="")
        self._open = True

    def commit(self) -> None:
        """Close the temporary file and give it its name; on a failure (a full disk, a limit on
        the file size) remove it and raise morvel.Error naming the file."""
        try:
            self.file.flush()
            os.fsync(self.file.fileno())
            self.file.close()
            os.chmod(self._temporary, 0o666 & ~_umask())
            os.replace(self._temporary, self.path)
        except OSError as error:
            self.discard()
            raise Error(f"cannot write {self.path}: {error.strerror}") from None
        self._open = False

    def discard(self) -> None:
        """Remove the temporary file; the file of that name stays as it was."""
        if not self._open:
            return
        self._open = False
        try:
            self.file.close()
        except OSError:
            pass
        try:
            os.unlink(self._temporary)
        except FileNotFoundError:
            pass

    def __enter__(self) -> ReplacedFile:
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], error: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        # Committed explicitly; leaving without a commit (an error, Ctrl-C) throws it away.
        self.discard()

    def __del__(self) -> None:
        if getattr(self, "_open", False):
            self.discard()
