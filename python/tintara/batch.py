"""Archive-scale correction on a Dask cluster.

    python3 -m tintara.batch --profile FILE [--positive] -o OUTDIR
        [--scheduler ADDRESS] [--workers N] [--threads-per-worker N] [--wait-workers SECONDS]
        [--manifest FILE] [--force] [--verify] [--quiet] [--verbose] INPUT...

Every INPUT is an image file, a directory (walked for the image files the
image library reads, by extension, as tintara.formats() lists them; hidden
files and folders and links to folders left out; other files passed over
and named in the summary) or a glob ("scans/**/*.tif"); "@LIST" names a
text file of inputs, one a line. A glob or folder with no image file in it
is an error. Each image is corrected into OUTDIR under the same
relative path (a directory's tree is kept; a file or glob match goes to the
top of OUTDIR), exactly as `tintara correct` would correct it.

The profile is read once; its bytes go with the tasks, and each worker
process activates its engine from them once and keeps it, so a profile
file replaced during the batch changes nothing.
A worker writes its output under a temporary name beside it; the batch renames it into place and records it in the manifest together, so a
killed worker never leaves half a file and an interrupted batch (SIGINT,
SIGTERM) leaves no output that the manifest does not record; Dask runs the
tasks of a lost worker again elsewhere. Without --scheduler a LocalCluster of --workers
processes (default: one per processor) runs on this machine; with
--scheduler tcp://HOST:PORT an existing cluster does the work, and its
workers must see the same paths and run the same versions (checked at
start). A task that fails for a reason of its host goes to another worker,
and a worker that fails three is left out (tintara.cluster); a lost
scheduler, no worker left, an output file system without room or a
manifest that takes no more lines stops the batch with exit status 2, one
line saying why and no file marked failed for it.

The results manifest (default OUTDIR/tintara-batch.jsonl) gets one JSON
line per file as results arrive: input, output, status ("done" or
"failed"), seconds, bytes, checksum ("sha256:..." of the output), error,
pixels, the input's size and modification time, the checksum of the
profile's bytes applied, the worker that did the file and the output's
modification time once in place. A rerun skips every file whose last entry
says done, when its input, the profile's content and its output's size and
modification time are as recorded (an output with another time is read and
skipped when its checksum is the one recorded; --verify reads and checks
every one); --force corrects them again. One batch at a time writes to an
output folder and to a manifest: a second is refused while the first holds
the lock file of the folder (OUTDIR/tintara-batch.jsonl.lock, whatever the
manifest) or the one beside its manifest (MANIFEST.lock), removed as the
batch ends. A file that fails is
recorded and the batch goes on; the exit status is 1 when any failed or an
input matched nothing, 2 for a usage error, 130 after SIGINT and 143 after
SIGTERM (128 + the signal's number).
"""

import argparse
import concurrent.futures
import contextlib
import errno
import glob
import hashlib
import json
import os
import re
import signal
import stat
import sys
import threading
import time
import uuid
import warnings

from tintara.batchlock import BatchLock, InUse
from tintara.cluster import (HOST_ERRNOS, ClusterStopped, HostFailure, NoRoom, exception_text, no_room,
                             output_folder_trouble)

MANIFEST_NAME = "tintara-batch.jsonl"

EXIT_OK = 0
EXIT_FAILURE = 1
EXIT_USAGE = 2
# An interrupted batch ends as the shell reports a process the signal ended.
EXIT_SIGNAL_BASE = 128

# Passed-over files named in the summary; the rest are counted.
PASSED_OVER_SHOWN = 10


class Job:
    """One file to correct: absolute input and output paths."""

    def __init__(self, input, output):
        self.input = input
        self.output = output


def image_extensions():
    """The file-name extensions of the formats the image library reads (lower
    case, with the dot), from the compiled module's own list."""
    import tintara

    return tuple(extension for extensions in tintara.formats().values() for extension in extensions)


def _is_image_name(name, extensions):
    return name.lower().endswith(extensions)


def _walk(directory, extensions, passed_over):
    """The image files below directory; the other files go to passed_over."""
    for root, dirs, files in os.walk(directory):
        # Hidden folders (.Trash-1000, .snapshot) are left out as hidden
        # files are: they hold no scans to correct.
        dirs[:] = sorted(d for d in dirs if not d.startswith("."))
        for name in sorted(files):
            if name.startswith("."):
                continue
            if _is_image_name(name, extensions):
                yield os.path.join(root, name)
            else:
                passed_over.append(os.path.join(root, name))


def _glob(pattern):
    """glob.glob(pattern, recursive=True), except that "**" goes down real
    folders only, as a folder walk does: glob's own "**" follows links to
    folders, and one link to a folder above makes its matches endless."""
    parts = re.split(r"[\\/]", pattern) if os.altsep else pattern.split(os.sep)
    if "**" not in parts:
        return glob.glob(pattern)
    at = parts.index("**")
    head, rest = "/".join(parts[:at]), "/".join(parts[at + 1:])
    if at > 0 and head == "":
        head = "/"
    bases = glob.glob(head) if glob.has_magic(head) else [head or os.curdir]
    matches = set()
    for base in bases:
        for root, dirs, files in os.walk(base):
            dirs[:] = sorted(d for d in dirs if not d.startswith("."))
            # A pattern that starts with "**" matches relative names, as glob's.
            shown = root if head else os.path.relpath(root)
            if rest:
                matches.update(_glob(os.path.join("" if shown == os.curdir else glob.escape(shown), rest)))
            else:
                matches.add(shown)
                matches.update(os.path.join(shown, name) for name in files if not name.startswith("."))
    return sorted(matches)


def _glob_anchor(pattern):
    """The folder a glob searches: its leading parts without wildcards."""
    parts = re.split(r"[\\/]", pattern) if os.altsep else pattern.split(os.sep)
    fixed = []
    for part in parts[:-1]:
        if glob.has_magic(part):
            break
        fixed.append(part)
    return "/".join(fixed) or (os.sep if pattern.startswith(os.sep) else os.curdir)


def expand_inputs(inputs, passed_over=None):
    """(list of (input, path relative to OUTDIR, the INPUT's file, folder or
    glob folder it was found from), list of errors). Files that folders and
    globs hold but that are not images are appended to passed_over, each as
    (path, the folder or glob folder it was found from)."""
    found, errors = [], []
    extensions = image_extensions()
    skipped = [] if passed_over is None else passed_over

    def add(item, from_list):
        if item.startswith("@") and not from_list:
            try:
                # Names that are not UTF-8 stay the file system's bytes.
                with open(item[1:], encoding="utf-8", errors="surrogateescape") as listing:
                    for line in listing:
                        line = line.strip()
                        if line and not line.startswith("#"):
                            add(line, True)
            except OSError as e:
                errors.append("%s: cannot read the list: %s" % (item[1:], e.strerror or e))
            return
        before = len(found)
        if os.path.isdir(item):
            passed = []
            for path in _walk(item, extensions, passed):
                found.append((path, os.path.relpath(path, item), item))
            skipped.extend((path, item) for path in passed)
            if len(found) == before:
                errors.append("%s: no image file in this folder" % item)
        elif os.path.isfile(item):
            found.append((item, os.path.basename(item), item))
        else:
            matches = sorted(_glob(item)) if glob.has_magic(item) else []
            if not matches:
                errors.append("%s: no such file or directory, and no file matches it" % item)
                return
            anchor = _glob_anchor(item)
            passed = []
            for match in matches:
                if os.path.isdir(match):
                    for path in _walk(match, extensions, passed):
                        found.append((path, os.path.relpath(path, match), anchor))
                elif _is_image_name(match, extensions):
                    found.append((match, os.path.basename(match), anchor))
                else:
                    passed.append(match)
            skipped.extend((path, anchor) for path in passed)
            if len(found) == before:
                errors.append("%s: no image file matches it" % item)

    for item in inputs:
        add(item, False)
    return found, errors


def plan_jobs(inputs, outdir, passed_over=None):
    """The jobs for inputs, each input once, the inputs refused because
    another input already has their output, and the errors of inputs that
    matched nothing: (jobs, refused entries, errors). The files passed over
    as not images are appended to passed_over, each once."""
    found_over = []
    found, errors = expand_inputs(inputs, found_over)
    jobs, refused, seen, outputs = [], [], set(), {}
    outdir = os.path.abspath(outdir)

    def earlier_result(source, origin):
        # An output folder inside an input folder holds results, not scans;
        # inputs inside the output folder (-o . scans) are still inputs.
        return _inside(source, outdir) and not _inside(os.path.abspath(origin), outdir)

    if passed_over is not None:
        shown = set()
        for path, origin in found_over:
            source = os.path.abspath(path)
            if source not in shown and not earlier_result(source, origin):
                shown.add(source)
                passed_over.append(path)
    for path, relative, origin in found:
        source = os.path.abspath(path)
        if source in seen or earlier_result(source, origin):
            continue
        seen.add(source)
        target = os.path.abspath(os.path.join(outdir, relative))
        if target == source:
            refused.append(_entry(source, target, "failed", error="%s: the output would be the input itself" % source))
            continue
        if target in outputs:
            refused.append(_entry(source, target, "failed",
                                  error="%s: already the output of %s" % (target, outputs[target])))
            continue
        outputs[target] = source
        jobs.append(Job(source, target))
    return jobs, refused, errors


def _inside(path, folder):
    return os.path.commonpath([path, folder]) == folder


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            block = f.read(1 << 20)
            if not block:
                break
            digest.update(block)
    return "sha256:" + digest.hexdigest()


def _input_stamp(path):
    st = os.stat(path)
    return st.st_size, st.st_mtime_ns


def _entry(input, output, status, seconds=0.0, size=None, checksum=None, error=None, pixels=None,
           input_bytes=None, input_mtime_ns=None, profile_checksum=None):
    # output_mtime_ns is the client's to fill in, once the output is in place.
    return {"input": input, "output": output, "status": status, "seconds": round(seconds, 6),
            "bytes": size, "checksum": checksum, "error": error, "pixels": pixels,
            "input_bytes": input_bytes, "input_mtime_ns": input_mtime_ns, "profile_checksum": profile_checksum,
            "output_mtime_ns": None}


def checksum_of_bytes(data):
    return "sha256:" + hashlib.sha256(data).hexdigest()


def read_profile(path):
    """The bytes of the profile at path, read once, or None when it is not a
    regular file that reads (never waiting on a FIFO or a device)."""
    try:
        fd = os.open(path, os.O_RDONLY | getattr(os, "O_NONBLOCK", 0))
    except OSError:
        return None
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            return None
        with os.fdopen(fd, "rb") as f:
            fd = None
            return f.read()
    except OSError:
        return None
    finally:
        if fd is not None:
            os.close(fd)


# Worker side. Each worker process keeps the correctors it has activated,
# so a profile is activated once per process, not once per file.
_correctors = {}
_correctors_lock = threading.Lock()


def corrector_key(job):
    """Under what a worker keeps the corrector of job: the checksum of the
    profile's bytes that came with it (not its path: the file may have been
    replaced since), its mode and its threads."""
    return checksum_of_bytes(job["profile_text"]), job["positive"], job.get("threads", 1)


def _corrector(job):
    import tintara

    # The profile's content is the key: the workers of a cluster that lives
    # on from batch to batch must not keep a profile edited since. Whether
    # errors are accepted is not: run() has checked those very bytes.
    key = corrector_key(job)
    with _correctors_lock:
        corrector = _correctors.get(key)
        if corrector is None:
            # The profile's warnings were shown once, by run(), not again
            # by every worker.
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", UserWarning)
                corrector = tintara.FileCorrector.from_text(job["profile_text"], key[1], name=job["profile"],
                                                            threads=key[2],
                                                            accept_errors=job.get("accept_errors", False))
            _correctors[key] = corrector
        return key[0], corrector


def _worker_address():
    """The address of the Dask worker running this task (None outside one)."""
    try:
        from distributed import get_worker

        return get_worker().address
    except (ImportError, ValueError):
        return None


TEMPORARY_MARK = ".tintara-"
# The entry's key for the finished file that still has to be put in place;
# the client takes it out before recording the entry.
STAGED_KEY = "staged"


def _staged_name(output):
    """Where a task writes output before the client renames it into place:
    ".NAME.tintara-TOKEN.EXT" beside it, hidden as the image library's own
    temporaries are, with the output's extension, which says the format."""
    directory, name = os.path.split(output)
    return os.path.join(directory, ".%s%s%s%s" % (name, TEMPORARY_MARK, uuid.uuid4().hex[:12],
                                                   os.path.splitext(name)[1]))


def correct_one(job):
    """The task for one file: corrects job["input"] into a temporary beside
    job["output"] and returns its manifest entry, with the temporary's name
    under STAGED_KEY for the client to rename into place. Failures of the
    file are returned, not raised, so Dask does not run them again; those of
    the host (the profile, the output's file system) raise HostFailure, so
    that the file goes to another worker."""
    import tintara

    start = time.perf_counter()
    input, output = job["input"], job["output"]
    staged = _staged_name(output)
    try:
        stamp = _input_stamp(input)
    except OSError as e:
        return dict(_entry(input, output, "failed", time.perf_counter() - start, error=str(e)),
                    worker=_worker_address())
    try:
        # What is recorded is what was applied: the checksum of the bytes
        # this corrector was made from.
        profile_checksum, corrector = _corrector(job)
    except Exception as e:
        # Nothing of the file is touched yet: what fails here would fail
        # every file on this host, however it fails.
        raise HostFailure(_setup_trouble(e)) from None
    try:
        os.makedirs(os.path.dirname(output), exist_ok=True)
        corrector.correct(input, staged)
        info = tintara.image_info(staged)
        entry = _entry(input, output, "done", time.perf_counter() - start, os.path.getsize(staged),
                       sha256_of(staged), pixels=info["width"] * info["height"],
                       input_bytes=stamp[0], input_mtime_ns=stamp[1], profile_checksum=profile_checksum)
        entry[STAGED_KEY] = staged
    except (tintara.ImageError, OSError) as e:
        _remove_quietly(staged)
        trouble = _host_trouble(e, output)
        if trouble:
            raise trouble from None
        # The output's name, not its temporary's: that is the file the user knows.
        entry = _entry(input, output, "failed", time.perf_counter() - start, error=str(e).replace(staged, output))
    entry["worker"] = _worker_address()
    return entry


def _setup_trouble(error):
    """What a worker that cannot set up the correction says of itself."""
    import tintara

    if isinstance(error, tintara.ProfileError):
        return "the profile does not open here: %s" % exception_text(error)
    return "cannot set up the correction here: %s" % exception_text(error)


def _host_trouble(error, output):
    """The HostFailure that error is rather than the file's own, or None:
    the output's file system has no room (NoRoom), or takes no file from
    this host."""
    if no_room(error):
        # The image library's text says which (full, a quota, a size limit).
        return NoRoom(error.strerror or str(error).rsplit(": ", 1)[-1])
    folder = os.path.dirname(output)
    if isinstance(error, OSError) and error.errno in HOST_ERRNOS and error.filename is not None and \
            _inside(os.path.abspath(os.fsdecode(error.filename)), folder):
        return HostFailure("%s: %s" % (error.filename, error.strerror))
    # The image library says no room with its errno; for the rest the folder
    # itself says whether it is read-only or not ours. The nearest folder
    # that is there, for an output folder not made yet.
    while not os.path.isdir(folder) and os.path.dirname(folder) != folder:
        folder = os.path.dirname(folder)
    trouble = output_folder_trouble(folder)
    if trouble is None:
        return None
    cause, message = trouble
    return NoRoom(os.strerror(cause)) if cause in (errno.ENOSPC, errno.EDQUOT) else HostFailure(message)


def _remove_quietly(path):
    try:
        os.remove(path)
    except OSError:
        pass


def temporaries_of(outputs):
    """The temporaries beside outputs: the image library's own
    (".NAME.tintara-XXXXXX"), the tasks' (".NAME.tintara-TOKEN.EXT") and the
    image library's temporaries of those ("..NAME.tintara-..."), which a
    killed worker or batch leaves behind. Each folder is listed once."""
    names_by_folder = {}
    for output in outputs:
        directory, name = os.path.split(output)
        names_by_folder.setdefault(directory, set()).add(name)
    found = []
    for directory, names in sorted(names_by_folder.items()):
        try:
            entries = sorted(os.listdir(directory))
        except OSError:
            continue  # no folder, no temporaries
        for entry in entries:
            mark = entry.find(TEMPORARY_MARK, 1)
            if entry.startswith(".") and mark > 0 and (entry[1:mark] in names or
                                                       (entry.startswith("..") and entry[2:mark] in names)):
                found.append(os.path.join(directory, entry))
    return found


def remove_temporaries(outputs):
    """Removes the temporaries beside outputs; returns those it removed."""
    removed = []
    for path in temporaries_of(outputs):
        try:
            os.remove(path)
            removed.append(path)
        except FileNotFoundError:
            pass
        except OSError as e:
            _say("%s: cannot remove this temporary: %s" % (path, e.strerror or e))
    return removed


# Client side.

def read_manifest(path):
    """The last entry of every input in the manifest at path: {} when there
    is none. Lines that hold no entry (one cut short by an interrupted run,
    bytes that are not UTF-8, JSON nested beyond what Python parses, a value
    that is not an object with a text "input") are passed over. Raises
    OSError only, when the manifest exists but cannot be read."""
    entries = {}
    try:
        with open(path, "rb") as f:
            for raw in f:
                try:
                    entry = json.loads(raw.decode("utf-8"))
                except (ValueError, RecursionError):
                    continue
                if isinstance(entry, dict) and isinstance(entry.get("input"), str):
                    entries[entry["input"]] = entry
    except FileNotFoundError:
        pass
    return entries


def still_done(entry, job, profile_checksum, verify=False):
    """Whether entry records job as done and its output is still what was
    written, from an input that has not changed since, with a profile of the
    same content. The output is taken as written when its size and
    modification time are as recorded; only without a recorded time, with
    another time, or with verify is it read and its checksum compared (an
    archive on network storage would otherwise be read whole on every rerun)."""
    if not entry or entry.get("status") != "done" or entry.get("output") != job.output:
        return False
    if entry.get("profile_checksum") != profile_checksum:
        return False
    try:
        output = os.stat(job.output)
        if output.st_size != entry.get("bytes"):
            return False
        if entry.get("input_bytes") is not None and \
                _input_stamp(job.input) != (entry.get("input_bytes"), entry.get("input_mtime_ns")):
            return False
        if not verify and entry.get("output_mtime_ns") is not None and \
                output.st_mtime_ns == entry["output_mtime_ns"]:
            return True
        return sha256_of(job.output) == entry.get("checksum")
    except OSError:
        return False


class ManifestFailure(Exception):
    """The manifest takes no more lines (its file system is full, say):
    nothing more can be recorded, so the batch stops."""


class Manifest:
    """The results manifest, appended to line by line as results arrive.
    Each line goes to the file in one write of its own, unbuffered: a write
    that fails (ManifestFailure) leaves nothing behind to fail again as the
    file is closed. A manifest this batch made and wrote nothing to is
    removed as it closes."""

    def __init__(self, path):
        self.path = path
        self.made = not os.path.lexists(path)
        self.written = False
        self.fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT | getattr(os, "O_CLOEXEC", 0), 0o666)
        # A run killed in the middle of a line leaves it unfinished; the next
        # entry starts a line of its own, or it would be lost with that one.
        size = os.fstat(self.fd).st_size
        self.pending = b""
        if size > 0:
            with open(path, "rb") as written:
                written.seek(size - 1)
                if written.read(1) != b"\n":
                    self.pending = b"\n"

    def write(self, entry):
        line = self.pending + (json.dumps(entry, sort_keys=True) + "\n").encode("utf-8", "surrogateescape")
        try:
            view = memoryview(line)
            while view:
                view = view[os.write(self.fd, view):]
        except OSError as e:
            raise ManifestFailure("%s: cannot record results: %s" % (self.path, e.strerror or e)) from None
        self.pending = b""
        self.written = True

    def close(self):
        if self.fd is None:
            return
        os.close(self.fd)
        self.fd = None
        if self.made and not self.written:
            try:
                os.remove(self.path)
            except OSError:
                pass  # an empty manifest is harmless


def _parser():
    parser = argparse.ArgumentParser(
        prog="tintara-batch",
        description="Corrects image files with one profile on a Dask cluster (by default a local one), "
                    "exactly as `tintara correct` does.")
    parser.add_argument("--profile", required=True, help="the profile to correct with")
    parser.add_argument("--positive", action="store_true", help="the profile is for positive transparencies")
    parser.add_argument("--accept-profile-errors", action="store_true",
                        help="apply a profile with errors (as tintara lint finds them) anyway")
    parser.add_argument("-o", "--output", required=True, metavar="OUTDIR", help="where the corrected files go")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="an existing Dask scheduler (tcp://HOST:PORT) instead of a local cluster")
    parser.add_argument("--workers", type=int, metavar="N",
                        help="local worker processes (default: one per processor); with --scheduler, "
                             "wait until N workers have joined")
    parser.add_argument("--wait-workers", type=float, default=60, metavar="SECONDS",
                        help="with --scheduler, how long to wait for the workers to join (default: 60)")
    parser.add_argument("--threads-per-worker", type=int, default=1, metavar="N",
                        help="engine threads each task corrects its file with (default 1); without --workers "
                             "the local cluster then has one worker per N processors")
    parser.add_argument("--manifest", metavar="FILE",
                        help="the results manifest (default: OUTDIR/%s)" % MANIFEST_NAME)
    parser.add_argument("--force", action="store_true", help="correct files the manifest records as done")
    parser.add_argument("--verify", action="store_true",
                        help="read every output the manifest records as done and compare its checksum (by "
                             "default one whose size and modification time are as recorded is taken as done)")
    parser.add_argument("--quiet", action="store_true", help="no progress bar and no summary")
    parser.add_argument("--verbose", action="store_true",
                        help="Dask's own log as Dask configures it (by default only its warnings and errors "
                             "of the client and the workers' start)")
    parser.add_argument("inputs", nargs="+", metavar="INPUT", help="a file, a directory, a glob or @LIST")
    return parser


def _say(message):
    print("tintara-batch: " + message, file=sys.stderr)


class Interrupted(Exception):
    """SIGINT or SIGTERM arrived; signum is which."""

    def __init__(self, signum):
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


class Interruption:
    """SIGINT and SIGTERM raise Interrupted in the main thread, except while
    a result is put in place and recorded (holding()): then at its end, so
    that an output renamed into place always gets its manifest line."""

    SIGNALS = (signal.SIGINT, signal.SIGTERM)

    def __init__(self):
        self.signum = None
        self._holding = False
        self._previous = {}

    def __enter__(self):
        try:
            for signum in self.SIGNALS:
                self._previous[signum] = signal.signal(signum, self._arrived)
        except ValueError:
            pass  # not the main thread: the caller's own handling stays
        return self

    def __exit__(self, *exc):
        for signum, handler in self._previous.items():
            signal.signal(signum, handler)
        return False

    def _arrived(self, signum, frame):
        if self.signum is None:
            self.signum = signum
        if not self._holding:
            raise Interrupted(signum)

    @contextlib.contextmanager
    def holding(self):
        self._holding = True
        try:
            yield
        finally:
            self._holding = False
        if self.signum is not None:
            raise Interrupted(self.signum)


def _drop_rescheduling(record):
    """A logging filter: False for the client's note that it reschedules
    results lost with their worker."""
    return not str(record.msg).startswith("Couldn't gather")


class _QuietDask:
    """Dask's log below warnings kept from this process's standard error and
    from its local workers' start (the workers read their log's levels from
    the environment when they import distributed, before they are told
    anything; "Found stale lock file ... purging" is logged then)."""

    LOGGERS = ("distributed", "dask")
    ENVIRONMENT = "DASK_LOGGING__DISTRIBUTED"

    def __enter__(self):
        import logging

        self._levels = {name: logging.getLogger(name).level for name in self.LOGGERS}
        for name in self.LOGGERS:
            logging.getLogger(name).setLevel(logging.WARNING)
        # A result lost with its worker is computed again by Dask, and the
        # batch records it when it comes: "Couldn't gather 1 keys,
        # rescheduling {'tintara-...'}" tells the user nothing to act on.
        self._client_log = logging.getLogger("distributed.client")
        self._client_log.addFilter(_drop_rescheduling)
        self._environment = os.environ.get(self.ENVIRONMENT)
        os.environ[self.ENVIRONMENT] = "warning"
        return self

    def __exit__(self, *exc):
        import logging

        self._client_log.removeFilter(_drop_rescheduling)
        for name, level in self._levels.items():
            logging.getLogger(name).setLevel(level)
        if self._environment is None:
            os.environ.pop(self.ENVIRONMENT, None)
        else:
            os.environ[self.ENVIRONMENT] = self._environment
        return False


def dask_setup(worker):
    """Run in each worker process of the local cluster as it starts (a Dask
    preload): Ctrl-C at a terminal reaches the workers as well as the batch,
    and the batch stops them itself once it has recorded what they finished."""
    try:
        signal.signal(signal.SIGINT, signal.SIG_IGN)
    except ValueError:
        pass  # not the main thread: the worker keeps its own handling


def _start_client(args):
    import logging

    from dask.system import CPU_COUNT
    from distributed import Client, LocalCluster

    if args.scheduler:
        from tintara import cluster

        client = cluster.connect(args.scheduler)
        try:
            cluster.wait_for_workers(client, args.workers or 1, args.wait_workers, _say, args.quiet)
        except BaseException:
            client.close()
            raise
        return client, None
    # The processors this process may use (its affinity and container
    # quota), not all the machine's; a task of N threads takes N of them.
    workers = args.workers or max(1, (CPU_COUNT or 1) // args.threads_per_worker)
    # Unless --verbose, Dask's own log stays quiet: every file's outcome is in
    # the manifest and the summary, and closing a cluster that fed a progress
    # bar logs a cancelled feed as an error. No dashboard: a batch has no use
    # for one, and a second batch would find its port taken.
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                           dashboard_address=None, silence_logs=False if args.verbose else logging.CRITICAL,
                           preload=["tintara.batch"])
    return Client(cluster), cluster


def _show_progress(futures):
    from distributed import progress

    try:
        progress(futures, notebook=False)
    except Exception:  # the bar is a convenience; the results still come
        pass


def _plural(count, word):
    return "%d %s%s" % (count, word, "" if count == 1 else "s")


def _named(paths):
    """paths joined for a summary line: the first few, then how many more."""
    shown = ", ".join(paths[:PASSED_OVER_SHOWN])
    if len(paths) > PASSED_OVER_SHOWN:
        shown += " and %d more" % (len(paths) - PASSED_OVER_SHOWN)
    return shown


class Tally:
    """What the batch has done so far, for the summary."""

    def __init__(self, todo):
        self.todo = todo
        self.finished = 0
        self.corrected = 0
        self.pixels = 0
        self.failed = []
        # When the cluster was ready to take the files (time.perf_counter()).
        self.started = None

    def left(self):
        return self.todo - self.finished


def run(args, task=correct_one):
    """Runs the batch described by parsed arguments; returns the exit status.
    task is the function each file goes to (correct_one; tests wrap it)."""
    with Interruption() as interruption:
        try:
            return _run(args, task, interruption)
        except Interrupted as e:
            _say("interrupted (%s)" % signal.Signals(e.signum).name)
            return EXIT_SIGNAL_BASE + e.signum


def _run(args, task, interruption):
    import tintara

    if args.workers is not None and args.workers < 1:
        _say("--workers must be 1 or more")
        return EXIT_USAGE
    if args.threads_per_worker < 1:
        _say("--threads-per-worker must be 1 or more")
        return EXIT_USAGE
    profile = os.path.abspath(args.profile)
    try:
        # The profile is read once; those bytes are checked, go to the
        # workers with every task and are what the manifest's checksum is
        # of, whatever becomes of the file during the batch. The one check
        # for the whole batch: its warnings are said once.
        profile_text = read_profile(profile)
        with warnings.catch_warnings(record=True) as profile_warnings:
            warnings.simplefilter("always", UserWarning)
            if profile_text is None:
                # Not a file that reads: refused in the engine's words.
                tintara.Engine(profile, args.positive, accept_errors=args.accept_profile_errors)
                raise tintara.ProfileError("%s: cannot read the profile" % profile)
            tintara.FileCorrector.from_text(profile_text, args.positive, name=profile, threads=1,
                                            accept_errors=args.accept_profile_errors)
        profile_checksum = checksum_of_bytes(profile_text)
    except (tintara.ProfileError, OSError) as e:
        _say(str(e).replace("accept_errors=True", "--accept-profile-errors"))
        return EXIT_FAILURE
    outdir = os.path.abspath(args.output)
    try:
        os.makedirs(outdir, exist_ok=True)
    except OSError as e:
        _say("%s: cannot create the output folder: %s" % (outdir, e.strerror or e))
        return EXIT_FAILURE
    manifest_path = os.path.abspath(args.manifest or os.path.join(outdir, MANIFEST_NAME))
    # Before anything is read or removed: two batches on one output folder
    # would each remove the other's temporaries and put their own bytes in
    # place of the other's, and two on one manifest would both correct every
    # file. The folder is locked whatever the manifest (its lock is that of
    # the manifest by default), and a manifest elsewhere is locked as well.
    folder_manifest = os.path.join(outdir, MANIFEST_NAME)
    locks = []
    for path in dict.fromkeys([folder_manifest, manifest_path]):
        lock = BatchLock(path)
        try:
            lock.take()
        except InUse as e:
            for taken in locks:
                taken.release()
            elsewhere = path != folder_manifest
            _say("%s is in use by another batch%s; wait for it to end or give another %s"
                 % (manifest_path if elsewhere else outdir, " (%s)" % e.holder if e.holder else "",
                    "--manifest" if elsewhere else "-o"))
            return EXIT_FAILURE
        except OSError as e:
            for taken in locks:
                taken.release()
            _say("%s: cannot use the manifest: %s" % (path, e.strerror or e))
            return EXIT_FAILURE
        locks.append(lock)

    def release_locks():
        for taken in reversed(locks):
            taken.release()

    passed_over = []
    jobs, refused, errors = plan_jobs(args.inputs, outdir, passed_over)
    for error in errors:
        _say(error)
    try:
        previous = {} if args.force else read_manifest(manifest_path)
        manifest = Manifest(manifest_path)
    except OSError as e:
        release_locks()
        _say("%s: cannot use the manifest: %s" % (manifest_path, e.strerror or e))
        return EXIT_FAILURE
    for warning in profile_warnings:
        _say("warning: %s" % warning.message)
    tally = Tally(len(jobs))
    skipped = 0
    start = time.perf_counter()
    interrupted = stopped = None
    try:
        # Temporaries beside the outputs belong to no running batch (each
        # output has one batch at a time): an earlier one was killed.
        stale = remove_temporaries([job.output for job in jobs])
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            done_before = list(pool.map(lambda job: still_done(previous.get(job.input), job, profile_checksum,
                                                               args.verify), jobs))
        todo = [job for job, done in zip(jobs, done_before) if not done]
        skipped = len(jobs) - len(todo)
        tally = Tally(len(todo))
        for entry in refused:
            manifest.write(entry)
            tally.failed.append(entry)
        start = time.perf_counter()
        if todo:
            _run_on_cluster(args, task, profile, profile_checksum, todo, manifest, tally, interruption,
                            profile_text)
    except Interrupted as e:
        interrupted = e.signum
    except ClusterStopped as e:
        stopped = str(e)
    except ManifestFailure as e:
        # What is in place but not recorded a rerun simply corrects again.
        stopped = "%s; %d of %d files not corrected; rerun to go on" % (e, tally.left(), tally.todo)
    finally:
        manifest.close()
        release_locks()
    # The rate is of the work: from when the workers were there, not from
    # the wait for them.
    seconds = time.perf_counter() - (tally.started or start)

    if stopped is not None:
        _say(stopped)
    elif interrupted is not None:
        _say("interrupted (%s): %d corrected, %d failed, %d already done, %d not corrected (a rerun takes them)"
             % (signal.Signals(interrupted).name, tally.corrected, len(tally.failed), skipped, tally.left()))
    elif not args.quiet:
        megapixels = tally.pixels / 1e6
        rate = megapixels / seconds if seconds > 0 and tally.corrected else 0.0
        _say("%s: %d corrected, %d failed, %d already done; %.2f megapixels in %.1f s (%.1f megapixels/s)"
             % (_plural(len(jobs) + len(refused), "file"), tally.corrected, len(tally.failed), skipped,
                megapixels, seconds, rate))
    if not args.quiet:
        if stale:
            _say("removed %s left by an earlier run: %s"
                 % ("1 temporary" if len(stale) == 1 else "%d temporaries" % len(stale), _named(stale)))
        if passed_over:
            _say("%s passed over (not images): %s" % (_plural(len(passed_over), "file"), _named(passed_over)))
    for entry in tally.failed:
        _say("failed: %s" % entry["error"])
    if errors and not args.quiet:
        _say("%d input%s matched nothing" % (len(errors), "" if len(errors) == 1 else "s"))
    if interrupted is not None:
        return EXIT_SIGNAL_BASE + interrupted
    if stopped is not None:
        return EXIT_USAGE
    return EXIT_FAILURE if tally.failed or errors else EXIT_OK


def _put_in_place(result, job):
    """Renames the finished temporary of result over its output; the entry
    to record (failed when the rename is refused)."""
    staged = result.pop(STAGED_KEY, None)
    if result["status"] != "done" or staged is None:
        return result
    try:
        os.replace(staged, job.output)
    except OSError as e:
        _remove_quietly(staged)
        return _entry(job.input, job.output, "failed", result.get("seconds", 0.0),
                      error="%s: cannot put the output in place: %s" % (job.output, e.strerror or e))
    try:
        # The time of the file in place, which a rerun compares instead of
        # reading the file again (a rename keeps it, but it is this file's).
        result["output_mtime_ns"] = os.stat(job.output).st_mtime_ns
    except OSError:
        pass  # unrecorded: a rerun reads the output and checks its checksum
    return result


def _run_on_cluster(args, task, profile, profile_checksum, todo, manifest, tally, interruption, profile_text):
    from distributed import as_completed

    from tintara import cluster as hosts

    quiet = contextlib.nullcontext() if args.verbose else _QuietDask()
    futures = []
    lost = False
    with quiet:
        client = cluster = None
        try:
            client, cluster = _start_client(args)
            # Workers on which the batch's own module does not import fail
            # every task before it starts: they are left out from the start.
            book = hosts.HostBook(_say, hosts.check_versions(client) if args.scheduler else {})
            tally.started = time.perf_counter()
            # The profile's bytes go with every task (a profile is a few
            # kilobytes): no worker reads the file, which may change meanwhile.
            payloads = [{"input": job.input, "output": job.output, "profile": profile, "profile_text": profile_text,
                         "positive": args.positive, "profile_checksum": profile_checksum,
                         "accept_errors": args.accept_profile_errors, "threads": args.threads_per_worker}
                        for job in todo]
            # pure=False: a file is corrected again when asked again, whatever
            # an earlier run on the same cluster returned.
            # Keys of this run's own: the scheduler sends keys as UTF-8, which a
            # file name need not be (one such name failed every task of the
            # batch), and another client of the same cluster may hold a task
            # for the same output.
            run_token = uuid.uuid4().hex
            usable = book.usable(hosts.worker_addresses(client)) if book.left_out else None
            futures = client.map(hosts.on_this_host, payloads, task=task, pure=False,
                                 key=["tintara-%s-%d" % (run_token, i) for i in range(len(todo))],
                                 workers=usable, allow_other_workers=False)
            bar = None
            if not args.quiet and sys.stdout.isatty():
                bar = threading.Thread(target=_show_progress, args=(futures,), daemon=True)
                bar.start()
            by_key = {future.key: (i, job) for i, (future, job) in enumerate(zip(futures, todo))}
            tried_on = [set() for _ in todo]
            host_attempts = [0] * len(todo)
            results = as_completed(futures, with_results=True, raise_errors=False)
            for future, result in results:
                i, job = by_key.pop(future.key)
                if future.status == "cancelled":
                    # The client cancels every task when it loses the scheduler.
                    lost = True
                    raise ClusterStopped("lost the scheduler at %s after %d of %d files; rerun to go on"
                                         % (_address_of(args.scheduler or client.scheduler.address),
                                            tally.finished, tally.todo))
                error = future.exception() if future.status == "error" else None
                if isinstance(error, hosts.NoRoom):
                    # Every worker writes to that file system: no other escapes it.
                    raise ClusterStopped("%s: %s; %d of %d files not corrected; rerun once it has room"
                                         % (os.path.abspath(args.output), error.reason, tally.left(), tally.todo))
                if isinstance(error, (hosts.HostFailure, ImportError)):
                    # The host's failure, not the file's: the file goes to
                    # the workers that have not failed it, as far as any are left.
                    # Strictly: with loose restrictions an idle bad worker
                    # would steal it back.
                    worker = error.worker if isinstance(error, hosts.HostFailure) else \
                        hosts.erred_on(client, future.key)
                    book.failed(worker, hosts.exception_text(error), job.input)
                    tried_on[i].add(worker)
                    host_attempts[i] += 1
                    present = hosts.worker_addresses(client)
                    if host_attempts[i] > hosts.HOST_FAILURES_ALLOWED * (len(present) + 1):
                        # A failure no worker is named for cannot leave one out.
                        raise ClusterStopped("%s: failed on every worker for reasons of the host (%s); %d of %d "
                                             "files not corrected; rerun to go on"
                                             % (job.input, hosts.exception_text(error), tally.left(), tally.todo))
                    if book.every_worker_left_out(present):
                        raise ClusterStopped("every worker is left out (%s); %d of %d files not corrected; "
                                             "rerun to go on" % (", ".join(sorted(book.left_out)),
                                                                 tally.left(), tally.todo))
                    usable = book.usable(present)
                    usable = [w for w in usable if w not in tried_on[i]] or usable
                    retry = client.submit(hosts.on_this_host, payloads[i], task=task, pure=False,
                                          key="tintara-%s-%d-%d" % (run_token, i, len(tried_on[i])),
                                          workers=usable, allow_other_workers=False)
                    by_key[retry.key] = (i, job)
                    futures.append(retry)
                    results.add(retry)
                    future.release()
                    continue
                if error is not None or not isinstance(result, dict):
                    # The task itself failed: lost on too many workers, or raised.
                    result = _entry(job.input, job.output, "failed",
                                    error="%s: %s" % (job.input, _task_error_text(error, result)))
                # The output appears and is recorded together: an interruption
                # waits for both.
                with interruption.holding():
                    result = _put_in_place(result, job)
                    manifest.write(result)
                    tally.finished += 1
                    if result["status"] == "done":
                        tally.corrected += 1
                        tally.pixels += result.get("pixels") or 0
                    else:
                        tally.failed.append(result)
                future.release()
            if bar is not None:
                bar.join(timeout=2)
        finally:
            # On an interruption: the tasks not yet finished are dropped, and a
            # cluster of the batch's own stops its workers before their
            # temporaries are removed, so that none is written after.
            stopping = sys.exc_info()[0] is not None
            if client is not None:
                if futures and not lost:
                    client.cancel(futures)
                # A client that lost its scheduler logs its failed reconnection
                # as it is closed, and after; one closed while results are on
                # their way logs each gather it broke off (tornado's "Exception
                # in callback ... Stream is closed"): the batch has said what
                # happened, in a line.
                if stopping and not args.verbose:
                    _silence_dask()
                client.close(timeout=hosts.CONNECT_SECONDS)
            if cluster is not None:
                cluster.close()
            remove_temporaries([job.output for job in todo])


def _silence_dask():
    """No log at all from Dask's loggers (each has a level of its own) and
    those of its event loop (tornado's) for the rest of this process: a
    client's loop logs its cancelled tasks as it winds down, after the
    client is closed."""
    import logging

    for name in list(logging.root.manager.loggerDict) + ["tornado"]:
        if name.split(".")[0] in _QuietDask.LOGGERS + ("tornado",):
            logging.getLogger(name).setLevel(logging.CRITICAL + 1)
    # Dask logs some of them under the name of the module that ran the
    # coroutine (asyncio's): without a handler of its own, Python's last
    # resort would print them.
    if not logging.root.handlers:
        logging.root.addHandler(logging.NullHandler())


def _address_of(scheduler):
    """HOST:PORT of a scheduler's address."""
    return scheduler.split("://", 1)[-1]


def _task_error_text(error, result):
    """What a task that raised says, in a line."""
    from distributed import KilledWorker

    if isinstance(error, KilledWorker):
        last = error.args[1] if len(error.args) > 1 else None
        return "every worker that took it died (the last was %s)" % getattr(last, "address", last)
    if error is not None:
        return exception_text(error)
    return "the task returned %r instead of a result" % (result,)


def main(argv=None):
    args = _parser().parse_args(argv)
    return run(args)


if __name__ == "__main__":
    # Run as "python3 -m tintara.batch", this file is __main__; the tasks
    # must come from the importable module so that workers load them by name.
    from tintara.batch import main as _main

    sys.exit(_main())
