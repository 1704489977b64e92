"""Archive-scale correction on a Dask cluster.

    python3 -m tintara.batch --profile FILE [--positive] -o OUTDIR
        [--scheduler ADDRESS] [--workers N] [--manifest FILE] [--force] [--quiet]
        [--verbose] INPUT...

Every INPUT is an image file, a directory (walked for the image files the
image library reads, by extension, as tintara.formats() lists them; hidden
files and folders and links to folders left out; other files passed over
and named in the summary) or a glob ("scans/**/*.tif"); "@LIST" names a
text file of inputs, one a line. A glob or folder with no image file in it
is an error. Each image is corrected into OUTDIR under the same
relative path (a directory's tree is kept; a file or glob match goes to the
top of OUTDIR), exactly as `tintara correct` would correct it.

One Dask task a file; each worker process activates its engine once and
keeps it. A worker writes its output under a temporary name beside it; the
batch renames it into place and records it in the manifest together, so a
killed worker never leaves half a file and an interrupted batch (SIGINT,
SIGTERM) leaves no output that the manifest does not record; Dask runs the
tasks of a lost worker again elsewhere. Without --scheduler a LocalCluster of --workers
processes (default: one per processor) runs on this machine; with
--scheduler tcp://HOST:PORT an existing cluster does the work, and its
workers must see the same paths.

The results manifest (default OUTDIR/tintara-batch.jsonl) gets one JSON
line per file as results arrive: input, output, status ("done" or
"failed"), seconds, bytes, checksum ("sha256:..." of the output), error,
pixels, and the input's size and modification time and the profile's
checksum. A rerun skips every file whose last entry says done and whose
output still has that size and checksum, when its input and the profile's
content are as recorded; --force corrects them again. A file that fails is
recorded and the batch goes on; the exit status is 1 when any failed or an
input matched nothing, 2 for a usage error, 130 after SIGINT and 143 after
SIGTERM (128 + the signal's number).
"""

import argparse
import concurrent.futures
import contextlib
import glob
import hashlib
import json
import os
import re
import signal
import sys
import threading
import time
import uuid
import warnings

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
    return {"input": input, "output": output, "status": status, "seconds": round(seconds, 6),
            "bytes": size, "checksum": checksum, "error": error, "pixels": pixels,
            "input_bytes": input_bytes, "input_mtime_ns": input_mtime_ns, "profile_checksum": profile_checksum}


# Worker side. Each worker process keeps the correctors it has activated,
# so a profile is read once per process, not once per file.
_correctors = {}
_correctors_lock = threading.Lock()


def _corrector(profile, positive, checksum, accept_errors=False):
    import tintara

    # The profile's content is part of the key: the workers of a cluster that
    # lives on from batch to batch must not keep a profile edited since.
    # Whether errors are accepted is not: run() has checked the profile.
    key = (profile, positive, checksum)
    with _correctors_lock:
        corrector = _correctors.get(key)
        if corrector is None:
            # One engine a worker: the cluster runs one worker per processor.
            # The profile's warnings were shown once, by run(), not again
            # by every worker.
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", UserWarning)
                corrector = tintara.FileCorrector(profile, positive, threads=1, accept_errors=accept_errors)
            _correctors[key] = corrector
        return corrector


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
    file are returned, not raised, so Dask does not run them again."""
    import tintara

    start = time.perf_counter()
    input, output = job["input"], job["output"]
    staged = _staged_name(output)
    try:
        stamp = _input_stamp(input)
        corrector = _corrector(job["profile"], job["positive"], job.get("profile_checksum"),
                               job.get("accept_errors", False))
        os.makedirs(os.path.dirname(output), exist_ok=True)
        corrector.correct(input, staged)
        info = tintara.image_info(staged)
        entry = _entry(input, output, "done", time.perf_counter() - start, os.path.getsize(staged),
                       sha256_of(staged), pixels=info["width"] * info["height"],
                       input_bytes=stamp[0], input_mtime_ns=stamp[1], profile_checksum=job.get("profile_checksum"))
        entry[STAGED_KEY] = staged
        return entry
    except (tintara.ImageError, tintara.ProfileError, OSError) as e:
        _remove_quietly(staged)
        return _entry(input, output, "failed", time.perf_counter() - start, error=str(e))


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


def still_done(entry, job, profile_checksum):
    """Whether entry records job as done and its output is still what was
    written, from an input that has not changed since, with a profile of the
    same content."""
    if not entry or entry.get("status") != "done" or entry.get("output") != job.output:
        return False
    if entry.get("profile_checksum") != profile_checksum:
        return False
    try:
        if os.path.getsize(job.output) != entry.get("bytes"):
            return False
        if entry.get("input_bytes") is not None and \
                _input_stamp(job.input) != (entry.get("input_bytes"), entry.get("input_mtime_ns")):
            return False
        return sha256_of(job.output) == entry.get("checksum")
    except OSError:
        return False


class Manifest:
    """The results manifest, appended to line by line as results arrive."""

    def __init__(self, path):
        self.path = path
        self.file = open(path, "a", encoding="utf-8")
        # A run killed in the middle of a line leaves it unfinished; the next
        # entry starts a line of its own, or it would be lost with that one.
        if self.file.tell() > 0:
            with open(path, "rb") as written:
                written.seek(-1, os.SEEK_END)
                if written.read(1) != b"\n":
                    self.file.write("\n")

    def write(self, entry):
        self.file.write(json.dumps(entry, sort_keys=True) + "\n")
        self.file.flush()

    def close(self):
        self.file.close()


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
    parser.add_argument("--manifest", metavar="FILE",
                        help="the results manifest (default: OUTDIR/%s)" % MANIFEST_NAME)
    parser.add_argument("--force", action="store_true", help="correct files the manifest records as done")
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
        self._environment = os.environ.get(self.ENVIRONMENT)
        os.environ[self.ENVIRONMENT] = "warning"
        return self

    def __exit__(self, *exc):
        import logging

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
        client = Client(args.scheduler)
        if args.workers:
            client.wait_for_workers(args.workers)
        return client, None
    # The processors this process may use (its affinity and container
    # quota), not all the machine's.
    workers = args.workers or CPU_COUNT or 1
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
    profile = os.path.abspath(args.profile)
    try:
        # The one check of the profile for the whole batch: its warnings
        # are said once, when the batch is about to use it.
        with warnings.catch_warnings(record=True) as profile_warnings:
            warnings.simplefilter("always", UserWarning)
            tintara.Engine(profile, args.positive, accept_errors=args.accept_profile_errors)
        profile_checksum = sha256_of(profile)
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

    passed_over = []
    jobs, refused, errors = plan_jobs(args.inputs, outdir, passed_over)
    for error in errors:
        _say(error)
    try:
        previous = {} if args.force else read_manifest(manifest_path)
        manifest = Manifest(manifest_path)
    except OSError as e:
        _say("%s: cannot use the manifest: %s" % (manifest_path, e.strerror or e))
        return EXIT_FAILURE
    for warning in profile_warnings:
        _say("warning: %s" % warning.message)
    tally = Tally(len(jobs))
    skipped = 0
    start = time.perf_counter()
    interrupted = None
    try:
        # Temporaries beside the outputs belong to no running batch (each
        # output has one batch at a time): an earlier one was killed.
        stale = remove_temporaries([job.output for job in jobs])
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            done_before = list(pool.map(lambda job: still_done(previous.get(job.input), job, profile_checksum),
                                        jobs))
        todo = [job for job, done in zip(jobs, done_before) if not done]
        skipped = len(jobs) - len(todo)
        tally = Tally(len(todo))
        for entry in refused:
            manifest.write(entry)
            tally.failed.append(entry)
        start = time.perf_counter()
        if todo:
            _run_on_cluster(args, task, profile, profile_checksum, todo, manifest, tally, interruption)
    except Interrupted as e:
        interrupted = e.signum
    finally:
        manifest.close()
    seconds = time.perf_counter() - start

    if interrupted is not None:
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
    return result


def _run_on_cluster(args, task, profile, profile_checksum, todo, manifest, tally, interruption):
    from distributed import as_completed

    quiet = contextlib.nullcontext() if args.verbose else _QuietDask()
    futures = []
    with quiet:
        client = cluster = None
        try:
            client, cluster = _start_client(args)
            payloads = [{"input": job.input, "output": job.output, "profile": profile, "positive": args.positive,
                         "profile_checksum": profile_checksum, "accept_errors": args.accept_profile_errors}
                        for job in todo]
            # pure=False: a file is corrected again when asked again, whatever
            # an earlier run on the same cluster returned.
            # Keys of this run's own: the scheduler sends keys as UTF-8, which a
            # file name need not be (one such name failed every task of the
            # batch), and another client of the same cluster may hold a task
            # for the same output.
            run_token = uuid.uuid4().hex
            futures = client.map(task, payloads, pure=False,
                                 key=["tintara-%s-%d" % (run_token, i) for i in range(len(todo))])
            bar = None
            if not args.quiet and sys.stdout.isatty():
                bar = threading.Thread(target=_show_progress, args=(futures,), daemon=True)
                bar.start()
            by_key = {future.key: job for future, job in zip(futures, todo)}
            for future, result in as_completed(futures, with_results=True, raise_errors=False):
                job = by_key[future.key]
                if future.status == "error" or not isinstance(result, dict):
                    # The task itself failed: lost on too many workers, or raised.
                    result = _entry(job.input, job.output, "failed", error="%s: %s" % (job.input, result))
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
            if client is not None:
                if futures:
                    client.cancel(futures)
                client.close()
            if cluster is not None:
                cluster.close()
            remove_temporaries([job.output for job in todo])


def main(argv=None):
    args = _parser().parse_args(argv)
    return run(args)


if __name__ == "__main__":
    # Run as "python3 -m tintara.batch", this file is __main__; the tasks
    # must come from the importable module so that workers load them by name.
    from tintara.batch import main as _main

    sys.exit(_main())
