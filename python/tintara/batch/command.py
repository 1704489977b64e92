"""The batch's command line: its options, the run from the profile's
check to the summary, its locks, and SIGINT and SIGTERM."""

import argparse
import concurrent.futures
import contextlib
import os
import signal
import stat
import sys
import time
import warnings

from tintara.batch.cluster import run_on_cluster
from tintara.batch.hosts import ClusterStopped
from tintara.batch.lock import BatchLock, InUse
from tintara.batch.manifest import (MANIFEST_NAME, Manifest, ManifestFailure, checksum_of_bytes, read_manifest,
                                    still_done)
from tintara.batch.plan import plan_jobs
from tintara.batch.task import correct_one, remove_temporaries

EXIT_OK = 0
EXIT_FAILURE = 1
EXIT_USAGE = 2
# An interrupted batch ends as the shell reports a process the signal ended.
EXIT_SIGNAL_BASE = 128

# Passed-over files named in the summary; the rest are counted.
PASSED_OVER_SHOWN = 10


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


def parser():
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
    parser.add_argument("--again", action="store_true",
                        help="correct inputs that record a correction already (tintara correct --again)")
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
        stale = remove_temporaries([job.output for job in jobs], _say)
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
            run_on_cluster(args, task, profile, profile_checksum, todo, manifest, tally, interruption,
                           profile_text, _say)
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


def main(argv=None):
    """The command line: python3 -m tintara.batch, tintara-batch."""
    args = parser().parse_args(argv)
    return run(args)

