"""What the tests of the tintara package share: the C library and the
tintara program of the same build (to compare against), and random
profiles written by the independent check's generator."""

import contextlib
import ctypes
import os
import pathlib
import random
import sys

import numpy as np
import pytest

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parent.parent
sys.path.insert(0, str(SOURCE / "tests" / "independent"))

import profiles as profile_texts  # noqa: E402
from reference_model import SUPPORTED_T  # noqa: E402

BUILD = pathlib.Path(os.environ.get("TINTARA_BUILD_DIR", SOURCE / "build" / "release"))


def _built(variable, relative):
    path = pathlib.Path(os.environ.get(variable, BUILD / relative))
    if not path.exists():
        pytest.fail("%s not found: build the project first (cmake --preset release && "
                    "cmake --build --preset release) or set %s" % (path, variable))
    return path


class CLibrary:
    """libtintara.so as a host loads it: the reflective engine through the
    exported functions, its trace kept off the test's output."""

    def __init__(self, path, fresh_profile):
        self.dll = ctypes.CDLL(str(path))
        self.fresh_profile = fresh_profile
        self.dll.SetTintaraFileName.argtypes = [ctypes.c_char_p]
        self.dll.SetTintaraFileName.restype = None
        for name, kind in (("TintaraFun", ctypes.c_uint8), ("TintaraFun30_36", ctypes.c_uint16)):
            fn = getattr(self.dll, name)
            fn.argtypes = [ctypes.POINTER(kind), ctypes.c_uint32, ctypes.c_uint32, ctypes.c_int32]
            fn.restype = ctypes.c_int32

    @contextlib.contextmanager
    def _quiet(self):
        sys.stderr.flush()
        saved = os.dup(2)
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 2)
        try:
            yield
        finally:
            os.dup2(saved, 2)
            os.close(saved)
            os.close(devnull)

    def corrected(self, profile, pixels, bgr=False):
        """A corrected copy of pixels (any shape ending in 3, uint8 or uint16)."""
        out = np.ascontiguousarray(pixels).copy()
        flat = out.reshape(-1, 3)
        with self._quiet():
            # The library's engine lives on from profile to profile, and a
            # channel without control points keeps the previous tone curve;
            # identity curves first give what a fresh engine has.
            self.dll.SetTintaraFileName(str(self.fresh_profile).encode())
            self.dll.SetTintaraFileName(str(profile).encode())
            if out.dtype == np.uint8:
                ptr = flat.ctypes.data_as(ctypes.POINTER(ctypes.c_uint8))
                result = self.dll.TintaraFun(ptr, 1, flat.shape[0], int(bgr))
            else:
                ptr = flat.ctypes.data_as(ctypes.POINTER(ctypes.c_uint16))
                result = self.dll.TintaraFun30_36(ptr, 1, flat.shape[0], int(bgr))
        assert result == 1, "the library refused %s" % profile
        return out


@pytest.fixture(scope="session")
def clib(tmp_path_factory):
    prof = profile_texts.Profile("identity-curves")
    prof.matrix = profile_texts.NEUTRAL_MATRIX
    prof.coef = profile_texts.IDENTITY_COEF
    prof.count = "1 1 1"
    prof.lists = ["128 128"] * 3
    fresh = write_profile(tmp_path_factory.mktemp("fresh"), prof)
    return CLibrary(_built("TINTARA_LIBRARY", "src/exports/libtintara.so"), fresh)


@pytest.fixture(scope="session")
def program():
    return _built("TINTARA_PROGRAM", "tools/tintara/tintara")


def write_profile(directory, prof):
    path = pathlib.Path(directory) / ("%s.ini" % prof.name)
    path.write_text(prof.ini_text(), newline="\n")
    return path


@pytest.fixture(scope="session")
def random_profiles(tmp_path_factory):
    """A dozen random profiles over every supported term count and style."""
    directory = tmp_path_factory.mktemp("profiles")
    rng = random.Random(14)
    paths = []
    for i, t in enumerate(SUPPORTED_T):
        style = profile_texts.STYLES[i % len(profile_texts.STYLES)]
        prof = profile_texts.random_profile(rng, "random-T%d-%s" % (t, style), t, style, odd_curves=i % 2 == 1)
        paths.append(write_profile(directory, prof))
    return paths


@pytest.fixture(scope="session")
def example_profile(tmp_path_factory):
    """The example profile: a 3 x 3 matrix with offsets, identity input
    polynomials and a red tone curve through (128, 140)."""
    prof = profile_texts.Profile("example")
    prof.matrix = profile_texts.EXAMPLE_MATRIX
    prof.coef = profile_texts.IDENTITY_COEF
    prof.count = "1 0 0"
    prof.lists = ["128 140", None, None]
    return write_profile(tmp_path_factory.mktemp("example"), prof)
