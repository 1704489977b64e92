"""Batch tasks for the tests: one that kills its own worker process once,
in the middle of writing its output, one that says which worker (and
where it came from, among how many) and engine did the work, one that replaces the profile file as the batch
starts, one that holds results back until interrupted, one that fails for
reasons of its host on the workers started with HOST_FAULT set, one that
holds every task after the first few until a gate opens, and one that reads
the batch's lock file as the batch runs. The workers import
them by name (this folder is on their path), so they live in a module of
their own, not in a test file."""

import glob
import importlib
import os
import signal
import threading
import time

from tintara.batch import task as batch_task
from tintara.batch.task import correct_one


def _kill_when_writing(output, marker):
    directory, name = os.path.split(output)
    # The task writes ".NAME.tintara-TOKEN.EXT", through the image library's
    # own temporary of that, "..NAME.tintara-TOKEN.EXT.tintara-XXXXXX".
    pattern = os.path.join(glob.escape(directory), ".*" + glob.escape(name) + ".tintara-*")
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        temporaries = glob.glob(pattern)
        if temporaries and os.path.getsize(temporaries[0]) > 0:
            with open(marker, "a") as f:
                f.write("killed while writing\n")
            break
        time.sleep(0.0002)
    os.kill(os.getpid(), signal.SIGKILL)


def kill_once_while_writing(job, victim, marker):
    """correct_one, except that the first attempt at the input named victim
    kills this worker process while its output is half written."""
    if os.path.basename(job["input"]) == victim:
        try:
            fd = os.open(marker, os.O_CREAT | os.O_EXCL | os.O_WRONLY)
        except FileExistsError:
            pass
        else:
            os.close(fd)
            threading.Thread(target=_kill_when_writing, args=(job["output"], marker), daemon=True).start()
    return correct_one(job)


def record_worker(job):
    """correct_one, with the worker process, the process it was started
    from, the number of workers of its cluster and the corrector it used
    added to the entry."""
    from distributed import get_client

    entry = correct_one(job)
    entry["worker_pid"] = os.getpid()
    entry["worker_parent"] = os.getppid()
    entry["cluster_workers"] = len(get_client().scheduler_info()["workers"])
    corrector = batch_task._correctors[batch_task.corrector_key(job)]
    entry["corrector_id"] = id(corrector)
    entry["corrector_threads"] = corrector.threads
    return entry


def replace_profile_first(job, replacement, marker):
    """correct_one; but the first task of the batch first moves replacement
    over the profile file (as `mv` would), so that every file is corrected
    after the profile on disk has changed."""
    try:
        fd = os.open(marker, os.O_CREAT | os.O_EXCL | os.O_WRONLY)
    except FileExistsError:
        pass
    else:
        os.close(fd)
        os.replace(replacement, job["profile"])
    return correct_one(job)


_tasks_started = []


def hold_after_the_first(job, gate):
    """correct_one; but from the second task of a worker process on, the
    entry is held back after the output is written under its temporary name
    until the file gate exists, so an interrupted batch has results done and
    temporaries written but not yet put in place."""
    entry = correct_one(job)
    _tasks_started.append(job["input"])
    if len(_tasks_started) > 1:
        while not os.path.exists(gate):
            time.sleep(0.05)
    return entry


# Set in the environment of a worker to make it a bad host: "profile" (the
# profile does not open there) or "import" (a module does not import there).
HOST_FAULT = "TINTARA_TEST_HOST_FAULT"
MISSING_MODULE = "tintara_missing_on_this_host"


def host_fault_from_environment(job):
    """correct_one, failing as a bad host does on a worker that has
    HOST_FAULT in its environment."""
    fault = os.environ.get(HOST_FAULT)
    if fault == "profile":
        # The bytes travel with the task; a host that spoils them (a broken
        # install, say) refuses the profile as one that cannot read it would.
        job = dict(job, profile_text=b"[Tintara]\nnot the profile\n")
    elif fault == "import":
        importlib.import_module(MISSING_MODULE)
    return correct_one(job)


def hold_after_some(job, count, started, gate):
    """correct_one; from the count-th task of the whole batch on, the task
    waits (a minute at most) for the file gate before it returns, so that
    the batch is still running when the test disrupts it. started is a
    folder where each task leaves a mark."""
    entry = correct_one(job)
    with open(os.path.join(started, os.path.basename(job["input"])), "w"):
        pass
    if len(os.listdir(started)) >= count:
        deadline = time.monotonic() + 60
        while not os.path.exists(gate) and time.monotonic() < deadline:
            time.sleep(0.05)
    return entry


def record_lock_holder(job, lock):
    """correct_one, with what the lock file at lock says while the batch
    runs added to the entry."""
    entry = correct_one(job)
    with open(lock, encoding="utf-8") as f:
        entry["lock_holder"] = f.read()
    return entry
