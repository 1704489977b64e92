"""Archive-scale correction on a Dask cluster.

    python3 -m tintara.batch --profile FILE [--positive] -o OUTDIR
        [--scheduler ADDRESS] [--workers N] [--manifest FILE] [--force] INPUT...

Every INPUT is an image file, a directory (walked for .tif, .tiff, .png,
.pnm and .ppm files; hidden files and folders and links to folders left
out) or a glob ("scans/**/*.tif"); "@LIST" names a text file
of inputs, one a line. Each image is corrected into OUTDIR under the same
relative path (a directory's tree is kept; a file or glob match goes to the
top of OUTDIR), exactly as `tintara correct` would correct it.

One Dask task a file; each worker process activates its engine once and
keeps it. Outputs appear only when complete (temporary name, then renamed),
so a killed worker never leaves half a file; Dask runs the tasks of a lost
worker again elsewhere. Without --scheduler a LocalCluster of --workers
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
recorded and the batch goes on; the exit status is 1 when any failed, 2 for
a usage error.
"""

import argparse
import concurrent.futures
import glob
import hashlib
import json
import os
import re
import sys
import threading
import time
import uuid
import warnings

IMAGE_EXTENSIONS = (".tif", ".tiff", ".png", ".pnm", ".ppm")
MANIFEST_NAME = "tintara-batch.jsonl"

EXIT_OK = 0
EXIT_FAILURE = 1
EXIT_USAGE = 2


class Job:
    """One file to correct: absolute input and output paths."""

    def __init__(self, input, output):
        self.input = input
        self.output = output


def _is_image_name(name):
    return name.lower().endswith(IMAGE_EXTENSIONS)


def _walk(directory):
    for root, dirs, files in os.walk(directory):
        # Hidden folders (.Trash-1000, .snapshot) are left out as hidden
        # files are: they hold no scans to correct.
        dirs[:] = sorted(d for d in dirs if not d.startswith("."))
        for name in sorted(files):
            if _is_image_name(name) and not name.startswith("."):
                yield os.path.join(root, name)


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


def expand_inputs(inputs):
    """(list of (input, path relative to OUTDIR, the INPUT's file, folder or
    glob folder it was found from), list of errors)."""
    found, errors = [], []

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
        if os.path.isdir(item):
            for path in _walk(item):
                found.append((path, os.path.relpath(path, item), item))
        elif os.path.isfile(item):
            found.append((item, os.path.basename(item), item))
        else:
            matches = sorted(_glob(item)) if glob.has_magic(item) else []
            if not matches:
                errors.append("%s: no such file or directory, and no file matches it" % item)
            anchor = _glob_anchor(item)
            for match in matches:
                if os.path.isdir(match):
                    for path in _walk(match):
                        found.append((path, os.path.relpath(path, match), anchor))
                elif _is_image_name(match):
                    found.append((match, os.path.basename(match), anchor))

    for item in inputs:
        add(item, False)
    return found, errors


def plan_jobs(inputs, outdir):
    """The jobs for inputs, each input once, and the inputs refused because
    another input already has their output: (jobs, refused entries)."""
    found, errors = expand_inputs(inputs)
    jobs, refused, seen, outputs = [], [], set(), {}
    outdir = os.path.abspath(outdir)
    for path, relative, origin in found:
        source = os.path.abspath(path)
        # An output folder inside an input folder holds results, not scans;
        # inputs inside the output folder (-o . scans) are still inputs.
        if source in seen or (_inside(source, outdir) and not _inside(os.path.abspath(origin), outdir)):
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


def _remove_stale_temporaries(output):
    # A worker killed while writing leaves its temporary file behind
    # (".name.tintara-XXXXXX" beside the output); this task owns the output.
    directory, name = os.path.split(output)
    for stale in glob.glob(os.path.join(glob.escape(directory), "." + glob.escape(name) + ".tintara-??????")):
        try:
            os.remove(stale)
        except FileNotFoundError:
            pass


def correct_one(job):
    """The task for one file: corrects job["input"] into job["output"] and
    returns its manifest entry. Failures of the file are returned, not
    raised, so Dask does not run them again."""
    import tintara

    start = time.perf_counter()
    input, output = job["input"], job["output"]
    try:
        stamp = _input_stamp(input)
        corrector = _corrector(job["profile"], job["positive"], job.get("profile_checksum"),
                               job.get("accept_errors", False))
        os.makedirs(os.path.dirname(output), exist_ok=True)
        _remove_stale_temporaries(output)
        corrector.correct(input, output)
        info = tintara.image_info(output)
        return _entry(input, output, "done", time.perf_counter() - start, os.path.getsize(output),
                      sha256_of(output), pixels=info["width"] * info["height"],
                      input_bytes=stamp[0], input_mtime_ns=stamp[1], profile_checksum=job.get("profile_checksum"))
    except (tintara.ImageError, tintara.ProfileError, OSError) as e:
        return _entry(input, output, "failed", time.perf_counter() - start, error=str(e))


# Client side.

def read_manifest(path):
    """The last entry of every input in the manifest at path."""
    entries = {}
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                try:
                    entry = json.loads(line)
                except ValueError:
                    continue  # a line cut short by an interrupted run
                if isinstance(entry, dict) and "input" in entry:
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
    parser.add_argument("inputs", nargs="+", metavar="INPUT", help="a file, a directory, a glob or @LIST")
    return parser


def _say(message):
    print("tintara-batch: " + message, file=sys.stderr)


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
    # Dask's own log stays quiet: every file's outcome is in the manifest and
    # the summary, and closing a cluster that fed a progress bar logs a
    # cancelled feed as an error.
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                           dashboard_address=None, silence_logs=logging.CRITICAL)
    return Client(cluster), cluster


def _show_progress(futures):
    from distributed import progress

    try:
        progress(futures, notebook=False)
    except Exception:  # the bar is a convenience; the results still come
        pass


def run(args, task=correct_one):
    """Runs the batch described by parsed arguments; returns the exit status.
    task is the function each file goes to (correct_one; tests wrap it)."""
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

    jobs, refused, errors = plan_jobs(args.inputs, outdir)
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
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        done_before = list(pool.map(lambda job: still_done(previous.get(job.input), job, profile_checksum), jobs))
    todo = [job for job, done in zip(jobs, done_before) if not done]
    skipped = len(jobs) - len(todo)

    failed, corrected, pixels = [], 0, 0
    for entry in refused:
        manifest.write(entry)
        failed.append(entry)
    start = time.perf_counter()
    try:
        if todo:
            corrected, pixels = _run_on_cluster(args, task, profile, profile_checksum, todo, manifest, failed)
    finally:
        manifest.close()
    seconds = time.perf_counter() - start

    if not args.quiet:
        megapixels = pixels / 1e6
        rate = megapixels / seconds if seconds > 0 and corrected else 0.0
        _say("%d file%s: %d corrected, %d failed, %d already done; %.2f megapixels in %.1f s (%.1f megapixels/s)"
             % (len(jobs) + len(refused), "" if len(jobs) + len(refused) == 1 else "s", corrected, len(failed),
                skipped, megapixels, seconds, rate))
    for entry in failed:
        _say("failed: %s" % entry["error"])
    if errors and not args.quiet:
        _say("%d input%s matched nothing" % (len(errors), "" if len(errors) == 1 else "s"))
    return EXIT_FAILURE if failed or errors else EXIT_OK


def _run_on_cluster(args, task, profile, profile_checksum, todo, manifest, failed):
    from distributed import as_completed

    client, cluster = _start_client(args)
    corrected = pixels = 0
    try:
        payloads = [{"input": job.input, "output": job.output, "profile": profile, "positive": args.positive,
                     "profile_checksum": profile_checksum, "accept_errors": args.accept_profile_errors} for job in todo]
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
            manifest.write(result)
            if result["status"] == "done":
                corrected += 1
                pixels += result.get("pixels") or 0
            else:
                failed.append(result)
            future.release()
        if bar is not None:
            bar.join(timeout=2)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    return corrected, pixels


def main(argv=None):
    args = _parser().parse_args(argv)
    try:
        return run(args)
    except KeyboardInterrupt:
        _say("interrupted")
        return EXIT_FAILURE


if __name__ == "__main__":
    # Run as "python3 -m tintara.batch", this file is __main__; the tasks
    # must come from the importable module so that workers load them by name.
    from tintara.batch import main as _main

    sys.exit(_main())
