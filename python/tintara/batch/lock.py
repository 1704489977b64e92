"""One batch at a time on a results manifest: an exclusive flock on a lock
file beside it, held for the whole run. The holder writes who it is (pid,
host, start) into the file, so that a batch refused can name it."""

import datetime
import fcntl
import os
import socket

LOCK_SUFFIX = ".lock"


class InUse(Exception):
    """Another batch holds the lock; holder is what it wrote of itself
    ("pid 1234 on host h since 2026-12-25 14:50:03"), or "" when it has not
    written it yet."""

    def __init__(self, path, holder):
        super().__init__(path)
        self.path = path
        self.holder = holder


def holder_line(pid, host, since):
    """How a holder describes itself in its lock file (one line)."""
    return "pid %d on host %s since %s" % (pid, host, since.strftime("%Y-%m-%d %H:%M:%S"))


class BatchLock:
    """The lock of the batch writing to the manifest at manifest_path."""

    def __init__(self, manifest_path):
        self.path = manifest_path + LOCK_SUFFIX
        self._fd = None

    def take(self):
        """Takes the lock or raises InUse (OSError when the file cannot be
        made at all)."""
        while True:
            fd = os.open(self.path, os.O_RDWR | os.O_CREAT | getattr(os, "O_CLOEXEC", 0), 0o644)
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                holder = _read_line(fd)
                os.close(fd)
                raise InUse(self.path, holder) from None
            except BaseException:
                os.close(fd)
                raise
            # The holder before us removes the file as it ends: a lock on a
            # file no longer under that name keeps nobody out. Open it again.
            try:
                same = os.path.samestat(os.fstat(fd), os.stat(self.path))
            except FileNotFoundError:
                same = False
            if same:
                break
            os.close(fd)
        self._fd = fd
        line = holder_line(os.getpid(), socket.gethostname(), datetime.datetime.now()) + "\n"
        try:
            os.ftruncate(fd, 0)
            os.pwrite(fd, line.encode("utf-8", "surrogateescape"), 0)
        except OSError:
            pass  # a full file system: the lock holds all the same, only unnamed
        return self

    def release(self):
        """Removes the lock file and lets the lock go (while still holding
        it, so that no other batch has locked the file being removed)."""
        if self._fd is None:
            return
        try:
            os.remove(self.path)
        except OSError:
            pass  # left in place: harmless, the next batch locks it again
        os.close(self._fd)
        self._fd = None


def _read_line(fd):
    try:
        return os.pread(fd, 4096, 0).decode("utf-8", "replace").split("\n", 1)[0].strip()
    except OSError:
        return ""
