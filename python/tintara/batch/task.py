"""The batch's task, run on the workers: one file corrected into a
temporary beside its output, and what the client does with that
temporary (puts it in place, or removes those left behind). A failure of
the file is returned in its entry; one of the host is raised, for the
file to go to another worker."""

import errno
import os
import threading
import time
import uuid
import warnings

from tintara._tintara import TEMPORARY_MARK
from tintara.batch.hosts import HOST_ERRNOS, HostFailure, NoRoom, exception_text, no_room, output_folder_trouble
from tintara.batch.manifest import checksum_of_bytes, input_stamp, make_entry, sha256_of
from tintara.batch.plan import inside


# Each worker process keeps the correctors it has activated,
# so a profile is activated once per process, not once per file.
_correctors = {}
_correctors_lock = threading.Lock()


def corrector_key(job):
    """Under what a worker keeps the corrector of job: the checksum of the
    profile's bytes that came with it (not its path: the file may have been
    replaced since), its mode, its threads and whether it corrects again."""
    return checksum_of_bytes(job["profile_text"]), job["positive"], job.get("threads", 1), job.get("again", False)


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
                                                            threads=key[2], again=key[3],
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
    the host (a corrector that cannot be set up, an output file system that
    takes no file from it) raise HostFailure, so that the file goes to
    another worker, and an output file system without room raises NoRoom."""
    import tintara

    start = time.perf_counter()
    input, output = job["input"], job["output"]
    staged = _staged_name(output)
    try:
        stamp = input_stamp(input)
    except OSError as e:
        return dict(make_entry(input, output, "failed", time.perf_counter() - start, error=str(e)),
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
        entry = make_entry(input, output, "done", time.perf_counter() - start, os.path.getsize(staged),
                           sha256_of(staged), pixels=info["width"] * info["height"],
                           input_bytes=stamp[0], input_mtime_ns=stamp[1], profile_checksum=profile_checksum)
        entry[STAGED_KEY] = staged
    except (tintara.ImageError, OSError) as e:
        _remove_quietly(staged)
        trouble = _host_trouble(e, output)
        if trouble:
            raise trouble from None
        # The output's name, not its temporary's: that is the file the user knows.
        entry = make_entry(input, output, "failed", time.perf_counter() - start,
                           error=str(e).replace(staged, output).replace("again=True", "--again"))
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
            inside(os.path.abspath(os.fsdecode(error.filename)), folder):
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


def remove_temporaries(outputs, say):
    """Removes the temporaries beside outputs, saying which cannot be;
    returns those it removed."""
    removed = []
    for path in temporaries_of(outputs):
        try:
            os.remove(path)
            removed.append(path)
        except FileNotFoundError:
            pass
        except OSError as e:
            say("%s: cannot remove this temporary: %s" % (path, e.strerror or e))
    return removed


def put_in_place(result, job):
    """Renames the finished temporary of result over its output; the entry
    to record (failed when the rename is refused)."""
    staged = result.pop(STAGED_KEY, None)
    if result["status"] != "done" or staged is None:
        return result
    try:
        os.replace(staged, job.output)
    except OSError as e:
        _remove_quietly(staged)
        return make_entry(job.input, job.output, "failed", result.get("seconds", 0.0),
                          error="%s: cannot put the output in place: %s" % (job.output, e.strerror or e))
    try:
        # The time of the file in place, which a rerun compares instead of
        # reading the file again (a rename keeps it, but it is this file's).
        result["output_mtime_ns"] = os.stat(job.output).st_mtime_ns
    except OSError:
        pass  # unrecorded: a rerun reads the output and checks its checksum
    return result
