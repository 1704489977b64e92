"""The program's --json documents against what the same run prints as text
and against the Python module: the same figures, the same names."""

import json
import pathlib
import re
import subprocess

import numpy as np
import pytest

import tintara

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


def run(program, *args, status=0):
    done = subprocess.run([str(program), *map(str, args)], capture_output=True, text=True)
    assert done.returncode == status, done.stderr
    return done.stdout


def same(from_json, from_python):
    """Equal as the profile stores them: floats as float32, tuples as lists."""
    if isinstance(from_python, float):
        return np.float32(from_json) == np.float32(from_python)
    if isinstance(from_python, (list, tuple)):
        return len(from_json) == len(from_python) and all(map(same, from_json, from_python))
    if isinstance(from_python, dict):
        return from_json.keys() == from_python.keys() and all(same(from_json[k], v) for k, v in from_python.items())
    return from_json == from_python


def test_info_json_is_profile_info(program, random_profiles, tmp_path):
    missing = tmp_path / "none.ini"
    profiles = [*random_profiles, missing]
    document = json.loads(run(program, "info", "--json", "--accept-profile-errors", *profiles, status=1))
    assert [entry["profile"] for entry in document["profiles"]] == [str(p) for p in profiles]
    for entry, profile in zip(document["profiles"], profiles):
        expected = tintara.profile_info(profile)
        check = entry.pop("check")
        assert check is None or check.startswith("errors accepted: ")
        assert same(entry, expected), profile


def figures(text, label):
    """The numbers after label on its line of a text report."""
    line = next(line for line in text.splitlines() if line.lstrip().startswith(label))
    return [float(x) for x in re.findall(r"-?\d+\.\d+", line[line.index(label) + len(label):])]


def test_compare_json_gives_the_texts_figures(program):
    a, b = EXAMPLES / "example.ini", EXAMPLES / "positive.ini"
    text = run(program, "compare", "--worst", "3", a, b)
    document = json.loads(run(program, "compare", "--json", "--worst", "3", a, b))
    assert document["a"] == {"profile": str(a), "space": "srgb"}
    stats = document["dE00"]
    assert [round(stats[k], 4) for k in ("mean", "p95", "max")] == figures(text, "dE00")
    assert stats["count"] == int(re.search(r"colours\s+(\d+)", text).group(1))
    worst = document["most_different"]
    assert len(worst) == 3 and worst[0]["dE00"] == stats["max"]
    assert sorted(worst[0]) == ["a", "b", "dE00", "input", "lab_a", "lab_b"]


def test_icc_check_json_gives_the_texts_figures(program, tmp_path):
    profile, icc = EXAMPLES / "example.ini", tmp_path / "example.icc"
    run(program, "icc", "-o", icc, profile)
    text = run(program, "icc", "--check", icc, "--grid-step", "15", profile)
    document = json.loads(run(program, "icc", "--check", icc, "--grid-step", "15", "--json", profile))
    assert (document["icc"], document["grid_step"], document["space"]) == (str(icc), 15, "srgb")
    for key, label in [("random16", "random 16-bit, against the 16-bit pass"),
                       ("grid8", "8-bit grid (step 15), against the 8-bit pass")]:
        stats = document["dE00"][key]
        assert [round(stats[k], 4) for k in ("mean", "p95", "max")] == figures(text, label)
    # --json belongs to the check: the export writes a file, not figures.
    refused = subprocess.run([str(program), "icc", "--json", profile], capture_output=True, text=True)
    assert refused.returncode == 2 and "--json is for the figures of --check" in refused.stderr


def test_verify_json_gives_the_texts_figures(program):
    args = ["--chart", "it8", "--reference", EXAMPLES / "samples" / "it8-reference.txt",
            "--corners", "107.63,105.13,683.62,109.15,681.11,468.2,105.13,464.18", EXAMPLES / "example.ini",
            EXAMPLES / "samples" / "it8-scan.tif"]
    text = run(program, "verify", *args)
    document = json.loads(run(program, "verify", "--json", *args))
    assert document["patches"] == len(document["patch_results"]) == 288
    for depth, label in [("8bit", "8-bit pass"), ("16bit", "16-bit pass")]:
        stats = document["dE00"][depth]
        shown = figures(text, label)
        # The text prints each to three places, from the same double.
        assert [stats[k] for k in ("mean", "median", "p95")] == pytest.approx(shown[:3], abs=0.0005 + 1e-9)
    worst = [w["name"] for w in document["worst"]]
    assert " ".join(worst) in re.sub(r" \d+\.\d+/\d+\.\d+", "", text)
