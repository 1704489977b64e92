"""tintara.batch --scheduler on a real cluster of separate processes (a
`dask scheduler` and two `dask worker`s on the loopback address): a worker
killed in the middle of a file, a worker on which the profile does not open
or a module does not import, a worker whose temporary folder is read-only
or full, the output's or the manifest's file system full, two batches on
one output folder, the scheduler killed in the middle of the run, and a
scheduler that is not there. The file systems are small tmpfs mounts in a
mount namespace of the test's own, which every process of the cluster and
the batch runs in (the test reads them through /proc/PID/root)."""

import errno
import json
import os
import pathlib
import re
import signal
import socket
import subprocess
import sys
import time

import numpy as np
import pytest

import tintara
from tintara import batch

import batch_faults
from tintara.batch.hosts import HOST_FAILURES_ALLOWED

HERE = pathlib.Path(__file__).resolve().parent
LOOPBACK = "127.0.0.1"
# Every wait of these tests ends: a cluster that does not come up, or a batch
# that does not end, fails the test instead of hanging it.
START_SECONDS = 60
BATCH_SECONDS = 120


class RefusingPort:
    """A port of the loopback address that refuses every connection for as
    long as this is open: bound, never listening, so that no other process
    can take it meanwhile (as one could a port found free and let go)."""

    def __enter__(self):
        self.socket = socket.socket()
        self.socket.bind((LOOPBACK, 0))
        return self.socket.getsockname()[1]

    def __exit__(self, *exc):
        self.socket.close()
        return False


def environment(**extra):
    env = dict(os.environ)
    path = env.get("PYTHONPATH", "")
    # The workers import the fault module by name.
    env["PYTHONPATH"] = str(HERE) + (os.pathsep + path if path else "")
    env.pop(batch_faults.HOST_FAULT, None)
    env.update(extra)
    return env


class Mounts:
    """A mount namespace of the test's own (a process that sleeps in it),
    where small tmpfs file systems are mounted: what runs with prefix sees
    them, and the test reads and writes them through view(). Nothing of it
    outlives the test: the namespace ends with its last process."""

    def __init__(self):
        self.holder = None
        self.prefix = []

    def view(self, path):
        """path as the processes in the namespace see it."""
        path = pathlib.Path(path)
        return pathlib.Path("/proc/%d/root" % self.holder.pid) / path.relative_to("/") if self.holder else path

    def start(self):
        if not all(map(_which, ("unshare", "nsenter", "mount"))):
            pytest.skip("unshare, nsenter or mount is not installed (util-linux, mount)")
        self.holder = subprocess.Popen(["unshare", "--mount", "--propagation", "private", "sleep", "infinity"],
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE, start_new_session=True)
        ours = os.readlink("/proc/self/ns/mnt")
        deadline = time.monotonic() + START_SECONDS
        while True:
            if self.holder.poll() is not None:
                reason = self.holder.stderr.read().decode(errors="replace").strip()
                self.holder = None
                pytest.skip("no mount namespace can be made here (%s)" % reason)
            try:
                if os.readlink("/proc/%d/ns/mnt" % self.holder.pid) != ours:
                    break
            except OSError:
                pass
            assert time.monotonic() < deadline, "the mount namespace did not come up"
            time.sleep(0.01)
        self.prefix = ["nsenter", "-t", str(self.holder.pid), "-m", "--"]

    def mount(self, folder, options):
        """A tmpfs at folder (made if need be) with options ("size=1m",
        "ro,size=64k")."""
        if self.holder is None:
            self.start()
        os.makedirs(folder, exist_ok=True)
        done = subprocess.run(self.prefix + ["mount", "-t", "tmpfs", "-o", options, "tmpfs", str(folder)],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if done.returncode != 0:
            pytest.skip("tmpfs cannot be mounted here: %s" % done.stderr.strip())

    def fill(self, folder):
        """Writes a filler into folder until its file system has no room."""
        with open(self.view(folder) / "filler", "wb", buffering=0) as f:
            block = bytes(4096)
            try:
                while True:
                    f.write(block)
            except OSError as e:
                assert e.errno == errno.ENOSPC, e

    def make_room(self, folder):
        """Room again on the file system at folder: its filler removed and
        its size raised."""
        filler = self.view(folder) / "filler"
        if filler.exists():
            filler.unlink()
        subprocess.run(self.prefix + ["mount", "-o", "remount,size=64m", str(folder)], check=True,
                       stdin=subprocess.DEVNULL, capture_output=True)

    def stop(self):
        if self.holder is not None:
            self.holder.kill()
            self.holder.wait(timeout=START_SECONDS)


def _which(name):
    import shutil

    return shutil.which(name) is not None


class Cluster:
    """A scheduler and two workers, each a process group of its own, so
    that stop() ends each nanny together with its worker process."""

    def __init__(self, directory, prefix=()):
        self.address = None  # the scheduler's, once it listens
        self.processes = []
        self.directory = directory
        self.prefix = list(prefix)

    def start(self, faults, settings=None):
        """faults: a HOST_FAULT for each worker (or None); settings: more of
        each worker's environment (or None)."""
        # The scheduler takes a free port as it listens and says which in
        # its file: a port found free beforehand and let go may be taken by
        # then (any connection's own end is given one), under load often.
        scheduler_file = self.directory / "scheduler.json"
        self._start("scheduler", [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", LOOPBACK,
                                  "--port", "0", "--scheduler-file", str(scheduler_file), "--no-dashboard",
                                  "--dashboard-address", "%s:0" % LOOPBACK], environment())
        self.address = self._wait_for_the_scheduler(scheduler_file)
        for i, fault in enumerate(faults):
            extra = {batch_faults.HOST_FAULT: fault} if fault else {}
            extra.update((settings or {}).get(i, {}))
            self._start("worker%d" % i, [sys.executable, "-m", "distributed.cli.dask_worker", self.address,
                                         "--host", LOOPBACK, "--nthreads", "1", "--nworkers", "1",
                                         "--no-dashboard", "--name", "w%d" % i,
                                         "--local-directory", str(self.directory / ("w%d" % i))],
                        environment(**extra))
        deadline = time.monotonic() + START_SECONDS
        while len(self.worker_addresses()) < len(faults):
            assert time.monotonic() < deadline, "the workers did not join: " + self.log("worker0") + self.log("worker1")
            time.sleep(0.1)

    def _start(self, name, command, env):
        log = open(self.directory / ("%s.log" % name), "w")
        with log:
            self.processes.append(subprocess.Popen(self.prefix + command, env=env, stdout=log,
                                                   stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                                   start_new_session=True))

    def _wait_for_the_scheduler(self, scheduler_file):
        """The address the scheduler listens on, from its file (written once
        it listens, and read until it is whole)."""
        deadline = time.monotonic() + START_SECONDS
        while time.monotonic() < deadline:
            assert self.processes[0].poll() is None, self.log("scheduler")
            try:
                address = json.loads(scheduler_file.read_text())["address"]
            except (OSError, ValueError, KeyError):
                time.sleep(0.05)
                continue
            assert re.fullmatch(r"tcp://%s:[1-9]\d*" % re.escape(LOOPBACK), address), address
            return address
        pytest.fail("the scheduler did not start: " + self.log("scheduler"))

    def log(self, name):
        return (self.directory / ("%s.log" % name)).read_text(errors="replace")

    def worker_addresses(self):
        """{name: address} of the workers that have joined."""
        from distributed import Client

        with Client(self.address, timeout=START_SECONDS) as client:
            return {w["name"]: a for a, w in client.scheduler_info()["workers"].items()}

    def kill_scheduler(self):
        os.killpg(self.processes[0].pid, signal.SIGKILL)
        self.processes[0].wait(timeout=START_SECONDS)

    def stop(self):
        for process in self.processes:
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            process.wait(timeout=START_SECONDS)


@pytest.fixture
def mounts():
    """The test's mount namespace, made when a first file system is mounted."""
    namespace = Mounts()
    yield namespace
    namespace.stop()


@pytest.fixture
def clusters(tmp_path, mounts):
    """Starts clusters on demand, in the test's mount namespace when it has
    one; every process of them is killed at the end of the test, whatever
    its outcome."""
    started = []

    def start(faults=(None, None), settings=None):
        directory = tmp_path / ("cluster%d" % len(started))
        directory.mkdir()
        cluster = Cluster(directory, mounts.prefix)
        started.append(cluster)  # before it starts: a start that fails half way is stopped too
        cluster.start(faults, settings)
        return cluster

    yield start
    for cluster in started:
        cluster.stop()


@pytest.fixture(scope="module")
def small_scans(tmp_path_factory):
    """20 scans of 64 x 64, one larger one (caught in the middle of its
    writing by the killed worker) and one damaged file."""
    root = tmp_path_factory.mktemp("small-scans")
    rng = np.random.default_rng(21)
    good = []
    for i in range(20):
        path = root / ("s%02d.tif" % i)
        tintara.write_image(path, rng.integers(0, 256, (64, 64, 3), dtype=np.uint8))
        good.append(path)
    big = root / "big.tif"
    tintara.write_image(big, rng.integers(0, 65536, (600, 800, 3), dtype=np.uint16))
    good.append(big)
    broken = root / "damaged.tif"
    data = good[0].read_bytes()
    broken.write_bytes(data[: len(data) // 2])
    return root, good, broken


def run_batch(scheduler, out, profile, inputs, task=None, workers=2, wait=START_SECONDS, manifest=None, prefix=(),
              **task_arguments):
    """The batch as a command (after prefix), with a task of batch_faults
    (or correct_one)."""
    script = ("import functools, json, sys\n"
              "from tintara import batch\n"
              "import batch_faults\n"
              "name, arguments = json.loads(sys.argv[1])\n"
              "task = functools.partial(getattr(batch_faults, name), **arguments) if name else batch.correct_one\n"
              "sys.exit(batch.run(batch.parser().parse_args(sys.argv[2:]), task=task))\n")
    command = [sys.executable, "-c", script, json.dumps([task, task_arguments]), "--accept-profile-errors",
               "--profile", str(profile), "-o", str(out), "--scheduler", scheduler, "--workers", str(workers),
               "--wait-workers", str(wait), *(["--manifest", str(manifest)] if manifest else []), *map(str, inputs)]
    return subprocess.Popen(list(prefix) + command, env=environment(), stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)


def finished(process):
    try:
        err = process.communicate(timeout=BATCH_SECONDS)[1]
    except subprocess.TimeoutExpired:
        process.kill()
        pytest.fail("the batch did not end: %s" % process.communicate()[1])
    return process.returncode, err


def manifest_entries(path):
    return [json.loads(line) for line in path.read_text().splitlines()] if path.exists() else []


def wait_for_entries(path, count, process):
    deadline = time.monotonic() + BATCH_SECONDS
    while len(manifest_entries(path)) < count:
        assert process.poll() is None, process.communicate()[1]
        assert time.monotonic() < deadline, "no %d results in time" % count
        time.sleep(0.05)


# Each row: the workers' faults (a HOST_FAULT each) and more of their
# environment, the task (a function of batch_faults and its arguments,
# "{tmp}" the test's folder), the tmpfs file systems mounted ("{out}" the
# output folder; "full" ones filled up), the manifest when not the default,
# what happens to the scheduler ("killed" mid-run, "absent" altogether), a
# second batch started on the same folder while the first runs, the exit
# status and what standard error says ("{bad}" the faulty worker's address,
# "{scheduler}" the scheduler's HOST:PORT, "{out}" and "{manifest}"). A batch
# that stops (exit status 2) is run again on a cluster that is there, with
# room again on every file system, and takes the rest.
CASES = {
    "a worker killed in the middle of a file": dict(
        task=("kill_once_while_writing", {"victim": "big.tif", "marker": "{tmp}/killed"}),
        status=batch.EXIT_FAILURE, said=[]),
    "a worker on which the profile does not open": dict(
        faults=(None, "profile"), task=("host_fault_from_environment", {}),
        status=batch.EXIT_FAILURE,
        said=[r"tintara-batch: leaving out worker {bad}: the profile does not open here: .*not a profile.*\n"]),
    "a worker on which a module does not import": dict(
        faults=("import", None), task=("host_fault_from_environment", {}),
        status=batch.EXIT_FAILURE,
        said=[(r"tintara-batch: worker {bad}: No module named '%s'; .*s\d\d\.tif goes to another worker\n"
               % batch_faults.MISSING_MODULE, HOST_FAILURES_ALLOWED - 1),
              r"tintara-batch: leaving out worker {bad}: No module named '%s'\n" % batch_faults.MISSING_MODULE]),
    "a worker on which tintara is not installed": dict(
        settings={0: {"PYTHONPATH": str(HERE)}}, bad=0, status=batch.EXIT_FAILURE,
        said=[r"tintara-batch: leaving out worker {bad}: No module named 'tintara'\n"]),
    # The profile is opened and checked in memory: a worker whose temporary
    # folder takes no file corrects its share as any other.
    "a worker whose temporary folder is read-only": dict(
        settings={1: {"TMPDIR": "{tmp}/temporary"}}, mounts={"{tmp}/temporary": ("ro,size=64k", False)},
        status=batch.EXIT_FAILURE, said=[], every_worker_works=True),
    "a worker whose temporary folder is full": dict(
        settings={0: {"TMPDIR": "{tmp}/temporary"}}, mounts={"{tmp}/temporary": ("size=64k", True)},
        status=batch.EXIT_FAILURE, said=[], every_worker_works=True),
    # Room for the small scans, not for the large one.
    "the output's file system full": dict(
        mounts={"{out}": ("size=1m", False)}, manifest="{tmp}/logs/run.jsonl", status=batch.EXIT_USAGE,
        said=[r"tintara-batch: {out}: No space left on device; \d+ of 22 files not corrected; "
              r"rerun once it has room\n"]),
    "the manifest's file system full": dict(
        mounts={"{tmp}/logs": ("size=64k", True)}, manifest="{tmp}/logs/run.jsonl", status=batch.EXIT_USAGE,
        said=[r"tintara-batch: {manifest}: cannot record results: No space left on device; \d+ of 22 files "
              r"not corrected; rerun to go on\n"]),
    "two batches on one folder, each with its own manifest": dict(
        task=("hold_after_some", {"count": 6, "started": "{tmp}/started", "gate": "{tmp}/gate"}),
        manifest="{tmp}/first.jsonl", status=batch.EXIT_FAILURE, said=[],
        second=dict(manifest="{tmp}/second.jsonl", status=batch.EXIT_FAILURE,
                    said=r"tintara-batch: {out} is in use by another batch \(pid \d+ on host .+ since .+\); wait "
                         r"for it to end or give another -o\n")),
    "the scheduler killed in the middle of the run": dict(
        task=("hold_after_some", {"count": 6, "started": "{tmp}/started", "gate": "{tmp}/never"}),
        scheduler="killed", status=batch.EXIT_USAGE,
        said=[r"tintara-batch: lost the scheduler at {scheduler} after \d+ of 22 files; rerun to go on\n"]),
    "more workers asked for than the cluster has": dict(
        workers=3, status=batch.EXIT_USAGE,
        said=[r"tintara-batch: waiting for workers: 2 of 3 joined; stopped after 2 s \(--wait-workers\)\n"]),
    "no scheduler at the address": dict(
        scheduler="absent", status=batch.EXIT_USAGE,
        said=[r"tintara-batch: cannot reach the scheduler at tcp://{scheduler}: Connection refused "
              r"\(tried for \d+ s\)\n"]),
}


@pytest.mark.parametrize("case", list(CASES))
def test_a_real_cluster(case, tmp_path, clusters, mounts, small_scans, random_profiles):
    row = CASES[case]
    root, good, broken = small_scans
    out = tmp_path / "out"
    marks = tmp_path / "marks"
    (marks / "started").mkdir(parents=True)

    def placed(text):
        return text.replace("{tmp}", str(marks)).replace("{out}", str(out))

    name, arguments = row.get("task", (None, {}))
    arguments = {k: placed(v) if isinstance(v, str) else v for k, v in arguments.items()}
    settings = {i: {k: placed(v) for k, v in extra.items()} for i, extra in row.get("settings", {}).items()}
    manifest = pathlib.Path(placed(row["manifest"])) if "manifest" in row else out / batch.MANIFEST_NAME
    for folder, (options, full) in row.get("mounts", {}).items():
        mounts.mount(placed(folder), options)
        if full:
            mounts.fill(placed(folder))
    seen = mounts.view  # the files as the batch sees them
    os.makedirs(seen(manifest.parent), exist_ok=True)
    profile = random_profiles[2]
    inputs = good + [broken]
    bad = None

    if row.get("scheduler") == "absent":
        with RefusingPort() as port:
            scheduler = "%s:%d" % (LOOPBACK, port)
            status, err = finished(run_batch("tcp://" + scheduler, out, profile, inputs))
    else:
        faults = row.get("faults", (None, None))
        if any("PYTHONPATH" in extra for extra in settings.values()):
            bare = dict(environment(), PYTHONPATH=str(HERE))
            if subprocess.run([sys.executable, "-c", "import tintara"], env=bare, capture_output=True).returncode == 0:
                pytest.skip("tintara is installed for this Python: no worker can be without it")
        cluster = clusters(faults, settings)
        scheduler = cluster.address.split("://")[1]
        process = run_batch(cluster.address, out, profile, inputs, name, workers=row.get("workers", 2),
                            wait=2 if "workers" in row else START_SECONDS, manifest=manifest,
                            prefix=mounts.prefix, **arguments)
        if row.get("scheduler") == "killed":
            wait_for_entries(seen(manifest), 3, process)
            cluster.kill_scheduler()
        if "second" in row:
            # While the first holds files back: refused at once, writing nothing.
            second = row["second"]
            wait_for_entries(seen(manifest), 3, process)
            other = pathlib.Path(placed(second["manifest"]))
            second_status, second_err = finished(run_batch(cluster.address, out, profile, inputs, manifest=other,
                                                           prefix=mounts.prefix))
            assert second_status == second["status"], second_err
            assert re.fullmatch(second["said"].replace("{out}", re.escape(str(out))), second_err), second_err
            assert not seen(other).exists()
            (marks / "gate").write_text("")
        status, err = finished(process)
        if "bad" in row or (any(faults) and row.get("scheduler") is None):
            index = row["bad"] if "bad" in row else [bool(f) for f in faults].index(True)
            bad = cluster.worker_addresses()["w%d" % index]
    assert status == row["status"], err
    for said in row["said"]:
        said, times = said if isinstance(said, tuple) else (said, 1)
        pattern = said.replace("{bad}", re.escape(bad or "")).replace("{scheduler}", re.escape(scheduler)) \
            .replace("{out}", re.escape(str(out))).replace("{manifest}", re.escape(str(manifest)))
        assert len(re.findall(pattern, err)) == times, (pattern, err)
    # Every message a line of its own words: no Dask key, no repr of an
    # exception's type or traceback, no temporary's name.
    assert "<class" not in err and "traceback" not in err.lower() and not re.search("tintara-[0-9a-f]{32}", err), err
    assert batch.TEMPORARY_MARK not in err, err
    if row["status"] == batch.EXIT_USAGE:
        # One message says why the batch stopped (and the damaged file its own).
        assert len([line for line in err.splitlines()
                    if not line.startswith(("tintara-batch: failed: ", "tintara-batch: warning: "))
                    and not re.fullmatch(r"tintara-batch: waiting for workers: \d+ of \d+ joined", line)]) == 1, err
    # The batch's locks are gone with it, whatever stopped it.
    folders = [folder for folder in (seen(out), seen(manifest.parent)) if folder.exists()]
    assert not [path for folder in folders for path in folder.iterdir() if path.name.endswith(".lock")]

    entries = manifest_entries(seen(manifest))
    failed = [e for e in entries if e["status"] == "failed"]
    # The damaged file is the only one ever failed, with its own message.
    assert all(e["input"] == str(broken) and str(broken) in e["error"] for e in failed), failed
    done = [e["input"] for e in entries if e["status"] == "done"]
    assert len(done) == len(set(done)), "a file recorded done twice"
    if row["status"] == batch.EXIT_USAGE:
        if row.get("scheduler") == "absent" or "workers" in row:
            # Nothing done, nothing written: not even an empty manifest.
            assert not seen(manifest).exists()
            return
        # A rerun on a cluster that is there, with room, takes the rest.
        cluster.stop()
        for folder in row.get("mounts", {}):
            mounts.make_room(placed(folder))
        cluster = clusters()
        status, err = finished(run_batch(cluster.address, out, profile, inputs, manifest=manifest,
                                         prefix=mounts.prefix))
        assert status == batch.EXIT_FAILURE, err
        entries = manifest_entries(seen(manifest))
        done = [e["input"] for e in entries if e["status"] == "done"]
    assert sorted(done) == sorted(map(str, good)), err
    assert [e["input"] for e in entries if e["status"] == "failed"][-1:] == [str(broken)]
    for path in good:
        assert (seen(out) / path.name).exists()
    assert not [p for p in seen(out).iterdir() if batch.TEMPORARY_MARK in p.name]
    if row.get("every_worker_works"):
        assert len({e["worker"] for e in entries if e["status"] == "done"}) == 2, entries
    if name == "kill_once_while_writing":
        assert (marks / "killed").read_text() == "killed while writing\n"
