"""tintara.batch --scheduler on a real cluster of separate processes (a
`dask scheduler` and two `dask worker`s on the loopback address): a worker
killed in the middle of a file, a worker on which the profile does not open
or a module does not import, the scheduler killed in the middle of the run,
and a scheduler that is not there."""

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
from tintara.cluster import HOST_FAILURES_ALLOWED

HERE = pathlib.Path(__file__).resolve().parent
LOOPBACK = "127.0.0.1"
# Every wait of these tests ends: a cluster that does not come up, or a batch
# that does not end, fails the test instead of hanging it.
START_SECONDS = 60
BATCH_SECONDS = 120


def free_port():
    with socket.socket() as s:
        s.bind((LOOPBACK, 0))
        return s.getsockname()[1]


def environment(**extra):
    env = dict(os.environ)
    path = env.get("PYTHONPATH", "")
    # The workers import the fault module by name.
    env["PYTHONPATH"] = str(HERE) + (os.pathsep + path if path else "")
    env.pop(batch_faults.HOST_FAULT, None)
    env.update(extra)
    return env


class Cluster:
    """A scheduler and two workers, each a process group of its own, so
    that stop() ends each nanny together with its worker process."""

    def __init__(self, directory):
        self.port = free_port()
        self.address = "tcp://%s:%d" % (LOOPBACK, self.port)
        self.processes = []
        self.directory = directory

    def start(self, faults):
        self._start("scheduler", [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", LOOPBACK,
                                  "--port", str(self.port), "--no-dashboard",
                                  "--dashboard-address", "%s:0" % LOOPBACK], environment())
        self._wait_for_the_scheduler()
        for i, fault in enumerate(faults):
            extra = {batch_faults.HOST_FAULT: fault} if fault else {}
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
            self.processes.append(subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT,
                                                   stdin=subprocess.DEVNULL, start_new_session=True))

    def _wait_for_the_scheduler(self):
        deadline = time.monotonic() + START_SECONDS
        while time.monotonic() < deadline:
            assert self.processes[0].poll() is None, self.log("scheduler")
            with socket.socket() as s:
                if s.connect_ex((LOOPBACK, self.port)) == 0:
                    return
            time.sleep(0.1)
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
def clusters(tmp_path):
    """Starts clusters on demand; every process of them is killed at the
    end of the test, whatever its outcome."""
    started = []

    def start(faults=(None, None)):
        directory = tmp_path / ("cluster%d" % len(started))
        directory.mkdir()
        cluster = Cluster(directory)
        started.append(cluster)  # before it starts: a start that fails half way is stopped too
        cluster.start(faults)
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


def run_batch(scheduler, out, profile, inputs, task=None, workers=2, wait=START_SECONDS, **task_arguments):
    """The batch as a command, with a task of batch_faults (or correct_one)."""
    script = ("import functools, json, sys\n"
              "from tintara import batch\n"
              "import batch_faults\n"
              "name, arguments = json.loads(sys.argv[1])\n"
              "task = functools.partial(getattr(batch_faults, name), **arguments) if name else batch.correct_one\n"
              "sys.exit(batch.run(batch._parser().parse_args(sys.argv[2:]), task=task))\n")
    command = [sys.executable, "-c", script, json.dumps([task, task_arguments]), "--accept-profile-errors",
               "--profile", str(profile), "-o", str(out), "--scheduler", scheduler, "--workers", str(workers),
               "--wait-workers", str(wait), *map(str, inputs)]
    return subprocess.Popen(command, env=environment(), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True)


def finished(process):
    try:
        err = process.communicate(timeout=BATCH_SECONDS)[1]
    except subprocess.TimeoutExpired:
        process.kill()
        pytest.fail("the batch did not end: %s" % process.communicate()[1])
    return process.returncode, err


def manifest_entries(out):
    path = out / batch.MANIFEST_NAME
    return [json.loads(line) for line in path.read_text().splitlines()] if path.exists() else []


def wait_for_entries(out, count, process):
    deadline = time.monotonic() + BATCH_SECONDS
    while len(manifest_entries(out)) < count:
        assert process.poll() is None, process.communicate()[1]
        assert time.monotonic() < deadline, "no %d results in time" % count
        time.sleep(0.05)


# Each row: the workers' faults, the task (a function of batch_faults and its
# arguments, "{tmp}" the test's folder), what happens to the scheduler
# ("killed" mid-run, "absent" altogether), the exit status and what standard
# error says ("{bad}" the faulty worker's address, "{scheduler}" the
# scheduler's HOST:PORT).
CASES = {
    "a worker killed in the middle of a file": dict(
        faults=(None, None), task=("kill_once_while_writing", {"victim": "big.tif", "marker": "{tmp}/killed"}),
        scheduler=None, status=batch.EXIT_FAILURE, said=[]),
    "a worker on which the profile does not open": dict(
        faults=(None, "profile"), task=("host_fault_from_environment", {}), scheduler=None,
        status=batch.EXIT_FAILURE,
        said=[r"tintara-batch: leaving out worker {bad}: the profile does not open here: .*not a profile.*\n"]),
    "a worker on which a module does not import": dict(
        faults=("import", None), task=("host_fault_from_environment", {}), scheduler=None,
        status=batch.EXIT_FAILURE,
        said=[(r"tintara-batch: worker {bad}: No module named '%s'; .*s\d\d\.tif goes to another worker\n"
               % batch_faults.MISSING_MODULE, HOST_FAILURES_ALLOWED - 1),
              r"tintara-batch: leaving out worker {bad}: No module named '%s'\n" % batch_faults.MISSING_MODULE]),
    "the scheduler killed in the middle of the run": dict(
        faults=(None, None), task=("hold_after_some", {"count": 6, "started": "{tmp}", "gate": "{tmp}/never"}),
        scheduler="killed", status=batch.EXIT_USAGE,
        said=[r"tintara-batch: lost the scheduler at {scheduler} after \d+ of 22 files; rerun to go on\n"]),
    "more workers asked for than the cluster has": dict(
        faults=(None, None), task=(None, {}), workers=3, scheduler=None, status=batch.EXIT_USAGE,
        said=[r"tintara-batch: waiting for workers: 2 of 3 joined; stopped after 2 s \(--wait-workers\)\n"]),
    "no scheduler at the address": dict(
        faults=None, task=(None, {}), scheduler="absent", status=batch.EXIT_USAGE,
        # Dask names the refusal, or on a busy machine only the time it tried.
        said=[r"tintara-batch: cannot reach the scheduler at tcp://{scheduler}: (Connection refused "
              r"\(tried for \d+ s\)|no answer within \d+ s)\n"]),
}


@pytest.mark.parametrize("case", list(CASES))
def test_a_real_cluster(case, tmp_path, clusters, small_scans, random_profiles):
    row = CASES[case]
    root, good, broken = small_scans
    out = tmp_path / "out"
    marks = tmp_path / "marks"
    marks.mkdir()
    name, arguments = row["task"]
    arguments = {k: v.replace("{tmp}", str(marks)) if isinstance(v, str) else v for k, v in arguments.items()}
    profile = random_profiles[2]

    if row["scheduler"] == "absent":
        scheduler, bad = "%s:%d" % (LOOPBACK, free_port()), None
        status, err = finished(run_batch("tcp://" + scheduler, out, profile, good + [broken]))
    else:
        cluster = clusters(row["faults"])
        scheduler = cluster.address.split("://")[1]
        process = run_batch(cluster.address, out, profile, good + [broken], name, workers=row.get("workers", 2),
                            wait=2 if "workers" in row else START_SECONDS, **arguments)
        if row["scheduler"] == "killed":
            wait_for_entries(out, 3, process)
            cluster.kill_scheduler()
        status, err = finished(process)
        bad = None
        if any(row["faults"]) and row["scheduler"] is None:
            bad = cluster.worker_addresses()["w%d" % [bool(f) for f in row["faults"]].index(True)]
    assert status == row["status"], err
    for said in row["said"]:
        said, times = said if isinstance(said, tuple) else (said, 1)
        pattern = said.replace("{bad}", re.escape(bad or "")).replace("{scheduler}", re.escape(scheduler))
        assert len(re.findall(pattern, err)) == times, (pattern, err)
    # Every message a line of its own words: no Dask key, no repr of an
    # exception's type or traceback.
    assert "<class" not in err and "traceback" not in err.lower() and not re.search("tintara-[0-9a-f]{32}", err), err
    if row["status"] == batch.EXIT_USAGE:
        # One message says why the batch stopped (and the damaged file its own).
        assert len([line for line in err.splitlines()
                    if not line.startswith(("tintara-batch: failed: ", "tintara-batch: warning: "))
                    and not re.fullmatch(r"tintara-batch: waiting for workers: \d+ of \d+ joined", line)]) == 1, err

    entries = manifest_entries(out)
    failed = [e for e in entries if e["status"] == "failed"]
    # The damaged file is the only one ever failed, with its own message.
    assert all(e["input"] == str(broken) and str(broken) in e["error"] for e in failed), failed
    done = [e["input"] for e in entries if e["status"] == "done"]
    assert len(done) == len(set(done)), "a file recorded done twice"
    if row["status"] == batch.EXIT_USAGE:
        if row["scheduler"] == "absent" or "workers" in row:
            assert entries == []
            return
        # A rerun on a cluster that is there takes the rest.
        cluster.stop()
        cluster = clusters()
        status, err = finished(run_batch(cluster.address, out, profile, good + [broken]))
        assert status == batch.EXIT_FAILURE, err
        entries = manifest_entries(out)
        done = [e["input"] for e in entries if e["status"] == "done"]
    assert sorted(done) == sorted(map(str, good)), err
    assert [e["input"] for e in entries if e["status"] == "failed"][-1:] == [str(broken)]
    for path in good:
        assert (out / path.name).exists()
    assert not [p for p in out.iterdir() if ".tintara-" in p.name]
    if name == "kill_once_while_writing":
        assert (marks / "killed").read_text() == "killed while writing\n"
