"""tintara.fit and tintara.verify: the program's workflow from Python, so
the same profile bytes and figures as `tintara fit` and `tintara verify`,
the same checks, and the program's refusals as exceptions that name what
to do."""

import json
import pathlib
import subprocess

import pytest

import tintara

SAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples" / "samples"
SCAN = SAMPLES / "it8-scan.tif"
REFERENCE = SAMPLES / "it8-reference.txt"
# The sample's patch field, as its maker records it in the scan.
CORNERS = "107.63,105.13,683.62,109.15,681.11,468.2,105.13,464.18"
TURNED = "681.11,468.2,105.13,464.18,107.63,105.13,683.62,109.15"
# Small and fast: one term count, three folds.
QUICK = dict(terms=7, folds=3)


@pytest.fixture(scope="module")
def measurements(tmp_path_factory):
    """The sample scan's patches, as the chart fit reads them."""
    folder = tmp_path_factory.mktemp("measured")
    path = folder / "it8.ti3"
    tintara.fit(SCAN, None, chart="it8", reference=REFERENCE, corners=CORNERS, save_measurements=path, **QUICK)
    return path


def test_a_chart_fit_writes_the_programs_bytes(tmp_path, program):
    ours = tmp_path / "ours.ini"
    result = tintara.fit(SCAN, ours, chart="it8", reference=REFERENCE, corners=CORNERS, space="prophoto",
                         report=tmp_path / "r.json", **QUICK)
    theirs = tmp_path / "theirs.ini"
    run = subprocess.run([str(program), "fit", "-q", "--terms", "7", "--folds", "3", "--chart", "it8",
                          "--reference", str(REFERENCE), "--corners", CORNERS, "--space", "prophoto", "-o",
                          str(theirs), str(SCAN)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    # The profile's comments name the measurements, not the output: the same bytes.
    assert ours.read_bytes() == theirs.read_bytes()
    assert result.path == str(ours)
    assert result.profile == ours.read_text()
    assert result.problems == []
    assert result.terms == 7
    assert result.report["space"] == "prophoto"
    assert result.report["written_to_file"] is True
    assert result.chart["found"] is False
    assert result.chart["corners"] == CORNERS
    assert (tmp_path / "r.json").exists()


def test_without_an_output_the_text_alone(tmp_path, measurements):
    before = sorted(tmp_path.iterdir())
    result = tintara.fit(measurements, **QUICK)
    assert result.path is None
    first = result.profile.split("\n", 1)[0]
    assert first.startswith("; Fitted by tintara ")
    assert first.endswith(" to 288 patches of " + str(measurements))
    assert "[Matrix]" in result.profile
    assert sorted(tmp_path.iterdir()) == before
    # The same fit written is the same text.
    assert tintara.fit([measurements], tmp_path / "p.ini", **QUICK).profile == result.profile


def test_an_existing_profile_is_replaced_only_when_asked(tmp_path, measurements):
    profile = tmp_path / "p.ini"
    profile.write_text("; kept\n")
    with pytest.raises(tintara.FitError) as refused:
        tintara.fit(measurements, profile, **QUICK)
    assert refused.value.remedy == "replace"
    assert str(refused.value) == str(profile) + ": exists; nothing was fitted; give replace=True to replace it"
    assert profile.read_text() == "; kept\n"
    # force= is another wish: it replaces nothing.
    with pytest.raises(tintara.FitError, match="exists"):
        tintara.fit(measurements, profile, force=True, **QUICK)
    result = tintara.fit(measurements, profile, replace=True, **QUICK)
    assert profile.read_text() == result.profile


def test_a_fit_that_fails_the_checks_is_refused_unless_forced(tmp_path):
    profile = tmp_path / "turned.ini"
    args = dict(chart="it8", reference=REFERENCE, corners=TURNED, patches=tmp_path / "p.csv", **QUICK)
    with pytest.raises(tintara.FitError) as refused:
        tintara.fit(SCAN, profile, **args)
    error = refused.value
    assert error.remedy == "check_chart"
    assert str(error).startswith("no profile written: the cross-validated mean dE00 is ")
    assert str(error).endswith("; force=True writes the profile anyway")
    # The refusal in the library's words, for front ends with words of their own.
    assert error.reason == "no profile written: " + "; ".join(error.result.problems)
    assert str(error).startswith(error.reason + "; ")
    assert error.result.problems and error.result.path is None
    assert not profile.exists()
    assert (tmp_path / "p.csv").exists()  # the description of the refused fit
    forced = tintara.fit(SCAN, profile, force=True, replace=True, **args)
    assert forced.problems == error.result.problems
    assert "; WARNING: written with --force, though it is no profile of this target: " in profile.read_text()


@pytest.mark.parametrize("arguments, message", [
    (dict(chart="it8"), "chart= and reference= go together"),
    (dict(corners=CORNERS), "corners= and mirrored= go with chart="),
    (dict(terms="many"), "terms must be a term count or 'auto'"),
    (dict(space="cmyk"), "unknown space 'cmyk'"),
    (dict(depth="12"), "depth must be '8', '16' or 'both'"),
    (dict(folds=1), "folds must be 2 to 99"),
    (dict(threads=0), "threads must be 1 to 1024"),
])
def test_wrong_arguments(tmp_path, measurements, arguments, message):
    with pytest.raises(ValueError, match=message):
        tintara.fit(measurements, tmp_path / "p.ini", **arguments)
    assert not (tmp_path / "p.ini").exists()


def test_progress_is_reported_up_to_the_whole_and_an_observer_that_fails_stops_nothing(measurements):
    seen = []
    tintara.fit(measurements, progress=lambda done, total: seen.append((done, total)), **QUICK)
    assert seen and len({total for _, total in seen}) == 1
    assert [done for done, _ in seen] == sorted(done for done, _ in seen)
    assert seen[-1][0] == seen[-1][1] > 0

    def failing(done, total):
        raise RuntimeError("the observer broke")
    assert tintara.fit(measurements, progress=failing, **QUICK).profile == \
        tintara.fit(measurements, **QUICK).profile


def test_an_image_given_as_measurements_says_how_to_measure_it(tmp_path):
    with pytest.raises(tintara.FitError) as refused:
        tintara.fit(SCAN, tmp_path / "p.ini")
    assert refused.value.remedy == "chart"
    assert "chart=LAYOUT, reference=REF measures a scan" in str(refused.value)


def test_verify_gives_the_programs_figures(tmp_path, program, measurements):
    profile = tmp_path / "p.ini"
    tintara.fit(measurements, profile, space="prophoto", **QUICK)
    result = tintara.verify(profile, measurements, max_mean=5)
    run = subprocess.run([str(program), "verify", "--max-mean", "5", str(profile), str(measurements)],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert result.text == run.stdout
    assert result.space == "prophoto"  # the one the profile records
    assert result.within
    assert len(result.patches) == 288
    mean16 = sum(p["dE00_16bit"] for p in result.patches) / 288
    assert result.stats["16bit"]["mean"] == pytest.approx(mean16, abs=1e-9)
    assert result.judged_mean == result.stats["16bit"]["mean"]

    strict = tintara.verify(profile, [measurements], space="srgb", depth="8", max_mean=0.001)
    assert not strict.within
    assert strict.space == "srgb"
    assert strict.judged_mean == strict.stats["8bit"]["mean"]


def test_verify_of_a_corrected_scan_warns(tmp_path, program, measurements):
    """A scan corrected already is verified with the program's warning, in
    the text, the JSON and the result; the uncorrected one goes without."""
    profile = tmp_path / "p.ini"
    tintara.fit(measurements, profile, space="prophoto", **QUICK)
    corrected = tmp_path / "corrected.tif"
    tintara.correct_file(SCAN, corrected, profile)
    expected = ("the scan records a correction with p.ini already, and the profile corrects it a second time; "
                "verify on an uncorrected scan of the target")
    for scan, warning in ((SCAN, None), (corrected, expected)):
        result = tintara.verify(profile, scan, chart="it8", reference=REFERENCE, corners=CORNERS)
        assert result.scan_warning == warning
        assert result.text.endswith("warning: %s\n" % warning if warning else "\n")
        assert ("warning: " in result.text) == (warning is not None)
        run = subprocess.run([str(program), "verify", "--json", "--chart", "it8", "--reference", str(REFERENCE),
                              "--corners", CORNERS, str(profile), str(scan)], capture_output=True, text=True)
        assert run.returncode == 0, run.stderr
        assert json.loads(run.stdout).get("scan_warning") == warning
        assert run.stderr == ("tintara: warning: %s\n" % warning if warning else "")


def test_verify_refuses_what_is_no_profile(tmp_path, measurements):
    with pytest.raises(tintara.ProfileError, match="not a profile"):
        tintara.verify(REFERENCE, measurements)


def test_a_chart_not_found_is_drawn_to_read_the_corners_off(tmp_path):
    import numpy as np
    blank = tmp_path / "blank.png"
    tintara.write_image(blank, np.full((120, 180, 3), 128, np.uint8))
    picture = tmp_path / "where.png"
    with pytest.raises(tintara.FitError) as refused:
        tintara.fit(blank, tmp_path / "p.ini", chart="it8", reference=REFERENCE, diagnostic=picture)
    assert refused.value.remedy == "corners"
    assert str(refused.value).endswith("; give corners=")
    assert tintara.image_info(picture)["format"] == "PNG"
    assert not (tmp_path / "p.ini").exists()


@pytest.fixture(scope="module")
def exported_icc(tmp_path_factory, program):
    """example.ini exported by `tintara icc`: an RGB input profile."""
    path = tmp_path_factory.mktemp("icc") / "example.icc"
    subprocess.run([program, "icc", "-o", str(path), str(SAMPLES.parent / "example.ini")], check=True)
    return path


def test_an_icc_import_writes_the_programs_bytes_and_says_where_it_came_from(tmp_path, program, exported_icc):
    profile = tmp_path / "from-python.ini"
    result = tintara.fit(from_icc=exported_icc, output=profile, terms=11, threads=2)
    assert result.path == str(profile)
    icc = result.report["icc"]
    assert icc["path"] == str(exported_icc)
    assert icc["table"] == "A2B0" and len(icc["profile_id"]) == 32
    follow = icc["follow"]
    assert follow["random_colours"] == 20000 and follow["greys"] == 256
    assert 0 < follow["cube"]["16bit"]["mean"] <= 0.25
    assert "; Sampled from " + str(exported_icc) + " (\"" + icc["description"] + "\")" in profile.read_text()
    by_program = tmp_path / "from-program.ini"
    subprocess.run([program, "fit", "-q", "--from-icc", str(exported_icc), "--terms", "11", "--threads", "2",
                    "-o", str(by_program)], check=True, capture_output=True)
    # The comments name the ICC, not the output: the same bytes.
    assert profile.read_bytes() == by_program.read_bytes()


@pytest.mark.parametrize("arguments, message", [
    (dict(), "give measurements, or from_icc= in their place"),
    (dict(measurements=REFERENCE, from_icc=REFERENCE), "give measurements, or from_icc= in their place"),
    (dict(from_icc=REFERENCE, chart="it8", reference=REFERENCE), "do not go with from_icc="),
])
def test_wrong_icc_arguments(tmp_path, arguments, message):
    with pytest.raises(ValueError, match=message):
        tintara.fit(output=tmp_path / "p.ini", **arguments)


def test_an_icc_that_is_no_rgb_input_profile_is_refused(tmp_path):
    display = tmp_path / "display.icc"
    display.write_bytes(_display_profile())
    with pytest.raises(tintara.FitError) as refused:
        tintara.fit(from_icc=display, output=tmp_path / "p.ini")
    assert refused.value.remedy == "input_icc"
    assert str(refused.value) == (
        str(display) + ": a display profile of RGB data; only an RGB input profile says what a scanner's RGB "
        "means; give the scanner's RGB input profile (from_icc=), or fit the measurements of a target scanned "
        "with it")
    assert not (tmp_path / "p.ini").exists()


def _display_profile():
    """The sRGB profile the library embeds in images: a display profile."""
    return (pathlib.Path(__file__).resolve().parents[2] / "fuzz" / "corpus" / "icc_file" / "srgb.icc").read_bytes()
