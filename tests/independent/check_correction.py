"""Checks the built library against the reference model, sample for sample:
random profiles of every supported term count on both engines, random and
boundary pixels, 8 and 16 bits, both sample orders.

    python3 check_correction.py --library path/to/libtintara.so [--trace-log FILE]

Exit status 0 when every sample agrees; otherwise each disagreement is
printed with its profile, pixel, expected and actual values.
"""

import argparse
import array
import contextlib
import ctypes
import os
import random
import sys
import tempfile

# The modules beside this script; no bytecode left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from profiles import (  # noqa: E402
    EXAMPLE_MATRIX,
    IDENTITY_COEF,
    NEUTRAL_MATRIX,
    STYLES,
    Profile,
    random_profile,
)
from reference_model import SUPPORTED_T, Engine  # noqa: E402

SEED = 0x7157A
MAX_REPORTS = 8  # disagreements printed in full per call

# bBGR values and the order they mean: only the low 16 bits count.
RGB_ORDERS = [0, 0x10000, 0x7FFF0000]
BGR_ORDERS = [1, 0xFFFF, 0x10001, -1]

EDGES8 = [0, 1, 127, 128, 254, 255]
EDGES16 = [0, 1, 255, 256, 257, 258, 259, 32767, 32768, 65279, 65280, 65534, 65535]


class Library:
    """The shared library as a host sees it, with its trace sent to a file."""

    def __init__(self, path, trace_log):
        self.dll = ctypes.CDLL(path)
        buf8 = ctypes.POINTER(ctypes.c_uint8)
        buf16 = ctypes.POINTER(ctypes.c_uint16)
        u32 = ctypes.c_uint32
        for name in ("SetTintaraFileName", "SetPosTintaraFileName"):
            fn = getattr(self.dll, name)
            fn.argtypes = [ctypes.c_char_p]
            fn.restype = None
        for name, buf in (("TintaraFun", buf8), ("PosTintaraFun", buf8), ("TintaraFun30_36", buf16),
                          ("PosTintaraFun30_36", buf16)):
            fn = getattr(self.dll, name)
            fn.argtypes = [buf, u32, u32, ctypes.c_int32]
            fn.restype = ctypes.c_int32
        self.trace = open(trace_log, "ab")

    @contextlib.contextmanager
    def quiet(self):
        sys.stdout.flush()
        sys.stderr.flush()
        saved = os.dup(2)
        os.dup2(self.trace.fileno(), 2)
        try:
            yield
        finally:
            self.trace.flush()
            os.dup2(saved, 2)
            os.close(saved)

    def activate(self, engine, path):
        fn = self.dll.SetTintaraFileName if engine == "reflective" else self.dll.SetPosTintaraFileName
        with self.quiet():
            fn(path.encode())

    def correct(self, engine, width, samples, lines, pixels, order):
        """Runs one pass over samples (a list of ints) and returns (result, samples after)."""
        prefix = "" if engine == "reflective" else "Pos"
        if width == 8:
            buf = bytearray(samples)
            ptr = (ctypes.c_uint8 * len(buf)).from_buffer(buf)
            fn = getattr(self.dll, prefix + "TintaraFun")
        else:
            buf = array.array("H", samples)
            ptr = (ctypes.c_uint16 * len(buf)).from_buffer(buf)
            fn = getattr(self.dll, prefix + "TintaraFun30_36")
        with self.quiet():
            result = fn(ptr, lines, pixels, order)
        del ptr
        return result, list(buf)


def pixels8(rng):
    sweep = [(i, 255 - i, (7 * i + 3) % 256) for i in range(256)]
    edges = [(r, g, b) for r in EDGES8 for g in EDGES8 for b in EDGES8]
    rand = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(500)]
    return sweep + edges + rand


def pixels16(rng):
    def sample():
        return rng.choice(EDGES16) if rng.random() < 0.2 else rng.randrange(65536)

    edges = [(x, x, x) for x in EDGES16]
    edges += [(x, sample(), sample()) for x in EDGES16] + [(sample(), x, sample()) for x in EDGES16]
    edges += [(sample(), sample(), x) for x in EDGES16]
    # Every byte value in both bytes of every channel, so that each input
    # table entry is reached through the 16-bit split too.
    sweep = [((i ^ 0x5A) * 256 + i, (255 - i) * 256 + (i * 7) % 256, (i * 13 % 256) * 256 + i)
             for i in range(256)]
    rand = [(sample(), sample(), sample()) for _ in range(700)]
    return edges + sweep + rand


class Checker:
    def __init__(self, lib, workdir, rng):
        self.lib = lib
        self.workdir = workdir
        self.rng = rng
        self.models = {"reflective": Engine(), "positive": Engine()}
        self.current = {}
        self.profiles = 0
        self.samples = 0
        self.failures = 0

    def activate(self, engine, prof):
        path = os.path.join(self.workdir, "%s.ini" % prof.name)
        with open(path, "w", newline="\n") as fh:
            fh.write(prof.ini_text())
        self.lib.activate(engine, path)
        self.models[engine].activate(prof.loaded())
        self.current[engine] = prof
        self.profiles += 1

    def run(self, engine, width, pixels, bgr):
        rng = self.rng
        order = rng.choice(BGR_ORDERS if bgr else RGB_ORDERS)
        npix = rng.choice([1, 5, 37, 64])
        pad = (-len(pixels)) % npix
        top = 256 if width == 8 else 65536
        pixels = pixels + [(rng.randrange(top), rng.randrange(top), rng.randrange(top)) for _ in range(pad)]
        model = self.models[engine]
        correct = model.correct8 if width == 8 else model.correct16
        stored, expected = [], []
        for p in pixels:
            out = correct(p)
            if bgr:
                stored += p[::-1]
                expected += out[::-1]
            else:
                stored += p
                expected += out
        result, actual = self.lib.correct(engine, width, stored, len(pixels) // npix, npix, order)
        self.samples += len(stored)
        what = "%s %d-bit bBGR=%#x (%s)" % (engine, width, order & 0xFFFFFFFF, "B,G,R" if bgr else "R,G,B")
        if result != 1:
            self.fail(engine, "%s: pass returned %d" % (what, result))
            return
        bad = [i for i in range(0, len(stored), 3) if actual[i : i + 3] != expected[i : i + 3]]
        if not bad:
            return
        self.fail(engine, "%s: %d of %d pixels differ" % (what, len(bad), len(pixels)))
        for i in bad[:MAX_REPORTS]:
            rgb = pixels[i // 3]
            sums = (model.sums8 if width == 8 else model.sums16)(rgb)
            print("  pixel %d, samples in buffer order %s: expected %s, library %s" % (
                i // 3, stored[i : i + 3], expected[i : i + 3], actual[i : i + 3]))
            print("    as R,G,B %s; channel sums %s" % (rgb, ", ".join(s.hex() for s in sums)))

    def fail(self, engine, message):
        self.failures += 1
        prof = self.current[engine]
        print("MISMATCH on profile %s (%s engine): %s" % (prof.name, engine, message))
        print("  ---- profile ----\n  " + prof.ini_text().rstrip("\n").replace("\n", "\n  "))

    def check_both(self):
        for engine in ("reflective", "positive"):
            for bgr in (False, True):
                self.run(engine, 8, pixels8(self.rng), bgr)
                self.run(engine, 16, pixels16(self.rng), bgr)


def exact_text(x):
    """A text that converts to exactly the double x."""
    return repr(float(x))


def special_profiles():
    """Hand-made profiles for the paths random ones reach rarely."""
    out = []
    # Neutral state with identity tone curves: the 8-bit pass must round v to
    # single before truncating, or levels come back one lower.
    p = Profile("neutral")
    p.matrix = NEUTRAL_MATRIX
    p.coef = IDENTITY_COEF
    p.count = "1 1 1"
    p.lists = ["128 128"] * 3
    out.append(("positive", p))
    # At full scale every term is 1.0 and the sum is that of the weights:
    # 1 + 2^-53 three times stays 1.0 added in ascending order (entry 255 of
    # the tone curve, 254 here) but exceeds 1 added the other way round (255
    # without the table); the green row is the mirror case.
    tiny = exact_text(2.0**-53)
    p = Profile("sum-order")
    p.matrix = ["1", tiny, tiny, tiny, tiny, tiny, tiny, "1", "0.25", "0.25", "0.5", "1e-50"]
    p.coef = IDENTITY_COEF
    p.count = "1 1 0"
    p.lists = ["10 250", "10 250", None]
    out.append(("reflective", p))
    # Input polynomials whose scaled values fall just below whole numbers:
    # rounding to single before truncating decides those entries.
    p = Profile("input-rounding")
    p.matrix = ["0.9", "0.05", "0.05", "0.01", "0.02", "0.95", "0.03", "0.01", "0.01", "0.02", "0.97",
                "0.005"]
    p.coef = [["0", "0.99999994", "0", "0", "0", "0"], ["-1e-9", "1", "0", "0", "0", "0"],
              ["0", "0", "1", "0", "0", "0"]]
    out.append(("positive", p))
    # Weights beyond single range are stored as infinities: sums of plus or
    # minus infinity, and NaN where an infinite weight meets a zero term.
    p = Profile("infinite-weights")
    p.matrix = ["1", "0.2", "1e-50", "1e39",  # red: + infinity
                "-1e39", "1", "1e-50", "0.1",  # green: NaN where r is 0, else - infinity
                "0.1", "0.1", "0.9", "-0.05"]
    p.coef = [["0", "1", "0", "0", "0", "0"]] * 3
    p.count = "2 3 1"
    p.lists = ["40 60 200 180", "20 30 128 128 230 240", "128 100"]
    out.append(("reflective", p))
    # Input coefficients beyond single range: NaN and infinities in the
    # input polynomial, clamped to 0 and 255.
    p = Profile("infinite-coefficients")
    p.matrix = ["0.9", "0.05", "0.05", "0.01", "0.02", "0.95", "0.03", "1e-50", "0.01", "0.02", "0.97",
                "-0.01"]
    p.coef = [["0", "1e39", "0", "0", "0", "-1e39"], ["-1e40", "0", "0", "0", "0", "0"],
              ["0.001", "0.5", "0.25", "0.125", "0.0625", "1e-50"]]
    out.append(("positive", p))
    # Control points far outside 0..255 and the largest counts.
    p = Profile("wide-levels")
    p.matrix = EXAMPLE_MATRIX
    p.count = "3 2 12"
    p.lists = ["-2147483648 3 2147483647 250 128 140", "-300 -20 700 600",
               " ".join("%d %d" % (x, min(255, x + 9)) for x in range(20, 260, 20))]
    out.append(("reflective", p))
    # Point sets that share an x leave those tables as they were.
    p = Profile("shared-x")
    p.matrix = ["0.98", "1e-50", "0.01", "1e-50", "0.97", "0.02", "0.01", "0.01", "0.99"]
    p.count = "2 1 3"
    p.lists = ["90 100 90 120", "0 40", "30 30 255 250 100 90"]
    out.append(("reflective", p))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--library", required=True, help="path of the built libtintara.so")
    ap.add_argument("--trace-log", default=os.devnull, help="where the library's trace lines go")
    ap.add_argument("--seed", type=int, default=SEED)
    args = ap.parse_args()

    if args.trace_log != os.devnull:
        open(args.trace_log, "wb").close()
        print("library trace: %s" % args.trace_log)
    lib = Library(os.path.abspath(args.library), args.trace_log)
    rng = random.Random(args.seed)
    with tempfile.TemporaryDirectory(prefix="tintara-indep-") as workdir:
        chk = Checker(lib, workdir, rng)
        rounds = [(style, odd) for style, odd in zip(STYLES, [False, True, True, False, True])]
        for r, (style, odd) in enumerate(rounds):
            for i, t in enumerate(SUPPORTED_T):
                # The positive engine gets another T, so the two hold
                # different profiles at every check.
                t2 = SUPPORTED_T[(i + 5 + r) % len(SUPPORTED_T)]
                name = "r%d-refl-T%d-%s" % (r, t, style)
                chk.activate("reflective", random_profile(rng, name, t, style, odd))
                name = "r%d-pos-T%d-%s" % (r, t2, style)
                chk.activate("positive", random_profile(rng, name, t2, style, odd))
                chk.check_both()
        for engine, prof in special_profiles():
            chk.activate(engine, prof)
            chk.check_both()
    print("%d profiles, %d samples compared, %d disagreeing calls"
          % (chk.profiles, chk.samples, chk.failures))
    return 1 if chk.failures else 0


if __name__ == "__main__":
    sys.exit(main())
