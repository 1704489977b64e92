"""Every format the image library registers, through the Python module and
the batch: a format added to the registry is tested here without a line
more, since the cases are tintara.formats() itself."""

import os
import subprocess

import numpy as np
import pytest

import tintara
from tintara import batch

FORMATS = sorted(tintara.formats())
CAPABILITIES = tintara.format_capabilities()


def test_every_format_has_its_capabilities():
    assert set(CAPABILITIES) == set(tintara.formats())
    for name, capabilities in CAPABILITIES.items():
        assert capabilities["depths"] and set(capabilities["depths"]) <= {8, 16}, name
        assert capabilities["output_extension"] in tintara.formats()[name], name


@pytest.mark.parametrize("name", FORMATS)
def test_correct_file_into_every_format(tmp_path, program, example_profile, name):
    capabilities = CAPABILITIES[name]
    bits = max(capabilities["depths"])
    dtype = np.uint8 if bits == 8 else np.uint16
    pixels = np.random.default_rng(21).integers(0, 1 << bits, (13, 19, 3), dtype=dtype)
    source = tmp_path / "scan.ppm"
    tintara.write_image(source, pixels)

    extension = capabilities["output_extension"]
    ours, theirs = tmp_path / ("ours" + extension), tmp_path / ("theirs" + extension)
    tintara.correct_file(source, ours, example_profile, threads=2, format=name)
    result = subprocess.run([str(program), "correct", "-q", "-p", str(example_profile), "--format", name,
                             "-o", str(theirs), str(source)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert ours.read_bytes() == theirs.read_bytes()

    back = tintara.read_image(ours)
    assert back.info["format"] == capabilities["title"]
    assert back.pixels.dtype == dtype
    corrected = pixels.copy()
    tintara.Engine(example_profile).correct(corrected)
    if capabilities["lossless"]:
        assert np.array_equal(back.pixels, corrected)
    else:
        # A lossy codec: as the engine's pixels written with the same options.
        tintara.write_image(tmp_path / "pass.bin", corrected, format=name)
        assert np.array_equal(back.pixels, tintara.read_image(tmp_path / "pass.bin").pixels)


@pytest.mark.parametrize("name", FORMATS)
def test_write_image_by_name_and_by_every_extension(tmp_path, name):
    capabilities = CAPABILITIES[name]
    pixels = np.random.default_rng(5).integers(0, 256, (6, 10, 3), dtype=np.uint8)
    written = [tmp_path / "by-name.bin"]
    tintara.write_image(written[0], pixels, format=name)
    for extension in tintara.formats()[name]:
        written.append(tmp_path / ("by-extension" + extension.upper()))
        tintara.write_image(written[-1], pixels)
        tintara.write_image(tmp_path / "by-word.bin", pixels, format=extension[1:])
        assert tintara.image_info(tmp_path / "by-word.bin")["format"] == capabilities["title"], extension
    for path in written:
        assert tintara.image_info(path)["format"] == capabilities["title"], path
        if capabilities["lossless"]:
            assert np.array_equal(tintara.read_image(path).pixels, pixels), path
    assert written[0].read_bytes() == written[1].read_bytes()


def test_a_walk_takes_a_file_of_every_extension(tmp_path):
    pixels = np.zeros((4, 4, 3), dtype=np.uint8)
    expected = []
    for name in FORMATS:
        for extension in tintara.formats()[name]:
            for case in (extension, extension.upper()):
                path = tmp_path / "scans" / ("%s-%s%s" % (name, case[1:], case))
                path.parent.mkdir(exist_ok=True)
                tintara.write_image(path, pixels)
                expected.append(str(path))
    notes = tmp_path / "scans" / "notes.txt"
    notes.write_text("not an image\n")
    passed = []
    found, errors = batch.expand_inputs([str(tmp_path / "scans")], passed)
    assert errors == []
    assert sorted(path for path, _, _ in found) == sorted(expected)
    assert [path for path, _ in passed] == [str(notes)]


def test_the_module_names_its_keywords(tmp_path, example_profile):
    source = tmp_path / "scan.ppm"
    tintara.write_image(source, np.zeros((4, 4, 3), dtype=np.uint8))
    with pytest.raises(tintara.ImageError, match="is the input itself; give in_place=True to replace it$"):
        tintara.correct_file(source, source, example_profile)
    with pytest.raises(tintara.ImageError,
                       match='^standard output: TIFF cannot be written to a stream; give format="png" or "pnm"$'):
        tintara.correct_file(source, "-", example_profile, format="tiff")


def test_a_second_correction_is_refused_unless_again(tmp_path, example_profile):
    """The output records the correction it went through; correcting it
    once more needs again=True, and then records both."""
    source = tmp_path / "scan.tif"
    tintara.write_image(source, np.arange(4 * 4 * 3, dtype=np.uint8).reshape(4, 4, 3))
    once, twice = tmp_path / "once.tif", tmp_path / "twice.tif"
    tintara.correct_file(source, once, example_profile)
    with pytest.raises(tintara.ImageError,
                       match=r"once\.tif: already corrected \(by tintara [^ ]+ with example\.ini, sha256:[0-9a-f]{64}\); "
                             r"give again=True to correct it once more$"):
        tintara.correct_file(once, twice, example_profile)
    assert not twice.exists()
    tintara.correct_file(once, twice, example_profile, again=True)
    assert tintara.read_image(twice).pixels.shape == (4, 4, 3)
    with pytest.raises(tintara.ImageError, match="give again=True"):
        tintara.FileCorrector(example_profile).correct(twice, tmp_path / "thrice.tif")


def test_in_place_through_a_link_corrects_the_file_it_names(tmp_path, example_profile):
    """The module corrects in place as the program does: through a link, the
    file it names, the link kept; a link to nothing refused with why."""
    (tmp_path / "scans").mkdir()
    (tmp_path / "links").mkdir()
    scan = tmp_path / "scans" / "scan.tif"
    pixels = np.arange(6 * 4 * 3, dtype=np.uint8).reshape(6, 4, 3)
    tintara.write_image(scan, pixels)
    scan.chmod(0o640)
    expected = tmp_path / "expected.tif"
    tintara.correct_file(scan, expected, example_profile)
    link = tmp_path / "links" / "scan.tif"
    link.symlink_to("../scans/scan.tif")
    tintara.correct_file(link, link, example_profile, in_place=True)
    assert link.is_symlink() and os.readlink(link) == "../scans/scan.tif"
    assert np.array_equal(tintara.read_image(scan).pixels, tintara.read_image(expected).pixels)
    assert scan.stat().st_mode & 0o7777 == 0o640
    assert sorted(p.name for p in tmp_path.rglob("*")) == ["expected.tif", "links", "scan.tif", "scan.tif", "scans"]

    dangling = tmp_path / "links" / "gone.tif"
    dangling.symlink_to("../scans/gone.tif")
    with pytest.raises(tintara.ImageError, match=r"gone\.tif: a link to .*/links/\.\./scans/gone\.tif, which does not exist$"):
        tintara.correct_file(dangling, dangling, example_profile, in_place=True)
    assert dangling.is_symlink() and not (tmp_path / "scans" / "gone.tif").exists()
