"""tintara.Engine against the C library: the same bytes for random
profiles and images, whatever the layout of the array; refusals; threads."""

import errno
import threading

import numpy as np
import pytest

import tintara


def random_image(rng, dtype, shape):
    top = 256 if dtype == np.uint8 else 65536
    return rng.integers(0, top, shape, dtype=dtype)


@pytest.mark.parametrize("dtype", [np.uint8, np.uint16])
@pytest.mark.parametrize("bgr", [False, True])
def test_same_bytes_as_the_library_on_random_profiles(clib, random_profiles, dtype, bgr):
    rng = np.random.default_rng(1)
    for profile in random_profiles:
        image = random_image(rng, dtype, (37, 53, 3))
        expected = clib.corrected(profile, image, bgr)
        engine = tintara.Engine(profile, accept_errors=True)
        engine.correct(image, bgr=bgr)
        assert np.array_equal(image, expected), profile.name


def test_the_example_profile_gives_the_known_pixels(example_profile):
    pixels = np.array([[100, 150, 200], [0, 0, 0], [128, 128, 128], [255, 255, 255]], np.uint8)
    tintara.Engine(example_profile).correct(pixels)
    assert pixels.tolist() == [[110, 151, 205], [2, 1, 1], [141, 129, 129], [255, 255, 255]]


# Views whose rows are contiguous but lie anywhere, of an image of 3 or 4
# samples a pixel: every one must come out as its own packed copy would,
# and memory outside the view stays as it was.
VIEWS = {
    "packed (H, W, 3)": (3, lambda a: a),
    "packed (N, 3)": (3, lambda a: a.reshape(-1, 3)),
    "rows of a wider image": (3, lambda a: a[2:30, 5:40]),
    "rows flipped": (3, lambda a: a[::-1]),
    "every other row": (3, lambda a: a[::2]),
    "colour of RGBA pixels, one a row": (4, lambda a: a[5, :, :3]),
    "one row": (3, lambda a: a[7:8]),
    "one pixel": (4, lambda a: a[3:4, 9:10, :3]),
    "empty": (3, lambda a: a[0:0]),
}


@pytest.mark.parametrize("channels, view", VIEWS.values(), ids=list(VIEWS))
@pytest.mark.parametrize("dtype", [np.uint8, np.uint16])
def test_any_row_stride(clib, random_profiles, channels, view, dtype):
    rng = np.random.default_rng(2)
    profile = random_profiles[3]
    engine = tintara.Engine(profile, accept_errors=True)
    base = random_image(rng, dtype, (40, 50, channels))
    original = base.copy()
    target = view(base)
    assert target.base is not None or target is base  # a view, not a copy
    expected = clib.corrected(profile, view(original)) if target.size else target.copy()
    engine.correct(target)
    assert np.array_equal(target, expected)
    mask = np.ones(base.shape, bool)
    view(mask)[...] = False
    assert np.array_equal(base[mask], original[mask])


def test_wrong_arrays_are_refused(example_profile):
    engine = tintara.Engine(example_profile)
    rgba = np.zeros((4, 5, 4), np.uint8)
    overlapping = np.lib.stride_tricks.as_strided(np.zeros(30, np.uint8), (4, 5, 3), (3, 3, 1))
    read_only = np.zeros((4, 5, 3), np.uint8)
    read_only.flags.writeable = False
    cases = [
        (np.zeros((4, 3), np.int16), TypeError, "uint8 or uint16"),
        (np.zeros((4, 3), np.float32), TypeError, "uint8 or uint16"),
        (np.zeros((4, 3), np.uint32), TypeError, "uint8 or uint16"),
        (np.zeros((4, 3), np.bool_), TypeError, "uint8 or uint16"),
        (np.zeros((4, 3), ">u2" if np.little_endian else "<u2"), TypeError, "byte order"),
        ([[1, 2, 3]], TypeError, "NumPy array"),
        (b"\x00\x01\x02", TypeError, "NumPy array"),
        (None, TypeError, "NumPy array"),
        (rgba, ValueError, "shaped"),
        (np.zeros((4, 4), np.uint8), ValueError, "shaped"),
        (np.zeros(12, np.uint8), ValueError, "shaped"),
        (np.zeros((2, 4, 5, 3), np.uint8), ValueError, "shaped"),
        (np.zeros((4, 5, 3), np.uint8)[:, :, ::-1], ValueError, "side by side"),
        (np.zeros((4, 10, 3), np.uint16)[:, ::2], ValueError, "side by side"),
        (rgba[:, :, :3], ValueError, "side by side"),
        (np.zeros((3, 4, 5), np.uint8).transpose(1, 2, 0)[:, :3, :], ValueError, "side by side"),
        (overlapping, ValueError, "overlap"),
        (read_only, ValueError, "read-only"),
    ]
    for array, error, words in cases:
        with pytest.raises(error, match=words):
            engine.correct(array)
    assert not rgba.any() and not read_only.any()


def test_sample_order_argument(example_profile):
    engine = tintara.Engine(example_profile)
    rgb = np.array([[100, 150, 200]], np.uint8)
    bgr = rgb[:, ::-1].copy()
    engine.correct(rgb)
    engine.correct(bgr, bgr=True)
    assert np.array_equal(rgb, bgr[:, ::-1])


def unsupported_count_profile(tmp_path):
    # 15 entries: T = 5, a term count without a term list.
    path = tmp_path / "fifteen.ini"
    path.write_text("[Matrix]\n" + "".join("T%d=0.5\n" % i for i in range(15)))
    return path


@pytest.mark.parametrize("case", ["missing", "unsupported"])
def test_refused_profiles_raise_with_the_engines_reason(tmp_path, case):
    profile, reason, line = {
        "missing": (tmp_path / "none.ini", "does not open", "OpenFile Failed!"),
        "unsupported": (unsupported_count_profile(tmp_path), "15 [Matrix] entries", "Unsupported Matrix Count 15"),
    }[case]
    with pytest.raises(tintara.ProfileError) as raised:
        tintara.Engine(profile)
    error = raised.value
    assert isinstance(error, ValueError)
    assert error.engine_line == line
    assert reason in error.reason
    assert str(profile) in str(error) and line in str(error)
    info = tintara.profile_info(profile)
    assert info["refused"] and info["status"].startswith("refused: ")


@pytest.mark.parametrize("make", [
    lambda path, profile: tintara.Engine(profile),
    lambda path, profile: tintara.FileCorrector(profile, threads=1),
    lambda path, profile: tintara.correct_file(path / "in.png", path / "out.png", profile),
], ids=["Engine", "FileCorrector", "correct_file"])
def test_a_missing_profile_is_also_a_missing_file(tmp_path, make):
    """What a Python program catches for a file that is not there catches a
    missing profile too, with the attributes of both errors."""
    profile = tmp_path / "none.ini"
    with pytest.raises(FileNotFoundError) as raised:
        make(tmp_path, profile)
    error = raised.value
    assert isinstance(error, tintara.ProfileNotFoundError)
    assert isinstance(error, tintara.ProfileError) and isinstance(error, OSError)
    assert error.errno == errno.ENOENT and error.filename == str(profile)
    assert error.reason == "the file does not open"
    assert str(error).startswith(str(profile) + ": profile refused: the file does not open")


def test_a_profile_that_is_there_is_no_missing_file(tmp_path):
    """A folder, or a profile the engine refuses, is a ProfileError alone."""
    with pytest.raises(tintara.ProfileError, match="is a folder, not a profile") as folder:
        tintara.Engine(tmp_path)
    with pytest.raises(tintara.ProfileError, match="15 \\[Matrix\\] entries") as refused:
        tintara.Engine(unsupported_count_profile(tmp_path))
    for raised in (folder, refused):
        assert not isinstance(raised.value, OSError)
    assert folder.value.engine_line is None


def test_info_is_what_tintara_info_shows(example_profile):
    engine = tintara.Engine(example_profile, positive=True)
    info = engine.info()
    assert engine.positive and info["positive"] is True
    assert info["status"] == "accepted" and not info["refused"]
    assert info["entries"] == 12 and info["terms"] == 4 == engine.terms
    assert info["term_names"][-1] == "1"
    assert info["matrix"]["red"] == pytest.approx([1.05, -0.03, -0.02, 0.01], rel=1e-6)
    assert info["coefficients"]["green"] == [0.0, 1.0, 0.0, 0.0, 0.0, 0.0]
    assert info["curves"]["red"]["points"] == [(0, 0), (128, 140), (255, 255)]
    assert info["curves"]["green"]["used"] == 0


def test_engines_in_threads_match_one_thread(clib, random_profiles):
    """Several engines, each with its own profile, correcting in threads at
    once (the interpreter lock is released), and one engine shared by
    threads at once (its passes write nothing of it): the bytes of one
    thread alone."""
    rng = np.random.default_rng(3)
    chosen = random_profiles[:6]
    images = [random_image(rng, np.uint16 if i % 2 else np.uint8, (120, 160, 3)) for i in range(len(chosen))]
    expected = [clib.corrected(p, image) for p, image in zip(chosen, images)]
    engines = [tintara.Engine(p, accept_errors=True) for p in chosen]
    shared = tintara.Engine(chosen[0], accept_errors=True)
    outputs = [[image.copy() for _ in range(4)] for image in images]
    shared_outputs = [images[0].copy() for _ in range(6)]
    errors = []

    def work(engine, arrays):
        try:
            for array in arrays:
                engine.correct(array)
        except Exception as e:  # reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(e, out)) for e, out in zip(engines, outputs)]
    threads += [threading.Thread(target=work, args=(shared, [a])) for a in shared_outputs]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors
    for out, want in zip(outputs, expected):
        assert all(np.array_equal(o, want) for o in out)
    assert all(np.array_equal(o, expected[0]) for o in shared_outputs)


def test_16_bit_samples_at_an_odd_address(clib, random_profiles):
    """A uint16 array need not be aligned (a view into a byte buffer at an
    odd offset): the samples are still the library's."""
    rng = np.random.default_rng(8)
    packed = random_image(rng, np.uint16, (11, 13, 3))
    buffer = bytearray(packed.nbytes + 1)
    unaligned = np.ndarray(packed.shape, np.uint16, buffer=buffer, offset=1)
    unaligned[...] = packed
    assert not unaligned.flags.aligned
    tintara.Engine(random_profiles[4], accept_errors=True).correct(unaligned)
    assert np.array_equal(unaligned, clib.corrected(random_profiles[4], packed))


def typo_profile(tmp_path, example_profile, old, new):
    path = tmp_path / "typo.ini"
    text = open(example_profile, encoding="ascii").read()
    assert old in text
    path.write_text(text.replace(old, new, 1))
    return path


def test_a_file_that_is_no_profile_is_refused_even_with_errors_accepted(tmp_path, example_profile):
    scan = tmp_path / "scan.png"
    tintara.write_image(scan, np.zeros((2, 2, 3), np.uint8))
    for accept in (False, True):
        with pytest.raises(tintara.ProfileError) as raised:
            tintara.Engine(scan, accept_errors=accept)
        assert str(raised.value) == "%s: not a profile: it looks like a PNG image" % scan
        assert raised.value.reason == "not a profile: it looks like a PNG image"
        assert raised.value.engine_line is None


def test_a_profile_with_errors_is_refused_unless_errors_are_accepted(tmp_path, example_profile):
    profile = typo_profile(tmp_path, example_profile, "T5=1.08", "T5=0,0306")
    with pytest.raises(tintara.ProfileError) as raised:
        tintara.Engine(profile)
    message = str(raised.value)
    line = 1 + open(profile, encoding="ascii").read().split("\n").index("T5=0,0306")
    assert message.startswith("%s:%d:1: T5='0,0306' reads as 0 and ends the [Matrix] list" % (profile, line))
    assert "accept_errors=True" in message
    with pytest.warns(UserWarning, match="T5='0,0306'"):
        engine = tintara.Engine(profile, accept_errors=True)
    # Applied as the library applies it: N = 5, only red, so every pixel red.
    pixels = np.array([[100, 150, 200], [128, 128, 128]], np.uint8)
    engine.correct(pixels)
    assert pixels[:, 1:].tolist() == [[0, 0], [0, 0]] and pixels[:, 0].min() > 0
    with pytest.raises(tintara.ProfileError, match="accept_errors=True"):
        tintara.correct_file(tmp_path / "in.tif", tmp_path / "out.tif", profile)
    assert not (tmp_path / "out.tif").exists()


def test_nothing_is_written_to_standard_error(tmp_path, example_profile, capfd):
    """The trace lines belong to the seven exports: activating, refusing and
    correcting through the module writes none of them (nor anything else)
    to the process's standard error."""
    image = np.arange(4 * 5 * 3, dtype=np.uint8).reshape(4, 5, 3)
    engine = tintara.Engine(example_profile)
    engine.correct(image)
    engine.correct(image.astype(np.uint16) * 257)
    with pytest.raises(tintara.ProfileError):
        tintara.Engine(tmp_path / "missing.ini")
    with pytest.raises(tintara.ProfileError):
        tintara.Engine(unsupported_count_profile(tmp_path), accept_errors=True)
    tintara.write_image(tmp_path / "in.png", image)
    tintara.FileCorrector(example_profile, threads=2).correct(tmp_path / "in.png", tmp_path / "out.png")
    tintara.profile_info(example_profile)
    assert capfd.readouterr().err == ""


@pytest.mark.parametrize("call, wrong, meant", [
    (lambda p, kw: tintara.Engine(p, **kw), "accept_error", "accept_errors"),
    (lambda p, kw: tintara.FileCorrector(p, **kw), "thread", "threads"),
    (lambda p, kw: tintara.FileCorrector.from_text(p.read_bytes(), **kw), "nmae", "name"),
    (lambda p, kw: tintara.correct_file("in.tif", "out.tif", p, **kw), "inplace", "in_place"),
    (lambda p, kw: tintara.read_image(p, **kw), "pth", "path"),
], ids=["Engine", "FileCorrector", "from_text", "correct_file", "read_image"])
def test_a_misspelt_keyword_is_named_with_the_one_meant(example_profile, call, wrong, meant):
    with pytest.raises(TypeError) as raised:
        call(example_profile, {wrong: 2})
    assert str(raised.value) == "unexpected keyword '" + wrong + "' (did you mean " + meant + "?)"


def test_a_keyword_near_none_lists_those_taken(example_profile):
    with pytest.raises(TypeError) as raised:
        tintara.Engine(example_profile, colour="red")
    assert str(raised.value) == "unexpected keyword 'colour' (it takes profile, positive, accept_errors)"
    # The declared keywords still work, and a wrong type is still pybind11's to say.
    assert tintara.Engine(profile=example_profile, positive=True, accept_errors=False).positive
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        tintara.Engine(example_profile, positive="yes")


def test_repr_names_the_profile_and_its_model(example_profile):
    engine = tintara.Engine(example_profile, positive=True)
    assert repr(engine) == "tintara.Engine(%r, model='linear with constant', terms=4, positive=True)" % str(
        example_profile)
    corrector = tintara.FileCorrector(example_profile, threads=2)
    assert corrector.terms == 4
    assert repr(corrector) == "tintara.FileCorrector(%r, model='linear with constant', terms=4, threads=2)" % str(
        example_profile)
