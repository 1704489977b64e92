"""The batch on an existing Dask cluster: reaching its scheduler, waiting
for its workers, checking that they run the client's versions, and telling
the failures of a host (a profile that does not open there, a module that
does not import, an output file system that is read-only or not writable
for the workers' user) from the failures of a file, so that a bad host is
left out instead of failing every file it is given; and an output file
system without room, which no worker would escape, from both."""

import ast
import errno
import os
import re
import socket
import time

# A host that failed this many files is left out of the run.
HOST_FAILURES_ALLOWED = 3
# How long reaching the scheduler may take before the batch gives up.
CONNECT_SECONDS = 10
# How often "waiting for workers" is said at most.
WAITING_SAID_EVERY = 5.0

# Errors of the output's file system that no other file would escape.
HOST_ERRNOS = frozenset({errno.ENOSPC, errno.EROFS, errno.EACCES, errno.EPERM, errno.EDQUOT})
# Of those, the file system having no room (full, a quota, its own limit on
# a file's size): the storage's failure, the same for every worker.
NO_ROOM_ERRNOS = frozenset({errno.ENOSPC, errno.EDQUOT, errno.EFBIG})


class HostFailure(Exception):
    """A task failed for a reason of the host it ran on, not of its file:
    reason says what, worker which worker (its address)."""

    def __init__(self, reason, worker=None):
        super().__init__(reason, worker)
        self.reason = reason
        self.worker = worker

    def __str__(self):
        return self.reason


class NoRoom(HostFailure):
    """The output's file system has no room for the file: every worker
    writes to it, so the batch stops instead of trying another."""


class ClusterStopped(Exception):
    """The batch cannot go on on this cluster; the message says why. The
    files not finished are not failed: a rerun takes them."""


# How Dask hands back an exception it could not send as itself (one raised
# where the function did not even unpickle): Exception('Name("text")').
_WRAPPED = re.compile(r"\w+\((?P<text>'.*'|\".*\")\)", re.S)


def exception_text(error):
    """An exception's own one-line text (its type's name when it has none)."""
    text = str(error)
    wrapped = _WRAPPED.fullmatch(text) if type(error) is Exception else None
    if wrapped:
        try:
            text = str(ast.literal_eval(wrapped.group("text")))
        except (ValueError, SyntaxError):
            pass
    text = " ".join(text.split())
    return text or type(error).__name__


def no_room(error):
    """Whether error says that a file system has no room for a file."""
    return isinstance(error, OSError) and error.errno in NO_ROOM_ERRNOS


def output_folder_trouble(folder):
    """Why the output folder takes no file on this host (read-only, not
    writable for this user; full, as the errno ENOSPC), or None:
    (errno, message)."""
    try:
        st = os.statvfs(folder)
    except OSError as e:
        return (e.errno, "%s: %s" % (folder, e.strerror or e)) if e.errno in HOST_ERRNOS else None
    if st.f_flag & os.ST_RDONLY:
        return errno.EROFS, "%s: %s" % (folder, os.strerror(errno.EROFS))
    if st.f_bavail == 0:
        return errno.ENOSPC, "%s: %s" % (folder, os.strerror(errno.ENOSPC))
    if not os.access(folder, os.W_OK | os.X_OK):
        return errno.EACCES, "%s: %s" % (folder, os.strerror(errno.EACCES))
    return None


def _this_worker():
    try:
        from distributed import get_worker

        return get_worker().address
    except (ImportError, ValueError):
        return None


def on_this_host(job, task):
    """Runs task(job) on a worker; a failure that belongs to the host is
    raised as a HostFailure naming this worker."""
    try:
        return task(job)
    except HostFailure as e:
        raise type(e)(e.reason, e.worker or _this_worker()) from None
    except ImportError as e:
        raise HostFailure(exception_text(e), _this_worker()) from None


def versions():
    """The versions that must agree between the client and every worker."""
    import distributed

    import tintara

    return {"tintara": tintara.__version__, "distributed": distributed.__version__}


def _described(found):
    return " and ".join("%s %s" % (name, found[name]) for name in sorted(found))


def check_versions(client):
    """The workers on which tintara does not import ({address: reason});
    raises ClusterStopped for a worker with other versions than this client."""
    ours = versions()
    theirs = client.run(versions, on_error="return")
    unusable = {}
    for address, found in sorted(theirs.items()):
        if isinstance(found, BaseException):
            unusable[address] = exception_text(found)
        elif found != ours:
            raise ClusterStopped("worker %s has %s; this client has %s: install the same versions on every host"
                                 % (address, _described(found), _described(ours)))
    return unusable


def connect(address):
    """A client of the scheduler at address; ClusterStopped when it cannot
    be reached within CONNECT_SECONDS."""
    from distributed import Client

    try:
        return Client(address, timeout=CONNECT_SECONDS)
    except Exception as e:  # Dask raises OSError, ValueError or TypeError for a bad address
        # Dask retries a refused connection until its time is up and then
        # says only that; the address itself says whether anyone listens.
        cause = _first_system_error(e) or _refusal_of(address)
        if cause is not None:
            reason = "%s (tried for %d s)" % (cause.strerror, CONNECT_SECONDS)
        elif isinstance(e, OSError) and "Timed out" in str(e):
            reason = "no answer within %d s" % CONNECT_SECONDS
        else:
            reason = exception_text(e)
        raise ClusterStopped("cannot reach the scheduler at %s: %s" % (address, reason)) from None


def _refusal_of(address):
    """The refusal of a plain connection to the HOST:PORT of address, or
    None when one is made, or cannot be tried (another protocol)."""
    found = re.fullmatch(r"(?:tcp|tls)://\[?([^\]]*?)\]?:(\d+)", address)
    if not found:
        return None
    try:
        with socket.create_connection((found.group(1), int(found.group(2))), timeout=CONNECT_SECONDS):
            return None
    except ConnectionRefusedError as e:
        return e
    except OSError:
        return None


def _first_system_error(error):
    """The error of the system (connection refused, no route) that Dask's
    own error for a failed connection was raised from, or None."""
    seen = set()
    while error is not None and id(error) not in seen:
        seen.add(id(error))
        if isinstance(error, OSError) and error.errno is not None and error.strerror:
            return error
        error = error.__cause__ or error.__context__
    return None


def worker_addresses(client):
    return set(client.scheduler_info().get("workers", {}))


def wait_for_workers(client, wanted, seconds, say, quiet):
    """Waits until wanted workers have joined, saying how many have at most
    every WAITING_SAID_EVERY seconds; ClusterStopped after seconds."""
    start = time.monotonic()
    said_at, said = None, None
    while True:
        joined = len(worker_addresses(client))
        if joined >= wanted:
            return
        now = time.monotonic()
        message = "waiting for workers: %d of %d joined" % (joined, wanted)
        if now - start >= seconds:
            raise ClusterStopped("%s; stopped after %g s (--wait-workers)" % (message, seconds))
        if not quiet and message != said and (said_at is None or now - said_at >= WAITING_SAID_EVERY):
            say(message)
            said_at, said = now, message
        time.sleep(min(0.25, max(0.0, seconds - (now - start))))


def erred_on(client, key):
    """The worker a task erred on, as the scheduler knows it, or None (for a
    task that failed before any code of the batch ran on its worker)."""
    def where(dask_scheduler, key):
        task = dask_scheduler.tasks.get(key)
        return sorted(task.erred_on)[-1] if task is not None and task.erred_on else None

    try:
        return client.run_on_scheduler(where, key=key)
    except Exception:  # the scheduler is the one that knows; without it, no one
        return None


class HostBook:
    """The host failures of a run: how many each worker had, and the workers
    left out."""

    def __init__(self, say, left_out=None):
        self.say = say
        self.failures = {}
        self.left_out = {}
        for address, reason in sorted((left_out or {}).items()):
            self.leave_out(address, reason)

    def leave_out(self, address, reason):
        if address not in self.left_out:
            self.left_out[address] = reason
            self.say("leaving out worker %s: %s" % (address, reason))

    def failed(self, address, reason, input):
        """Counts a host failure of address while it worked on input."""
        if address is None or address in self.left_out:
            return
        count = self.failures[address] = self.failures.get(address, 0) + 1
        if count >= HOST_FAILURES_ALLOWED:
            self.leave_out(address, reason)
        else:
            self.say("worker %s: %s; %s goes to another worker" % (address, reason, input))

    def usable(self, workers):
        return sorted(set(workers) - set(self.left_out))

    def every_worker_left_out(self, workers):
        return bool(self.left_out) and not self.usable(workers)
