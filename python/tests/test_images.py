"""Image files through the project's image I/O, and whole files corrected
byte for byte as `tintara correct` corrects them."""

import errno
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

import numpy as np
import pytest

import tintara


def run_program(program, *args):
    result = subprocess.run([str(program), *map(str, args)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    return result


def write_scan(path, dtype, channels, rng, shape=(23, 31)):
    top = 256 if dtype == np.uint8 else 65536
    pixels = rng.integers(0, top, shape + (channels,), dtype=dtype)
    tintara.write_image(path, pixels)
    return pixels


FILES = {
    "tiff 8-bit": ("scan.tif", np.uint8, 3, {}),
    "tiff 16-bit with alpha": ("scan.tif", np.uint16, 4, {}),
    "tiff 8-bit with two extra channels": ("scan.tif", np.uint8, 5, {}),
    "png 16-bit with alpha": ("scan.png", np.uint16, 4, {}),
    "pnm 8-bit": ("scan.ppm", np.uint8, 3, {}),
    "tiff to png": ("scan.tif", np.uint16, 3, {"format": "png"}),
    "tiff deflate": ("scan.tif", np.uint8, 3, {"compression": "deflate"}),
    "tiff zstd": ("scan.tif", np.uint16, 3, {"compression": "zstd"}),
    "tiff to jpeg": ("scan.tif", np.uint8, 3, {"format": "jpeg"}),
    "jpeg": ("scan.jpg", np.uint8, 3, {}),
}


@pytest.mark.parametrize("name, dtype, channels, options", FILES.values(), ids=list(FILES))
def test_correct_file_gives_the_programs_bytes(tmp_path, program, random_profiles, name, dtype, channels,
                                               options):
    rng = np.random.default_rng(4)
    source = tmp_path / name
    write_scan(source, dtype, channels, rng)
    profile = random_profiles[5]
    # An output is named for what it holds: a name of another format is refused.
    out_name = "out." + {"png": "png", "jpeg": "jpg"}.get(options.get("format"), name.split(".")[1])
    ours, theirs = tmp_path / ("ours-" + out_name), tmp_path / ("theirs-" + out_name)
    tintara.correct_file(source, ours, profile, threads=2, accept_errors=True, **options)
    extra = []
    if "format" in options:
        extra += ["--format", options["format"]]
    if "compression" in options:
        extra += ["--compression", options["compression"]]
    run_program(program, "correct", "-q", "--accept-profile-errors", "-p", profile, "-o", theirs, *extra, source)
    assert ours.read_bytes() == theirs.read_bytes()
    assert not list(tmp_path.glob(".*tintara-*"))


@pytest.mark.parametrize("space", ["prophoto", "adobe-rgb"])
def test_correct_file_embeds_the_recorded_space_as_the_program_does(tmp_path, program, example_profile, space):
    profile = tmp_path / "fitted.ini"
    profile.write_bytes(open(example_profile, "rb").read() + f"\n[Tintara]\nSpace={space}\n".encode())
    source = tmp_path / "scan.png"
    write_scan(source, np.uint8, 3, np.random.default_rng(5))
    ours, theirs = tmp_path / "ours.png", tmp_path / "theirs.png"
    tintara.correct_file(source, ours, profile)
    run_program(program, "correct", "-q", "-p", profile, "-o", theirs, source)
    assert ours.read_bytes() == theirs.read_bytes()
    assert b"iCCP" in ours.read_bytes()


def test_read_correct_write_keeps_metadata_and_extra_channels(tmp_path, program, random_profiles):
    """A scan with alpha corrected through arrays and written like= the
    input: the same file as the program makes of it, but for the record of
    the correction, which only a correction writes."""
    rng = np.random.default_rng(5)
    source = tmp_path / "scan.tif"
    first = tmp_path / "plain.tif"
    write_scan(first, np.uint16, 4, rng)
    # A file as the program writes it (its Software tag, the alpha channel).
    run_program(program, "correct", "-q", "--accept-profile-errors", "-p", random_profiles[0], "-o", source, first)
    image = tintara.read_image(source)
    assert image.pixels.shape == (23, 31, 4) and image.pixels.dtype == np.uint16
    assert image.info["extras"] == ["unassociated-alpha"]

    engine = tintara.Engine(random_profiles[1], accept_errors=True)
    colour = np.ascontiguousarray(image.pixels[..., :3])
    engine.correct(colour)
    corrected = image.pixels.copy()
    corrected[..., :3] = colour
    ours = tmp_path / "ours.tif"
    tintara.write_image(ours, corrected, like=image)
    theirs = tmp_path / "theirs.tif"
    run_program(program, "correct", "-q", "--accept-profile-errors", "--again", "-p", random_profiles[1], "-o",
                theirs, source)
    assert ours.read_bytes() != theirs.read_bytes()
    assert np.array_equal(tintara.read_image(theirs).pixels, corrected)
    assert tintara.read_image(theirs).info == tintara.read_image(ours).info
    again = tintara.read_image(ours)
    assert np.array_equal(again.pixels[..., 3], image.pixels[..., 3])
    assert again.info["extras"] == image.info["extras"]


def test_write_image_takes_the_programs_formats_and_compressions(tmp_path, program):
    """Every format and compression the program names is taken, by any of
    its words; what comes back is what was asked for."""
    pixels = np.random.default_rng(8).integers(0, 256, (6, 10, 3), dtype=np.uint8)
    formats = tintara.formats()
    # The program's own list of format names, from its refusal of another.
    refused = subprocess.run([program, "correct", "-p", "x.ini", "--format", "nosuch", "in.png"],
                             capture_output=True, text=True).stderr
    named = re.search(r"unknown format 'nosuch' \(([^)]*)\)", refused).group(1)
    assert set(formats) == set(re.split(r", | or ", named)) and ".jpg" in formats["jpeg"]
    assert {"input", "none", "lzw", "deflate", "zstd"} <= set(tintara.compressions())
    cases = [
        ({"format": "jpeg"}, "JPEG", None),
        ({"format": "jpg"}, "JPEG", None),
        ({"format": "tif", "compression": "zstd"}, "TIFF", 50000),  # COMPRESSION_ZSTD
        ({"format": "tiff", "compression": "zip"}, "TIFF", 8),  # COMPRESSION_ADOBE_DEFLATE
        ({"format": "ppm"}, "PNM", None),
    ]
    for options, format_name, compression in cases:
        path = tmp_path / "out.bin"
        tintara.write_image(path, pixels, **options)
        info = tintara.image_info(path)
        assert info["format"] == format_name, options
        if compression is not None:
            assert info["tiff_compression"] == compression, options
        if format_name != "JPEG":
            assert np.array_equal(tintara.read_image(path).pixels, pixels), options
    for extension in (e for extensions in formats.values() for e in extensions):
        tintara.write_image(tmp_path / ("by-name" + extension.upper()), pixels)
    with pytest.raises(ValueError, match='"tiff", "png", "pnm" or "jpeg", not "gif"'):
        tintara.write_image(tmp_path / "a.tif", pixels, format="gif")
    with pytest.raises(ValueError, match='"deflate" or "zstd", not "jpeg"'):
        tintara.write_image(tmp_path / "a.tif", pixels, compression="jpeg")


def test_image_info_reads_only_the_header(tmp_path):
    rng = np.random.default_rng(6)
    write_scan(tmp_path / "a.png", np.uint8, 3, rng, shape=(7, 9))
    info = tintara.image_info(tmp_path / "a.png")
    assert (info["format"], info["width"], info["height"], info["bits"], info["channels"]) == ("PNG", 9, 7, 8, 3)


def test_failures_name_the_file_and_leave_no_output(tmp_path, random_profiles, example_profile):
    broken = tmp_path / "broken.tif"
    broken.write_bytes(b"II*\x00" + b"\xff" * 40)
    grey = tmp_path / "grey.pgm"
    grey.write_bytes(b"P5\n2 2\n255\n\x00\x01\x02\x03")
    for source in (broken, grey, tmp_path / "missing.tif"):
        out = tmp_path / ("out-" + source.name)
        with pytest.raises(tintara.ImageError, match=re.escape(str(source))):
            tintara.correct_file(source, out, example_profile)
        assert not out.exists()
        with pytest.raises(tintara.ImageError, match=re.escape(str(source))):
            tintara.read_image(source)
    with pytest.raises(tintara.ProfileError, match="does not open"):
        tintara.correct_file(broken, tmp_path / "x.tif", tmp_path / "no-profile.ini")
    # An output that already exists stays as it was when the input fails.
    kept = tmp_path / "kept.tif"
    kept.write_bytes(b"earlier")
    # An ImageError is an OSError: a caller's "except OSError" catches it.
    with pytest.raises(OSError) as raised:
        tintara.correct_file(broken, kept, example_profile)
    assert type(raised.value) is tintara.ImageError
    assert kept.read_bytes() == b"earlier"
    assert not list(tmp_path.glob(".*tintara-*"))


@pytest.mark.parametrize("read", [
    lambda source, tmp_path, profile: tintara.read_image(source),
    lambda source, tmp_path, profile: tintara.image_info(source),
    lambda source, tmp_path, profile: tintara.correct_file(source, tmp_path / "out.tif", profile),
    lambda source, tmp_path, profile: tintara.FileCorrector(profile, threads=1).correct(source, tmp_path / "o.tif"),
], ids=["read_image", "image_info", "correct_file", "FileCorrector"])
def test_a_missing_input_is_also_a_missing_file(tmp_path, example_profile, read):
    """What a Python program catches for a file that is not there catches a
    missing scan too, as it does a missing profile; a scan that is there
    but no image is an ImageError alone."""
    missing = tmp_path / "scna.tif"
    with pytest.raises(FileNotFoundError) as raised:
        read(missing, tmp_path, example_profile)
    error = raised.value
    assert isinstance(error, tintara.ImageNotFoundError) and isinstance(error, tintara.ImageError)
    assert error.errno == errno.ENOENT and error.filename == str(missing)
    assert str(error) == str(missing) + ": cannot open for reading: No such file or directory"
    broken = tmp_path / "broken.tif"
    broken.write_bytes(b"II*\x00" + b"\xff" * 40)
    with pytest.raises(tintara.ImageError) as damaged:
        read(broken, tmp_path, example_profile)
    assert type(damaged.value) is tintara.ImageError and damaged.value.errno is None
    assert not list(tmp_path.glob("o*.tif"))


def test_write_image_refusals(tmp_path):
    good = np.zeros((2, 2, 3), np.uint8)
    cases = [
        (tmp_path / "a.tif", np.zeros((2, 2, 3), np.float32), {}, TypeError),
        (tmp_path / "a.tif", np.zeros((2, 2), np.uint8), {}, ValueError),
        (tmp_path / "a.tif", np.zeros((2, 2, 2), np.uint8), {}, ValueError),
        (tmp_path / "a.tif", np.zeros((0, 2, 3), np.uint8), {}, ValueError),
        (tmp_path / "a.ppm", np.zeros((2, 2, 4), np.uint8), {}, ValueError),
        (tmp_path / "noextension", good, {}, ValueError),
        (tmp_path / "a.tif", good, {"format": "gif"}, ValueError),
        (tmp_path / "a.tif", good, {"compression": "jpeg"}, ValueError),
        (tmp_path / "missing-dir" / "a.tif", good, {}, tintara.ImageError),
        (tmp_path / "a.tif", good, {"like": {"format": "TIFF"}}, TypeError),
        (tmp_path / "a.tif", good, {"format": 3}, TypeError),
        (tmp_path / "a.tif", good, {"icc": 3}, TypeError),
    ]
    for path, array, options, error in cases:
        with pytest.raises(error):
            tintara.write_image(path, array, **options)
        assert not path.exists()


def test_file_corrector_argument_types(tmp_path, example_profile):
    cases = [
        ({"threads": "4"}, TypeError),
        ({"threads": 2.5}, TypeError),
        ({"threads": 0}, ValueError),
        ({"format": 3}, TypeError),
        ({"format": "gif"}, ValueError),
        ({"compression": None}, TypeError),
    ]
    for options, error in cases:
        with pytest.raises(error):
            tintara.FileCorrector(example_profile, **options)
    with pytest.raises(TypeError):
        tintara.Engine(3)
    assert tintara.FileCorrector(example_profile, threads=2).threads == 2


@pytest.mark.skipif(not hasattr(os, "sched_setaffinity"), reason="no affinity masks on this system")
def test_default_threads_follow_the_affinity_mask(example_profile):
    """With no threads= asked for, a process restricted to fewer processors
    (taskset, a container's cpuset) starts that many engines, fewer where a
    cgroup CPU quota allows fewer: the library's one thread policy."""
    available = sorted(os.sched_getaffinity(0))
    unrestricted = tintara.default_threads()
    assert 1 <= unrestricted <= len(available)
    script = (
        "import os, sys, tintara\n"
        "os.sched_setaffinity(0, set(int(c) for c in sys.argv[2:]))\n"
        "print(tintara.default_threads(), tintara.FileCorrector(sys.argv[1]).threads)\n"
    )
    for keep in (1, 2, 3):
        if keep > len(available):
            continue
        cpus = [str(c) for c in available[:keep]]
        run = subprocess.run([sys.executable, "-c", script, str(example_profile), *cpus],
                             capture_output=True, text=True, check=True)
        default, engines = (int(n) for n in run.stdout.split())
        assert default == engines, run.stdout
        # This process's own default is its mask or, below it, its quota:
        # the child's is the smaller of its mask and that.
        assert default == min(keep, unrestricted), (keep, unrestricted)


def test_names_that_are_not_utf8_and_names_with_a_null(tmp_path, program, random_profiles):
    """Names as the file system holds them: bytes that are not UTF-8 (an old
    archive's Latin-1 names) open, and messages name them as os.fsdecode
    does; a null character, which would cut the name short, is refused."""
    rng = np.random.default_rng(9)
    folder = os.fsencode(tmp_path)
    source = folder + b"/scan-\xe9t\xe9.tif"
    try:
        write_scan(source, np.uint8, 3, rng)
    except tintara.ImageError:
        pytest.skip("this file system takes only UTF-8 names")
    assert tintara.image_info(source)["width"] == 31
    out = os.fsdecode(folder + b"/out-\xe9t\xe9.tif")
    tintara.correct_file(os.fsdecode(source), out, random_profiles[0], accept_errors=True)
    theirs = tmp_path / "theirs.tif"
    subprocess.run([program, "correct", "-q", "--accept-profile-errors", "-p", random_profiles[0], "-o", theirs, source], check=True)
    with open(out, "rb") as corrected:
        assert corrected.read() == theirs.read_bytes()
    missing = os.fsdecode(folder + b"/missing-\xff.tif")
    with pytest.raises(tintara.ImageError) as raised:
        tintara.read_image(missing)
    assert missing in str(raised.value)
    profile = os.fsdecode(folder + b"/profile-\xff.ini")
    with pytest.raises(tintara.ProfileError) as refused:
        tintara.Engine(profile)
    assert refused.value.path == profile and profile in str(refused.value)
    assert tintara.profile_info(profile)["profile"] == profile

    named = str(tmp_path / "scan.tif")
    write_scan(named, np.uint8, 3, rng)
    for call in (lambda: tintara.read_image(named + "\0.png"),
                 lambda: tintara.write_image(named + "\0.png", np.zeros((2, 2, 3), np.uint8)),
                 lambda: tintara.correct_file(named, named + "\0x.tif", random_profiles[0], accept_errors=True),
                 lambda: tintara.Engine(str(random_profiles[0]) + "\0x")):
        with pytest.raises(ValueError, match="null character"):
            call()
    assert sorted(p.name for p in tmp_path.iterdir() if p.name.startswith("scan.tif")) == ["scan.tif"]


def test_texts_that_are_not_utf8_are_still_shown(tmp_path):
    """A PNG tEXt chunk is Latin-1: its text shows as os.fsdecode shows
    undecodable bytes, and like= carries the text's own bytes over."""
    plain = tmp_path / "plain.png"
    tintara.write_image(plain, np.zeros((2, 3, 3), np.uint8))
    data = plain.read_bytes()
    body = b"tEXt" + b"Author\0M\xfcller"
    chunk = struct.pack(">I", len(body) - 4) + body + struct.pack(">I", zlib.crc32(body))
    latin = tmp_path / "latin.png"
    latin.write_bytes(data[:33] + chunk + data[33:])  # after the signature and IHDR
    image = tintara.read_image(latin)
    assert image.info["texts"]["Author"] == "M\udcfcller"
    copy = tmp_path / "copy.png"
    tintara.write_image(copy, image.pixels, like=image)
    assert b"M\xfcller" in copy.read_bytes()


def unwritable_folder():
    """A folder in which no file can be made, not even by root (the tests run
    as root in CI, for whom permission bits are no bar): /proc."""
    try:
        fd, name = tempfile.mkstemp(dir="/proc")
    except OSError:
        return "/proc"
    os.close(fd)
    os.remove(name)
    pytest.skip("a file could be made in /proc: no folder here refuses every file")


@pytest.mark.parametrize("space", [None, "prophoto"])
def test_a_file_corrector_from_text_applies_those_bytes(tmp_path, monkeypatch, random_profiles, space):
    """FileCorrector.from_text: the same files as the corrector on a file of
    those bytes, whatever becomes of that file afterwards; nothing is written
    to check them (a host whose temporary folder takes no file, read-only
    or full, corrects as any other)."""
    monkeypatch.setenv("TMPDIR", unwritable_folder())
    text = random_profiles[5].read_bytes() + (b"\n[Tintara]\nSpace=%s\n" % space.encode() if space else b"")
    profile = tmp_path / "profile.ini"
    profile.write_bytes(text)
    source = tmp_path / "scan.tif"
    write_scan(source, np.uint16, 3, np.random.default_rng(6))
    by_path, by_text = tmp_path / "by-path.tif", tmp_path / "by-text.tif"
    tintara.FileCorrector(profile, threads=2, accept_errors=True).correct(source, by_path)
    corrector = tintara.FileCorrector.from_text(text, name=profile, threads=2, accept_errors=True)
    profile.write_bytes(random_profiles[6].read_bytes())
    corrector.correct(source, by_text)
    assert by_text.read_bytes() == by_path.read_bytes()
    assert corrector.profile == str(profile) and corrector.threads == 2


def test_a_file_corrector_from_text_is_checked_as_a_file_is(tmp_path, monkeypatch, example_profile):
    """The shared profile check and the engine's refusal, naming the name
    given, with a temporary folder that takes no file."""
    monkeypatch.setenv("TMPDIR", unwritable_folder())
    good = open(example_profile, "rb").read()
    assert b"T5=1.08" in good
    typo = good.replace(b"T5=1.08", b"T5=0,0306", 1)
    typo_line = 1 + typo.split(b"\n").index(b"T5=0,0306")
    png = b"\x89PNG\r\n\x1a\n" + bytes(40)
    fifteen = b"[Matrix]\n" + b"".join(b"T%d=0.5\n" % i for i in range(15))
    cases = [
        # text, accept_errors, the message's start, engine_line
        (png, True, "scan.ini: not a profile: it looks like a PNG image", None),
        (typo, False, "scan.ini:%d:1: T5='0,0306' reads as 0 and ends the [Matrix] list" % typo_line, None),
        (fifteen, True, "scan.ini: profile refused: 15 [Matrix] entries give 5 terms", "Unsupported Matrix Count 15"),
    ]
    for text, accept, message, line in cases:
        with pytest.raises(tintara.ProfileError) as raised:
            tintara.FileCorrector.from_text(text, name="scan.ini", threads=1, accept_errors=accept)
        assert str(raised.value).startswith(message), str(raised.value)
        assert raised.value.path == "scan.ini" and raised.value.engine_line == line
    with pytest.warns(UserWarning, match=r"scan\.ini:%d:1: T5='0,0306'" % typo_line):
        tintara.FileCorrector.from_text(typo, name="scan.ini", threads=1, accept_errors=True)


def test_a_write_the_file_system_has_no_room_for_is_said_as_such(tmp_path, example_profile):
    """In every format, a write that the file system refuses for lack of
    room (here its limit on a file's size, RLIMIT_FSIZE, in a child process)
    raises an ImageError naming the output, not its temporary, with errno
    ENOSPC; the earlier output is left as it was and no temporary stays."""
    import errno
    import sys

    source = tmp_path / "scan.ppm"
    write_scan(source, np.uint8, 3, np.random.default_rng(9), shape=(300, 300))
    child = (
        "import errno, resource, signal, sys, tintara\n"
        "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
        "corrector = tintara.FileCorrector(sys.argv[1], threads=1)\n"
        "resource.setrlimit(resource.RLIMIT_FSIZE, (32768, 32768))\n"
        "try:\n"
        "    corrector.correct(sys.argv[2], sys.argv[3])\n"
        "except tintara.ImageError as e:\n"
        "    print(e.errno == errno.ENOSPC, str(e), sep='\\n')\n")
    for extension in (".tif", ".png", ".jpg", ".ppm"):
        output = tmp_path / ("out" + extension)
        output.write_bytes(b"the earlier output")
        done = subprocess.run([sys.executable, "-c", child, str(example_profile), str(source), str(output)],
                              capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        assert done.stdout.splitlines() == ["True", "%s: write failed: %s" % (output, os.strerror(errno.EFBIG))]
        assert output.read_bytes() == b"the earlier output"
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(["scan.ppm", "out.tif", "out.png", "out.jpg",
                                                                 "out.ppm"])
