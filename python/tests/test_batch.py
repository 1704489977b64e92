"""tintara.batch on a LocalCluster of two worker processes: every good file
corrected once, byte for byte as `tintara correct` does it; the manifest;
reruns; broken files; a worker killed in the middle of a file."""

import functools
import hashlib
import json
import os
import pathlib
import re
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import tintara
from tintara import batch

import batch_faults

HERE = pathlib.Path(__file__).resolve().parent


@pytest.fixture(scope="module")
def scans(tmp_path_factory):
    """Three dozen small scans in a tree (8 and 16 bits, TIFF, PNG, PNM,
    with and without alpha) and four broken files among them."""
    root = tmp_path_factory.mktemp("scans")
    rng = np.random.default_rng(7)
    good = []
    kinds = [("tif", np.uint8, 3), ("tif", np.uint16, 4), ("png", np.uint8, 3), ("png", np.uint16, 4),
             ("ppm", np.uint8, 3), ("tif", np.uint16, 3)]
    for i in range(36):
        ext, dtype, channels = kinds[i % len(kinds)]
        folder = root / ("box%d" % (i % 3)) if i % 2 else root
        folder.mkdir(exist_ok=True)
        path = folder / ("scan%02d.%s" % (i, ext))
        top = 256 if dtype == np.uint8 else 65536
        tintara.write_image(path, rng.integers(0, top, (9 + i, 17, channels), dtype=dtype))
        good.append(path)
    # The victim of the killed worker: large enough to be caught mid-write.
    big = root / "box1" / "big.tif"
    tintara.write_image(big, rng.integers(0, 65536, (900, 1100, 3), dtype=np.uint16))
    good.append(big)
    broken = [root / "truncated.tif", root / "box0" / "notimage.png", root / "box2" / "grey.ppm",
              root / "empty.ppm"]
    truncated = (root / "scan00.tif").read_bytes()
    broken[0].write_bytes(truncated[: len(truncated) // 2])
    broken[1].write_bytes(b"\x89PNG\r\n\x1a\nnot really")
    broken[2].write_bytes(b"P5\n2 2\n255\n\x00\x01\x02\x03")
    broken[3].write_bytes(b"")
    return root, good, broken


@pytest.fixture(scope="module")
def expected(scans, program, random_profiles, tmp_path_factory):
    """What `tintara correct` makes of every good file, by path below the root."""
    root, good, _ = scans
    out = tmp_path_factory.mktemp("expected")
    result = {}
    for path in good:
        relative = path.relative_to(root)
        target = out / relative
        target.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run([str(program), "correct", "-q", "--accept-profile-errors", "-p", str(random_profiles[2]), "-o", str(target),
                        str(path)], check=True)
        result[str(relative)] = target.read_bytes()
    return result


@pytest.fixture(autouse=True)
def workers_find_the_tests(monkeypatch):
    # The worker processes import the fault module by name.
    path = os.environ.get("PYTHONPATH", "")
    monkeypatch.setenv("PYTHONPATH", str(HERE) + (os.pathsep + path if path else ""))


def run_batch(args, task=batch.correct_one):
    # The random profiles have errors on purpose (what the engine does with
    # them is what is tested): they are applied as the library applies them.
    return batch.run(batch.parser().parse_args(["--accept-profile-errors"] + [str(a) for a in args]), task=task)


def manifest_entries(path):
    return [json.loads(line) for line in pathlib.Path(path).read_text().splitlines()]


def check_outputs(out, expected):
    for relative, data in expected.items():
        assert (out / relative).read_bytes() == data, relative
    assert not [p for p in out.rglob("*") if ".tintara-" in p.name]


def test_batch_corrects_every_good_file_once_and_records_the_broken(tmp_path, scans, expected, random_profiles,
                                                                    capsys):
    root, good, broken = scans
    out = tmp_path / "out"
    status = run_batch(["--profile", random_profiles[2], "-o", out, "--workers", 2, root])
    assert status == batch.EXIT_FAILURE
    check_outputs(out, expected)
    for path in broken:
        assert not (out / path.relative_to(root)).exists()

    entries = manifest_entries(out / batch.MANIFEST_NAME)
    assert sorted(e["input"] for e in entries) == sorted(str(p) for p in good + broken)
    for entry in entries:
        relative = str(pathlib.Path(entry["input"]).relative_to(root))
        assert entry["output"] == str(out / relative)
        if relative in expected:
            data = expected[relative]
            assert entry["status"] == "done" and entry["error"] is None
            assert entry["bytes"] == len(data)
            assert entry["checksum"] == "sha256:" + hashlib.sha256(data).hexdigest()
            assert entry["seconds"] >= 0 and entry["pixels"] > 0
        else:
            assert entry["status"] == "failed" and entry["input"] in entry["error"]
            assert entry["checksum"] is None
    summary = capsys.readouterr().err
    assert "37 corrected, 4 failed" in summary
    for path in broken:
        assert "failed: %s" % path in summary

    # A rerun corrects nothing again: only the broken files are tried.
    stamps = {p: p.stat().st_mtime_ns for p in out.rglob("*") if p.suffix != ".jsonl"}
    status = run_batch(["--profile", random_profiles[2], "-o", out, "--workers", 2, root])
    assert status == batch.EXIT_FAILURE
    again = manifest_entries(out / batch.MANIFEST_NAME)[len(entries):]
    assert sorted(e["input"] for e in again) == sorted(str(p) for p in broken)
    assert {p: p.stat().st_mtime_ns for p in stamps} == stamps
    assert "0 corrected, 4 failed, 37 already done" in capsys.readouterr().err

    # An output changed since is corrected again; --force redoes them all.
    changed = out / "scan00.tif"
    changed.write_bytes(b"changed")
    run_batch(["--profile", random_profiles[2], "-o", out, "--workers", 2, root])
    check_outputs(out, expected)
    redone = [e for e in manifest_entries(out / batch.MANIFEST_NAME)[len(entries) + len(again):]
              if e["status"] == "done"]
    assert [e["output"] for e in redone] == [str(changed)]
    run_batch(["--profile", random_profiles[2], "-o", out, "--workers", 2, "--force", root])
    assert "37 corrected, 4 failed, 0 already done" in capsys.readouterr().err


def test_a_killed_worker_leaves_no_half_file(tmp_path, scans, expected, random_profiles):
    root, good, _ = scans
    out = tmp_path / "out"
    marker = tmp_path / "killed"
    task = functools.partial(batch_faults.kill_once_while_writing, victim="big.tif", marker=str(marker))
    status = run_batch(["--profile", random_profiles[2], "-o", out, "--workers", 2, *good], task=task)
    assert status == batch.EXIT_OK
    assert marker.read_text() == "killed while writing\n"
    # The inputs were named one by one: every output is at the top of out.
    flat = {pathlib.Path(r).name: data for r, data in expected.items()}
    check_outputs(out, flat)
    entries = manifest_entries(out / batch.MANIFEST_NAME)
    assert sorted(e["input"] for e in entries) == sorted(str(p) for p in good)
    assert all(e["status"] == "done" for e in entries)


def test_command_line(tmp_path, scans, random_profiles):
    root, good, broken = scans
    out = tmp_path / "out"
    listing = tmp_path / "list.txt"
    listing.write_text("%s\n%s\n" % (good[0], root / "box0" / "*.png"))
    command = [sys.executable, "-m", "tintara.batch", "--profile", str(random_profiles[2]), "-o", str(out),
               "--workers", "1", "--accept-profile-errors", "--manifest", str(tmp_path / "m.jsonl"), "@" + str(listing),
               str(root / "nothing-*.tif")]
    result = subprocess.run(command, capture_output=True, text=True)
    assert result.returncode == batch.EXIT_FAILURE, result.stderr
    assert "nothing-*.tif: no such file or directory, and no file matches it" in result.stderr
    entries = manifest_entries(tmp_path / "m.jsonl")
    pngs = sorted((root / "box0").glob("*.png"))
    assert sorted(e["input"] for e in entries) == sorted(str(p) for p in [good[0]] + pngs)
    assert {e["status"] for e in entries} == {"done", "failed"}  # box0 holds the broken PNG

    refused = subprocess.run(command[:3] + ["--profile", str(tmp_path / "none.ini"), "-o", str(out), str(root)],
                             capture_output=True, text=True)
    assert refused.returncode == batch.EXIT_FAILURE and "does not open" in refused.stderr
    usage = subprocess.run(command[:3] + ["-o", str(out), str(root)], capture_output=True, text=True)
    assert usage.returncode == batch.EXIT_USAGE
    for manifest in (tmp_path / "no-folder" / "m.jsonl", tmp_path):
        unusable = subprocess.run(command[:5] + ["-o", str(out), "--manifest", str(manifest), str(good[0])],
                                  capture_output=True, text=True)
        assert unusable.returncode == batch.EXIT_FAILURE
        assert unusable.stderr == "tintara-batch: %s: cannot use the manifest: %s\n" % (
            manifest, "No such file or directory" if manifest != tmp_path else "Is a directory")


def test_two_inputs_for_one_output_are_refused(tmp_path, scans, random_profiles, capsys):
    root, good, _ = scans
    twin = tmp_path / "twin"
    twin.mkdir()
    (twin / good[0].name).write_bytes(good[0].read_bytes())
    out = tmp_path / "out"
    status = run_batch(["--profile", random_profiles[2], "-o", out, "--workers", 1, good[0], twin / good[0].name,
                        good[0]])
    assert status == batch.EXIT_FAILURE
    entries = manifest_entries(out / batch.MANIFEST_NAME)
    assert sorted(e["status"] for e in entries) == ["done", "failed"]
    assert "already the output of %s" % good[0] in capsys.readouterr().err


def test_each_worker_activates_its_engine_once(tmp_path, scans, random_profiles):
    root, good, _ = scans
    out = tmp_path / "out"
    status = run_batch(["--profile", random_profiles[2], "-o", out, "--workers", 2, *good[:20]],
                       task=batch_faults.record_worker)
    assert status == batch.EXIT_OK
    entries = manifest_entries(out / batch.MANIFEST_NAME)
    assert len(entries) == 20
    correctors = {}
    for entry in entries:
        correctors.setdefault(entry["worker_pid"], set()).add(entry["corrector_id"])
    assert all(len(ids) == 1 for ids in correctors.values())



@pytest.mark.parametrize("interrupt_at", [None, 1])
def test_only_the_tasks_still_out_are_cancelled(tmp_path, scans, random_profiles, monkeypatch, interrupt_at):
    """As the batch ends it cancels the tasks whose results it has not
    taken, and no other: the scheduler waits a second for each key it no
    longer has (a result taken is let go) before it gives up on it, so a
    batch that cancelled all it had sent would end a second late. Ended
    normally, nothing is cancelled; interrupted as the first result is put
    in place, the other five are."""
    import distributed

    from tintara.batch import cluster, command

    root, good, _ = scans
    cancelled = []
    cancel = distributed.Client.cancel

    def recording_cancel(self, futures, *args, **kwargs):
        cancelled.extend(future.key for future in futures)
        return cancel(self, futures, *args, **kwargs)

    monkeypatch.setattr(distributed.Client, "cancel", recording_cancel)
    if interrupt_at is not None:
        put_in_place = cluster.put_in_place
        placed = []

        def interrupted_put_in_place(result, job):
            placed.append(job)
            if len(placed) == interrupt_at:
                raise command.Interrupted(signal.SIGINT)
            return put_in_place(result, job)

        monkeypatch.setattr(cluster, "put_in_place", interrupted_put_in_place)
    import logging

    # A batch that stops silences Dask's log for the rest of its process:
    # here that is the tests' own, whose later tests read that log.
    loggers = [logging.getLogger(name) for name in list(logging.root.manager.loggerDict) + ["tornado", "asyncio"]]
    levels = [(log, log.level) for log in loggers]
    handlers = list(logging.root.handlers)
    try:
        status = run_batch(["--profile", random_profiles[2], "-o", tmp_path / "out", "--workers", 1, "--quiet",
                            *good[:6]])
    finally:
        before = dict(levels)
        for name in list(logging.root.manager.loggerDict) + ["tornado", "asyncio"]:
            log = logging.getLogger(name)
            log.setLevel(before.get(log, logging.NOTSET))
        logging.root.handlers[:] = handlers
    if interrupt_at is None:
        assert status == batch.EXIT_OK
        assert cancelled == []
    else:
        assert status == batch.EXIT_SIGNAL_BASE + signal.SIGINT
        assert len(set(cancelled)) == len(cancelled) == 6 - interrupt_at, cancelled

def test_an_existing_cluster(tmp_path, scans, expected, random_profiles):
    """--scheduler: the work goes to a cluster that is already running
    (here a local one standing in for `dask scheduler` and `dask worker`)."""
    import logging

    from distributed import LocalCluster

    root, good, _ = scans
    out = tmp_path / "out"
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                      silence_logs=logging.CRITICAL) as cluster:
        status = run_batch(["--profile", random_profiles[2], "-o", out, "--scheduler", cluster.scheduler_address,
                            "--workers", 2, root / "box1"])
        assert status == batch.EXIT_OK
        assert len(cluster.scheduler.workers) == 2  # still there: the batch does not stop a cluster it did not start
        workers = set(cluster.scheduler.workers)
    box1 = {str(pathlib.Path(r).relative_to("box1")): data for r, data in expected.items() if r.startswith("box1")}
    check_outputs(out, box1)
    entries = manifest_entries(out / batch.MANIFEST_NAME)
    assert len(entries) == len(box1)
    assert {e["worker"] for e in entries} <= workers


def test_a_cluster_that_lives_on_takes_an_edited_profile(tmp_path, scans, program, random_profiles):
    """The workers of a cluster keep their engines from batch to batch; a
    profile edited in between is read again, not corrected with as it was."""
    import logging

    from distributed import LocalCluster

    root, good, _ = scans
    out = tmp_path / "out"
    profile = tmp_path / "profile.ini"
    with LocalCluster(n_workers=1, threads_per_worker=1, processes=True, dashboard_address=None,
                      silence_logs=logging.CRITICAL) as cluster:
        for source in random_profiles[2:4]:
            profile.write_bytes(source.read_bytes())
            assert run_batch(["--profile", profile, "-o", out, "--scheduler", cluster.scheduler_address,
                              good[0]]) == batch.EXIT_OK
            theirs = tmp_path / "theirs.tif"
            subprocess.run([str(program), "correct", "-q", "--accept-profile-errors", "-p", str(profile), "-o", str(theirs), str(good[0])],
                           check=True)
            assert (out / good[0].name).read_bytes() == theirs.read_bytes(), source.name


def test_an_output_folder_inside_the_input_folder_is_not_input(tmp_path, scans, random_profiles):
    root, good, _ = scans
    tree = tmp_path / "tree"
    tree.mkdir()
    for path in good[:2]:
        (tree / path.name).write_bytes(path.read_bytes())
    for _ in range(2):
        assert run_batch(["--profile", random_profiles[2], "-o", tree / "out", "--workers", 1, tree]) == 0
    entries = manifest_entries(tree / "out" / batch.MANIFEST_NAME)
    assert sorted(e["input"] for e in entries) == sorted(str(tree / p.name) for p in good[:2])


@pytest.mark.skipif(not hasattr(os, "symlink"), reason="no symbolic links")
def test_links_to_folders_above_do_not_make_globs_endless(tmp_path, monkeypatch):
    """A folder holding a link to its parent and one to itself: "**" and a
    folder walk each find every file once, under its real name, and leave
    hidden files and folders out."""
    tree = tmp_path / "tree"
    (tree / "a" / "b").mkdir(parents=True)
    names = ["x.tif", "a/y.tif", "a/b/z.png"]
    for name in names:
        (tree / name).write_bytes(b"")
    (tree / "a" / ".hidden.tif").write_bytes(b"")
    (tree / ".trash").mkdir()
    (tree / ".trash" / "deleted.tif").write_bytes(b"")
    os.symlink("..", tree / "a" / "up")
    os.symlink(".", tree / "a" / "b" / "self")
    out = tmp_path / "out"
    monkeypatch.chdir(tmp_path)
    cases = {
        "tree/**/*.tif": ["x.tif", "a/y.tif"],
        str(tree) + "/**/*.png": ["a/b/z.png"],
        "**/b/*.png": ["a/b/z.png"],
        "tree/**": names,
        str(tree): names,
    }
    for pattern, found in cases.items():
        jobs, refused, errors = batch.plan_jobs([pattern], out)
        assert (refused, errors) == ([], []), pattern
        assert sorted(job.input for job in jobs) == sorted(str(tree / name) for name in found), pattern


def test_a_line_cut_short_by_a_killed_run_loses_no_later_entry(tmp_path, scans, random_profiles):
    root, good, _ = scans
    out = tmp_path / "out"
    manifest = tmp_path / "m.jsonl"
    manifest.write_text('{"input": "%s", "status": "do' % good[0])
    args = ["--profile", random_profiles[2], "-o", out, "--workers", 1, "--manifest", manifest, *good[:2]]
    assert run_batch(args) == batch.EXIT_OK
    lines = manifest.read_text().splitlines()
    assert lines[0].endswith('"do')
    entries = [json.loads(line) for line in lines[1:]]
    assert sorted(e["input"] for e in entries) == sorted(str(p) for p in good[:2])
    stamps = {p: p.stat().st_mtime_ns for p in out.iterdir()}
    assert run_batch(args) == batch.EXIT_OK
    assert len(manifest.read_text().splitlines()) == len(lines)  # nothing redone
    assert {p: p.stat().st_mtime_ns for p in out.iterdir()} == stamps


def test_a_rerun_with_another_profile_corrects_again(tmp_path, scans, program, random_profiles):
    """The manifest records the profile's content: outputs made with another
    profile, or with this file before it was edited, are not done."""
    root, good, _ = scans
    out = tmp_path / "out"
    profile = tmp_path / "profile.ini"
    inputs = good[:3]

    def run_with(source_profile):
        profile.write_bytes(source_profile.read_bytes())
        assert run_batch(["--profile", profile, "-o", out, "--workers", 1, *inputs]) == batch.EXIT_OK
        for path in inputs:
            theirs = tmp_path / ("theirs-" + path.name)
            subprocess.run([str(program), "correct", "-q", "--accept-profile-errors", "-p", str(profile), "-o", str(theirs), str(path)],
                           check=True)
            assert (out / path.name).read_bytes() == theirs.read_bytes(), path.name

    run_with(random_profiles[2])
    first = len(manifest_entries(out / batch.MANIFEST_NAME))
    run_with(random_profiles[3])
    entries = manifest_entries(out / batch.MANIFEST_NAME)
    assert len(entries) == first + len(inputs) and all(e["status"] == "done" for e in entries)


def test_inputs_inside_the_output_folder(tmp_path, monkeypatch):
    """Files found below the output folder by walking a folder that holds it
    are earlier results; inputs in a folder below the output folder
    (-o . scans) are still inputs; an output that is its input is refused."""
    monkeypatch.chdir(tmp_path)
    for name in ["scans/a.tif", "out/b.tif"]:
        (tmp_path / name).parent.mkdir(exist_ok=True)
        (tmp_path / name).write_bytes(b"")
    a, b = str(tmp_path / "scans" / "a.tif"), str(tmp_path / "out" / "b.tif")
    cases = [
        (["scans"], ".", [(a, "a.tif")], []),
        (["scans/*.tif"], ".", [(a, "a.tif")], []),
        (["."], "out", [(a, "out/scans/a.tif")], []),
        (["**/*.tif"], "out", [(a, "out/a.tif")], []),
        (["out/b.tif"], "out", [], [b]),
        (["scans"], "scans", [], [a]),
    ]
    for inputs, outdir, want, refused_inputs in cases:
        jobs, refused, errors = batch.plan_jobs(inputs, outdir)
        assert [(j.input, j.output) for j in jobs] == [(i, str(tmp_path / o)) for i, o in want], (inputs, outdir)
        assert [e["input"] for e in refused] == refused_inputs and not errors
        assert all("the output would be the input itself" in e["error"] for e in refused)


def test_names_that_are_not_utf8(tmp_path, scans, random_profiles):
    """A file name that is not UTF-8 is corrected like any other, and does
    not make the rest of the batch fail with it."""
    root, good, _ = scans
    folder = tmp_path / "latin"
    folder.mkdir()
    odd = os.fsencode(folder) + b"/\xe9t\xe9.tif"
    try:
        with open(odd, "wb") as f:
            f.write(good[0].read_bytes())
    except OSError:
        pytest.skip("this file system takes only UTF-8 names")
    (folder / "plain.tif").write_bytes(good[0].read_bytes())
    out = tmp_path / "out"
    args = ["--profile", random_profiles[2], "-o", out, "--workers", 1, folder]
    assert run_batch(args) == batch.EXIT_OK
    entries = manifest_entries(out / batch.MANIFEST_NAME)
    assert sorted(e["input"] for e in entries) == sorted([os.fsdecode(odd), str(folder / "plain.tif")])
    assert all(e["status"] == "done" for e in entries)
    with open(os.fsencode(out) + b"/\xe9t\xe9.tif", "rb") as f:
        assert f.read() == (out / "plain.tif").read_bytes()
    assert run_batch(args) == batch.EXIT_OK
    assert len(manifest_entries(out / batch.MANIFEST_NAME)) == 2
    # The same name in a list of inputs.
    listing = tmp_path / "list.txt"
    listing.write_bytes(odd + b"\n")
    assert run_batch(["--profile", random_profiles[2], "-o", tmp_path / "listed", "--workers", 1, "@%s" % listing]) \
        == batch.EXIT_OK
    entries = manifest_entries(tmp_path / "listed" / batch.MANIFEST_NAME)
    assert [(e["input"], e["status"]) for e in entries] == [(os.fsdecode(odd), "done")]


def cpu_quota_cgroup(cpus):
    """A cgroup of this test's own, below this process's, whose CPU quota is
    cpus (the cgroup v1 cpu controller's or v2's); its folder, or the
    reason why none can be made here."""
    try:
        with open("/proc/self/cgroup") as f:
            membership = [line.rstrip("\n").split(":", 2) for line in f]
    except OSError as e:
        return None, "no /proc/self/cgroup (%s)" % e.strerror
    name = "tintara-test-%d" % os.getpid()
    for _, controllers, path in membership:
        if "cpu" in controllers.split(","):
            mount = "/sys/fs/cgroup/" + controllers
            if not os.path.isdir(mount):
                mount = "/sys/fs/cgroup/cpu"
            folder = mount + path.rstrip("/") + "/" + name
            quota, period = ("cpu.cfs_quota_us", "%d" % (cpus * 100000)), ("cpu.cfs_period_us", "100000")
            break
        if controllers == "":
            folder = "/sys/fs/cgroup" + path.rstrip("/") + "/" + name
            quota, period = ("cpu.max", "%d 100000" % (cpus * 100000)), None
    else:
        return None, "no cgroup with a cpu controller"
    try:
        os.mkdir(folder)
    except OSError as e:
        return None, "cannot make a cgroup here (%s: %s)" % (folder, e.strerror)
    try:
        for setting in filter(None, (period, quota)):
            with open(os.path.join(folder, setting[0]), "w") as f:
                f.write(setting[1])
    except OSError as e:
        os.rmdir(folder)
        return None, "cannot set a CPU quota here (%s: %s)" % (folder, e.strerror)
    return folder, None


def remove_cgroup(folder):
    # Its last processes (the workers' server among them) end just after
    # the batch: until then the folder is busy.
    deadline = time.monotonic() + 30
    while True:
        try:
            os.rmdir(folder)
            return
        except OSError:
            assert time.monotonic() < deadline, "the cgroup %s stays busy" % folder
            time.sleep(0.05)


# How the processors a batch may use are limited, and how many it has then.
PROCESSOR_LIMITS = {
    "an affinity of one processor (taskset)": dict(
        setup="os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})\n", workers=lambda: 1),
    # Dask's own count reads neither v2's cpu.max nor v1's "cpu" folder.
    "a cgroup CPU quota of two processors (a container)": dict(
        quota=2, workers=lambda: min(2, len(os.sched_getaffinity(0)))),
}


@pytest.mark.skipif(not hasattr(os, "sched_setaffinity"), reason="no processor affinity")
@pytest.mark.parametrize("limit", list(PROCESSOR_LIMITS))
def test_the_local_cluster_has_a_worker_per_processor_this_process_may_use(tmp_path, scans, random_profiles, limit):
    """Without --workers, one worker per processor the batch may use as the
    engine's thread policy counts them (as under taskset or in a container),
    not per processor of the machine."""
    row = PROCESSOR_LIMITS[limit]
    root, good, _ = scans
    out = tmp_path / "out"
    script = (
        "import os, sys\n" + row.get("setup", "") +
        "from tintara import batch\n"
        "import batch_faults\n"
        "args = batch.parser().parse_args(sys.argv[1:])\n"
        "sys.exit(batch.run(args, task=batch_faults.record_worker))\n")
    command = [sys.executable, "-c", script, "--accept-profile-errors", "--profile", str(random_profiles[2]),
               "-o", str(out), "--quiet", *map(str, good[:12])]
    cgroup = None
    if "quota" in row:
        cgroup, reason = cpu_quota_cgroup(row["quota"])
        if cgroup is None:
            pytest.skip(reason)
        # The batch joins the cgroup before it starts.
        command = ["sh", "-c", 'echo $$ > "$0/cgroup.procs" && exec "$@"', cgroup] + command
    try:
        result = subprocess.run(command, capture_output=True, text=True)
    finally:
        if cgroup is not None:
            remove_cgroup(cgroup)
    assert result.returncode == batch.EXIT_OK, result.stderr
    entries = manifest_entries(out / batch.MANIFEST_NAME)
    assert len(entries) == 12 and {e["cluster_workers"] for e in entries} == {row["workers"]()}
    assert len({e["worker_pid"] for e in entries}) <= row["workers"]()


@pytest.mark.skipif(not os.path.isdir("/proc/self"), reason="no /proc to see the workers' parent in")
@pytest.mark.parametrize("server", ["started", "refused"])
def test_local_workers_are_forks_of_one_server_that_has_dask_and_the_engine(tmp_path, scans, expected,
                                                                            random_profiles, monkeypatch, server):
    """The local cluster's workers are forked from one server process
    started as the batch starts, which imports Dask and the engine while the
    batch imports Dask itself: a worker is up without importing either.
    Where that server cannot be started, the workers are started by the
    batch itself, as new interpreters, and do the same work."""
    import multiprocessing
    from multiprocessing import forkserver

    if "forkserver" not in multiprocessing.get_all_start_methods():
        pytest.skip("this system forks no server (the workers start as new interpreters)")
    if server == "refused":
        def refused():
            raise BlockingIOError(11, "Resource temporarily unavailable")

        monkeypatch.setattr(forkserver, "ensure_running", refused)
    root, good, _ = scans
    out = tmp_path / "out"
    assert run_batch(["--profile", random_profiles[2], "-o", out, "--workers", 2, "--quiet", *good[:8]],
                     task=batch_faults.record_worker) == batch.EXIT_OK
    # Files named one by one go to the top of the output folder.
    check_outputs(out, {path.name: expected[str(path.relative_to(root))] for path in good[:8]})
    entries = manifest_entries(out / batch.MANIFEST_NAME)
    parents = {e["worker_parent"] for e in entries}
    if server == "refused":
        # Spawned by this process (a nanny of the batch's own), not forked.
        assert parents == {os.getpid()}, parents
        return
    assert len(parents) == 1 and os.getpid() not in parents, parents
    server = parents.pop()
    with open("/proc/%d/maps" % server) as f:
        loaded = f.read()
    # The engine's extension and one of Dask's (psutil's, which distributed imports).
    assert "_tintara" in loaded and "_psutil_linux" in loaded, "the server had not imported them"


def test_walks_and_globs_take_what_the_image_library_reads(tmp_path, program, random_profiles, capsys):
    """A walk takes JPEG, PNG and TIFF alike and names the files it passes
    over; a glob of JPEGs finds them; an input with no image in it is an
    error; an earlier run's temporaries are removed and named."""
    folder = tmp_path / "in"
    (folder / "sub").mkdir(parents=True)
    rng = np.random.default_rng(11)
    images = ["a.jpg", "b.png", "sub/c.tif", "sub/d.JPEG"]
    for name in images:
        tintara.write_image(folder / name, rng.integers(0, 256, (5, 7, 3), dtype=np.uint8))
    for name in ["notes.txt", "sub/c.xmp"]:
        (folder / name).write_text("not an image")
    out = tmp_path / "out"
    out.mkdir()
    stale = [out / ".a.jpg.tintara-Ab12Cd", out / "sub" / ".c.tif.tintara-0123456789ab.tif"]
    stale[1].parent.mkdir()
    for path in stale:
        path.write_bytes(b"half")

    assert run_batch(["--profile", random_profiles[2], "-o", out, "--workers", 1, folder]) == batch.EXIT_OK
    err = capsys.readouterr().err
    assert "4 files: 4 corrected, 0 failed" in err
    assert "2 files passed over (not images): %s, %s\n" % (folder / "notes.txt", folder / "sub" / "c.xmp") in err
    assert "removed 2 temporaries left by an earlier run: %s, %s\n" % tuple(stale) in err
    assert not [p for p in out.rglob("*") if ".tintara-" in p.name]
    theirs = tmp_path / "theirs.jpg"
    subprocess.run([str(program), "correct", "-q", "-p", str(random_profiles[2]), "-o", str(theirs),
                    str(folder / "a.jpg")], check=True)
    assert (out / "a.jpg").read_bytes() == theirs.read_bytes()

    cases = [
        (str(folder / "*.jpg"), [folder / "a.jpg"], [], []),
        (str(folder / "**" / "*.jp*g"), [folder / "a.jpg"], [], []),
        (str(folder / "sub" / "*"), [folder / "sub" / "c.tif", folder / "sub" / "d.JPEG"], [folder / "sub" / "c.xmp"],
         []),
        (str(folder / "*.txt"), [], [folder / "notes.txt"], ["%s: no image file matches it" % (folder / "*.txt")]),
        (str(folder / "*.gif"), [], [], ["%s: no such file or directory, and no file matches it" % (folder / "*.gif")]),
    ]
    for pattern, want, passed, errors in cases:
        passed_over = []
        jobs, refused, found_errors = batch.plan_jobs([pattern], tmp_path / "elsewhere", passed_over)
        assert sorted(job.input for job in jobs) == [str(p) for p in want], pattern
        assert (passed_over, found_errors) == ([str(p) for p in passed], errors), pattern

    empty = tmp_path / "empty"
    empty.mkdir()
    (empty / "readme.txt").write_text("")
    assert run_batch(["--profile", random_profiles[2], "-o", out, "--workers", 1, empty]) == batch.EXIT_FAILURE
    assert "%s: no image file in this folder" % empty in capsys.readouterr().err


@pytest.mark.parametrize("signum, status", [(signal.SIGINT, 130), (signal.SIGTERM, 143)])
def test_an_interrupted_batch_records_every_output_it_leaves(tmp_path, random_profiles, signum, status):
    """Interrupted while results are held back (written under their
    temporary names, not yet returned): the manifest records exactly the
    outputs that are there, no temporary is left, and a rerun takes only the
    rest."""
    folder = tmp_path / "in"
    folder.mkdir()
    rng = np.random.default_rng(12)
    for i in range(8):
        tintara.write_image(folder / ("s%d.tif" % i), rng.integers(0, 256, (4, 6, 3), dtype=np.uint8))
    out = tmp_path / "out"
    script = (
        "import sys\n"
        "from tintara import batch\n"
        "import batch_faults, functools\n"
        "args = batch.parser().parse_args(sys.argv[2:])\n"
        "sys.exit(batch.run(args, task=functools.partial(batch_faults.hold_after_the_first, gate=sys.argv[1])))\n")
    command = [sys.executable, "-c", script, str(tmp_path / "never"), "--profile", str(random_profiles[2]),
               "-o", str(out), "--workers", "2", str(folder)]
    batch_process = subprocess.Popen(command, stderr=subprocess.PIPE, text=True)
    manifest = out / batch.MANIFEST_NAME

    def held_back():
        return manifest.exists() and manifest.read_text() and any(".tintara-" in p.name for p in out.iterdir())

    while batch_process.poll() is None and not held_back():
        time.sleep(0.01)
    batch_process.send_signal(signum)
    err = batch_process.communicate()[1]
    assert batch_process.returncode == status, err

    entries = manifest_entries(manifest)
    outputs = sorted(str(p) for p in out.iterdir() if p.name != batch.MANIFEST_NAME)
    assert sorted(e["output"] for e in entries) == outputs and all(e["status"] == "done" for e in entries)
    assert not [p for p in out.iterdir() if ".tintara-" in p.name]
    assert "interrupted (%s): %d corrected, 0 failed, 0 already done, %d not corrected (a rerun takes them)\n" % (
        signal.Signals(signum).name, len(entries), 8 - len(entries)) in err

    assert run_batch(["--profile", random_profiles[2], "-o", out, "--workers", 1, "--quiet", folder]) == 0
    again = manifest_entries(manifest)[len(entries):]
    assert len(again) == 8 - len(entries) and not {e["output"] for e in again} & set(outputs)


def test_a_profile_replaced_during_the_batch_is_not_applied(tmp_path, scans, expected, program, random_profiles):
    """The profile's bytes, read once by the batch, travel with the tasks: a
    profile file replaced as the batch runs changes no output, and what the
    manifest records is what was applied."""
    root, good, _ = scans
    first, second = random_profiles[2].read_bytes(), random_profiles[3].read_bytes()
    # The outputs record the profile's name: the same as the expected files'.
    profile, replacement = tmp_path / random_profiles[2].name, tmp_path / "replacement.ini"
    profile.write_bytes(first)
    replacement.write_bytes(second)
    chosen = good[:8]
    out = tmp_path / "out"
    task = functools.partial(batch_faults.replace_profile_first, replacement=str(replacement),
                             marker=str(tmp_path / "replaced"))
    assert run_batch(["--profile", profile, "-o", out, "--workers", 2, *chosen], task=task) == batch.EXIT_OK
    assert profile.read_bytes() == second  # replaced while the batch ran

    # The second profile would have given other outputs.
    theirs = tmp_path / ("second" + chosen[0].suffix)
    subprocess.run([str(program), "correct", "-q", "--accept-profile-errors", "-p", str(profile), "-o", str(theirs),
                    str(chosen[0])], check=True)
    assert theirs.read_bytes() != expected[str(chosen[0].relative_to(root))]

    entries = manifest_entries(out / batch.MANIFEST_NAME)
    assert sorted(e["input"] for e in entries) == sorted(map(str, chosen))
    for entry in entries:
        relative = str(pathlib.Path(entry["input"]).relative_to(root))
        assert entry["status"] == "done"
        assert pathlib.Path(entry["output"]).read_bytes() == expected[relative], relative
        assert entry["profile_checksum"] == "sha256:" + hashlib.sha256(first).hexdigest()
        assert isinstance(entry["worker"], str) and "://" in entry["worker"]


def test_threads_per_worker(tmp_path, scans, expected, random_profiles, capsys):
    """--threads-per-worker N: each task corrects its file on N engine
    threads, to the same bytes."""
    root, good, _ = scans
    chosen = [good[-1]] + good[:3]  # the large scan has bands for every thread
    out = tmp_path / "out"
    status = run_batch(["--profile", random_profiles[2], "-o", out, "--workers", 2, "--threads-per-worker", 3,
                        *chosen], task=batch_faults.record_worker)
    assert status == batch.EXIT_OK
    entries = manifest_entries(out / batch.MANIFEST_NAME)
    assert len(entries) == len(chosen) and {e["corrector_threads"] for e in entries} == {3}
    for entry in entries:
        relative = str(pathlib.Path(entry["input"]).relative_to(root))
        assert pathlib.Path(entry["output"]).read_bytes() == expected[relative], relative

    capsys.readouterr()
    status = run_batch(["--profile", random_profiles[2], "-o", out, "--threads-per-worker", 0, *chosen])
    assert status == batch.EXIT_USAGE
    assert "--threads-per-worker must be 1 or more" in capsys.readouterr().err


def test_inputs_already_corrected_are_failed_unless_again(tmp_path, scans, random_profiles):
    """A scan that records a correction is not corrected again by a batch:
    its entry fails with the batch's own flag as the hint; --again passes
    the request on."""
    root, good, _ = scans
    corrected = tmp_path / "corrected.tif"
    tintara.correct_file(good[0], corrected, random_profiles[2], accept_errors=True)
    out = tmp_path / "out"
    status = run_batch(["--profile", random_profiles[2], "-o", out, "--workers", 1, corrected])
    assert status == batch.EXIT_FAILURE
    [entry] = manifest_entries(out / batch.MANIFEST_NAME)
    assert entry["status"] == "failed"
    assert entry["error"].endswith("give --again to correct it once more"), entry["error"]
    status = run_batch(["--profile", random_profiles[2], "-o", out, "--workers", 1, "--again", corrected])
    assert status == batch.EXIT_OK
    assert manifest_entries(out / batch.MANIFEST_NAME)[-1]["status"] == "done"


def test_a_second_batch_on_one_manifest_is_refused(tmp_path, scans, random_profiles, capsys):
    """While a batch holds the lock beside the manifest, or that of the
    output folder (the default manifest's), another on the same manifest or
    folder writes nothing and names the first, whether that lock is held
    exclusive or shared; the batch that holds it says who it is in the lock
    file and removes it as it ends."""
    import datetime
    import fcntl
    import socket

    from tintara.batch import lock as batchlock

    root, good, _ = scans
    out = tmp_path / "out"
    elsewhere = tmp_path / "logs" / "m.jsonl"
    elsewhere.parent.mkdir()
    holder = batchlock.holder_line(4242, "scanhost", datetime.datetime(2026, 12, 25, 14, 50, 3))
    assert holder == "pid 4242 on host scanhost since 2026-12-25 14:50:03"
    folder_lock = out / (batch.MANIFEST_NAME + ".lock")
    in_use = "%s is in use by another batch (%s); wait for it to end or give another %s"
    cases = [
        # the batch's manifest, the lock held, how (a shared lock keeps an
        # exclusive one out as well), what the batch says
        ([], out / batch.MANIFEST_NAME, folder_lock, fcntl.LOCK_EX, in_use % (out, holder, "-o")),
        ([], out / batch.MANIFEST_NAME, folder_lock, fcntl.LOCK_SH, in_use % (out, holder, "-o")),
        (["--manifest", elsewhere], elsewhere, pathlib.Path(str(elsewhere) + ".lock"), fcntl.LOCK_EX,
         in_use % (elsewhere, holder, "--manifest")),
        # Another batch on the folder, whatever its manifest.
        (["--manifest", elsewhere], elsewhere, folder_lock, fcntl.LOCK_SH, in_use % (out, holder, "-o")),
    ]
    out.mkdir()
    for extra, manifest, lock, how, message in cases:
        with open(lock, "w") as held:
            fcntl.flock(held, how | fcntl.LOCK_NB)
            held.write(holder + "\n")
            held.flush()
            capsys.readouterr()
            status = run_batch(["--profile", random_profiles[2], "-o", out, "--workers", 1, *extra, good[0]])
            assert status == batch.EXIT_FAILURE
            assert capsys.readouterr().err == "tintara-batch: %s\n" % message
            assert not manifest.exists() and not (out / good[0].name).exists()
            assert lock.read_text() == holder + "\n"  # the holder's file untouched
            assert sorted(p.name for p in out.iterdir()) == ([lock.name] if lock.parent == out else [])
        lock.unlink()
    for extra, manifest in [([], out / batch.MANIFEST_NAME), (["--manifest", elsewhere], elsewhere)]:
        lock = pathlib.Path(str(manifest) + ".lock")
        task = functools.partial(batch_faults.record_lock_holder, lock=str(lock))
        assert run_batch(["--profile", random_profiles[2], "-o", out, "--workers", 1, *extra, good[0]],
                         task=task) == batch.EXIT_OK
        entries = manifest_entries(manifest)
        assert len(entries) == 1 and entries[0]["status"] == "done"
        pid, host, since = re.fullmatch(r"pid (\d+) on host (.+) since (\S+ \S+)\n", entries[0]["lock_holder"]).groups()
        assert (int(pid), host) == (os.getpid(), socket.gethostname())
        datetime.datetime.strptime(since, "%Y-%m-%d %H:%M:%S")
        assert not lock.exists() and not folder_lock.exists()
        (out / good[0].name).unlink()


def test_the_batch_lock_is_exclusive(tmp_path):
    """Two batches' locks on one manifest: the second is refused while the
    first holds it (flock's locks are of the open file, so two in one
    process exclude each other as two processes do), and taken once it is
    let go."""
    from tintara.batch import lock as batchlock

    manifest = str(tmp_path / batch.MANIFEST_NAME)
    first = batchlock.BatchLock(manifest).take()
    with pytest.raises(batchlock.InUse) as refused:
        batchlock.BatchLock(manifest).take()
    assert refused.value.holder.startswith("pid %d on host " % os.getpid())
    first.release()
    batchlock.BatchLock(manifest).take().release()
    assert not os.path.exists(manifest + batchlock.LOCK_SUFFIX)


def test_a_rerun_trusts_the_outputs_size_and_time_unless_verify(tmp_path, scans, expected, random_profiles):
    """An output altered in place, its size and time kept, is taken as done
    by a plain rerun (so it was not read) and corrected again with --verify
    or when its entry records no time; an input touched since is corrected
    again without --verify."""
    root, good, _ = scans
    folder = tmp_path / "in"
    folder.mkdir()
    chosen = good[:3]
    for path in chosen:
        (folder / path.name).write_bytes(path.read_bytes())
    out = tmp_path / "out"
    manifest = out / batch.MANIFEST_NAME
    want = {p.name: expected[str(p.relative_to(root))] for p in chosen}

    def rerun(*flags):
        before = len(manifest_entries(manifest)) if manifest.exists() else 0
        assert run_batch(["--profile", random_profiles[2], "-o", out, "--workers", 1, "--quiet", *flags, folder]) \
            == batch.EXIT_OK
        return [pathlib.Path(e["output"]).name for e in manifest_entries(manifest)[before:]]

    def alter_output(name):
        target = out / name
        st = target.stat()
        target.write_bytes(bytes(b ^ 0xFF for b in target.read_bytes()))
        os.utime(target, ns=(st.st_atime_ns, st.st_mtime_ns))

    def drop_output_times(name):
        alter_output(name)
        entries = manifest_entries(manifest)
        for entry in entries:
            del entry["output_mtime_ns"]
        manifest.write_text("".join(json.dumps(e) + "\n" for e in entries))

    def touch_input(name):
        st = (folder / name).stat()
        os.utime(folder / name, ns=(st.st_atime_ns, st.st_mtime_ns + 1_000_000_000))

    assert sorted(rerun()) == sorted(p.name for p in chosen)
    for entry in manifest_entries(manifest):
        assert entry["output_mtime_ns"] == os.stat(entry["output"]).st_mtime_ns
    first, second = chosen[0].name, chosen[1].name
    cases = [
        ("plain rerun", alter_output, first, [], []),
        ("--verify", None, first, ["--verify"], [first]),
        ("entries without the output's time", drop_output_times, first, [], [first]),
        ("input touched", touch_input, second, [], [second]),
        ("nothing changed, --verify", None, first, ["--verify"], []),
    ]
    for label, change, name, flags, redone in cases:
        if change is not None:
            change(name)
        assert rerun(*flags) == redone, label
        if redone:
            assert (out / name).read_bytes() == want[name], label
    assert {p.name: (out / p.name).read_bytes() for p in chosen} == want


def test_what_a_worker_cannot_set_up_is_its_hosts_failure(tmp_path, scans, random_profiles, monkeypatch):
    """A corrector that cannot be made fails the host, not the file, however
    it fails (a profile that does not open there, any other error): the
    file goes to another worker. What is wrong with the file itself stays
    the file's failure."""
    from tintara.batch.hosts import HostFailure

    import tintara

    root, good, _ = scans
    out = tmp_path / "out"
    text = random_profiles[2].read_bytes()

    def job(input, profile_text=text):
        return {"input": str(input), "output": str(out / pathlib.Path(input).name), "profile": "film.ini",
                "profile_text": profile_text, "positive": False, "accept_errors": True, "threads": 1}

    def cannot(*args, **kwargs):
        raise MemoryError("no memory for the engines")

    with pytest.raises(HostFailure, match=r"^the profile does not open here: film\.ini: not a profile"):
        batch.correct_one(job(good[0], b"\x89PNG\r\n\x1a\n" + bytes(40)))
    with monkeypatch.context() as patched:
        patched.setattr(tintara.FileCorrector, "from_text", cannot)
        with pytest.raises(HostFailure, match=r"^cannot set up the correction here: no memory for the engines$"):
            batch.correct_one(job(good[1]))
    missing = batch.correct_one(job(root / "not-there.tif"))
    assert missing["status"] == "failed" and str(root / "not-there.tif") in missing["error"]
    assert not out.exists()


def test_the_rate_leaves_out_the_wait_for_workers(tmp_path, scans, random_profiles, monkeypatch, capsys):
    """The summary's time is that of the work: a cluster that took a long
    while to be there (here a clock moved on by 1000 s as it starts) does
    not make the batch look slow."""
    import time as real_time
    import types

    from tintara.batch import cluster, command

    root, good, _ = scans
    moved = [0.0]
    clock = types.SimpleNamespace(**{name: getattr(real_time, name) for name in dir(real_time)
                                     if not name.startswith("_")})
    clock.perf_counter = lambda: real_time.perf_counter() + moved[0]
    start_client = cluster._start_client

    def slow_start(*args):
        started = start_client(*args)
        moved[0] += 1000.0
        return started

    monkeypatch.setattr(command, "time", clock)
    monkeypatch.setattr(cluster, "time", clock)
    monkeypatch.setattr(cluster, "_start_client", slow_start)
    assert run_batch(["--profile", random_profiles[2], "-o", tmp_path / "out", "--workers", 1, *good[:2]]) \
        == batch.EXIT_OK
    seconds = float(re.search(r"megapixels in ([0-9.]+) s", capsys.readouterr().err).group(1))
    assert seconds < 1000.0


def test_a_taken_dashboard_port_is_not_worth_a_word(tmp_path, scans, random_profiles):
    """The local cluster's scheduler opens its HTTP server on a free port of
    the loopback address: with Dask's default port taken (by this test, or
    by whatever already holds it), the batch says nothing of it."""
    import socket

    root, good, _ = scans
    with socket.socket() as holder:
        try:
            holder.bind(("", 8787))
            holder.listen()
        except OSError:
            pass  # taken already: all the same to the batch
        result = subprocess.run([sys.executable, "-m", "tintara.batch", "--profile", str(random_profiles[2]),
                                 "--accept-profile-errors", "-o", str(tmp_path / "out"), "--workers", "1",
                                 str(good[0])], capture_output=True, text=True)
    assert result.returncode == batch.EXIT_OK, result.stderr
    assert "8787" not in result.stderr and "already in use" not in result.stderr, result.stderr


def test_dasks_notes_of_results_lost_on_the_way_are_kept_out():
    """A result lost with its worker is computed again, and the batch
    records it when it comes; one lost with the scheduler stops the batch in
    a line of its own. Dask's client's note of the first ("Couldn't gather 1
    keys, rescheduling {'tintara-...'}") and its event loop's traceback of a
    gather whose connection closed are not shown while the batch runs; their
    other messages are, and so is everything after."""
    import logging

    from distributed.comm.core import CommClosedError

    from tintara.batch import cluster

    def closed():
        try:
            raise CommClosedError("in <TCP (closed) ConnectionPool.gather>: Stream is closed")
        except CommClosedError:
            return sys.exc_info()

    seen = []
    handler = logging.Handler()
    handler.emit = lambda record: seen.append(record.getMessage())
    client, loop = logging.getLogger("distributed.client"), logging.getLogger("tornado.application")
    for log in (client, loop):
        log.addHandler(handler)
    try:
        with cluster._QuietDask():
            client.warning("Couldn't gather %s keys, rescheduling %s", 1, {"tintara-%s-3" % ("0" * 32): ()})
            client.warning("Client is closing")
            loop.error("Exception in callback %s", "as_completed._track_future", exc_info=closed())
            loop.error("Exception in callback %s", "something else", exc_info=(ValueError, ValueError("x"), None))
        client.warning("Couldn't gather %s keys, rescheduling %s", 1, {"other-key": ()})
        loop.error("Exception in callback %s", "after", exc_info=closed())
    finally:
        for log in (client, loop):
            log.removeHandler(handler)
    assert seen == ["Client is closing", "Exception in callback something else",
                    "Couldn't gather 1 keys, rescheduling {'other-key': ()}", "Exception in callback after"]
