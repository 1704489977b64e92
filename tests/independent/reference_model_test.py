"""The reference model against the worked numbers of the correction rules, so
that a disagreement with the library points at the library and not at a
slip in the model."""

import fractions
import itertools
import os
import struct
import sys
import unittest

# The modules beside this script; no bytecode left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from profiles import EXAMPLE_MATRIX, IDENTITY_COEF, NEUTRAL_MATRIX, Profile, read_int_list  # noqa: E402
from reference_model import (  # noqa: E402
    NORM8,
    NORM16,
    TERM_LISTS,
    Engine,
    curve_points,
    exact_pow,
    f32,
    input_table,
    make_terms,
    tone_table,
)

IDENTITY = list(range(256))


def step32(f, k):
    """The single value k units in the last place beyond the positive f."""
    bits = struct.unpack("<I", struct.pack("<f", f))[0]
    return struct.unpack("<f", struct.pack("<I", bits + k))[0]


def nearest32(q):
    """The single value nearest to the rational q."""
    return f32(float(fractions.Fraction(q)))


class InputTableTest(unittest.TestCase):
    def test_polynomials(self):
        cases = [
            ("identity", [0, 1, 0, 0, 0, 0], {i: i for i in range(256)}),
            ("all ones", [1] * 6, {i: 255 for i in range(256)}),
            ("all zeros", [0] * 6, {i: 0 for i in range(256)}),
            ("constant half", [0.5, 0, 0, 0, 0, 0], {i: 127 for i in range(256)}),
            ("square", [0, 0, 1, 0, 0, 0], dict([(i, 0) for i in range(16)] + [(16, 1)] +
                                                list(zip(range(250, 256), [245, 247, 249, 251, 253, 255])))),
            ("double", [0, 2, 0, 0, 0, 0], {100: 200, 127: 254, 128: 255, 255: 255}),
            ("negative start", [f32(-0.1), f32(1.2), 0, 0, 0, 0],
             dict([(i, 0) for i in range(23)] + [(23, 2), (24, 3)])),
        ]
        for name, coef, expected in cases:
            with self.subTest(name):
                table = input_table([float(c) for c in coef])
                for i, e in expected.items():
                    self.assertEqual(table[i], e, "entry %d" % i)


class ToneCurveTest(unittest.TestCase):
    def curve(self, pts):
        return tone_table(curve_points(len(pts), [v for p in pts for v in p]), [7] * 256)

    def test_through_the_diagonal_is_identity(self):
        self.assertEqual(self.curve([(128, 128)]), IDENTITY)

    def test_overshooting_parabola(self):
        t = self.curve([(10, 250)])
        self.assertEqual(t[:11], [0, 25, 51, 77, 102, 127, 152, 177, 201, 225, 249])
        self.assertEqual(t[11:255], [255] * 244)
        self.assertEqual(t[255], 254)

    def test_dipping_parabola(self):
        t = self.curve([(200, 10)])
        self.assertEqual(t[:198], [0] * 198)
        self.assertEqual(t[198:205], [3, 6, 9, 13, 17, 20, 24])
        self.assertEqual(t[255], 255)

    def test_entry_zero_is_zero_for_distinct_points(self):
        for pts in ([(30, 200), (90, 10), (160, 250)], [(200, 3), (50, 60)], [(1, 255), (254, 0)]):
            self.assertEqual(self.curve(pts)[0], 0, pts)

    def test_shared_x_keeps_previous_table(self):
        for pts in ([(0, 9)], [(255, 3)], [(40, 50), (40, 60)], [(40, 50), (0, 0)]):
            self.assertEqual(self.curve(pts), [7] * 256, pts)

    def test_missing_integers_are_zero(self):
        self.assertEqual(curve_points(2, [64, 70]), [(0, 0), (64, 70), (0, 0), (255, 255)])

    def test_powers_are_correctly_rounded(self):
        # 41**10 = 13422659310152401 lies halfway between two doubles two
        # apart; ties go to the even one, 13422659310152400.
        self.assertEqual(exact_pow(41, 10), 13422659310152400.0)
        self.assertEqual(exact_pow(-2147483648, 11), -(2.0**341))


class IntListTest(unittest.TestCase):
    def test_splitting(self):
        cases = [
            ("10 20  30", 6, [10, 20, 30], 3),
            ("10 20  30", 2, [10, 20], 2),
            (" 5 6", 4, [0, 5, 6], 3),
            ("5 6 ", 4, [5, 6, 0], 3),
            ("1,2 3", 4, [1, 3], 2),
            ("", 4, [], 0),
            (None, 4, [], 0),
        ]
        for text, nmax, stored, count in cases:
            with self.subTest(text=text, nmax=nmax):
                out = [-9] * 8
                self.assertEqual(read_int_list(text, out, nmax), count)
                self.assertEqual(out[: len(stored)], stored)
                self.assertEqual(out[len(stored):], [-9] * (8 - len(stored)))


class TermTest(unittest.TestCase):
    def exponents(self, name):
        return tuple(name.count(ch) for ch in "rgb") if name != "1" else (0, 0, 0)

    def test_lists_are_the_named_models(self):
        def products(lo, hi):
            return {e for e in itertools.product(range(hi + 1), repeat=3) if lo <= sum(e) <= hi}

        full = {10: products(0, 2), 20: products(0, 3), 35: products(0, 4)}
        for t, names in TERM_LISTS.items():
            with self.subTest(t=t):
                self.assertEqual(len(names), t)
                exps = [self.exponents(n) for n in names]
                self.assertEqual(len(set(exps)), t)
                self.assertEqual(names[: min(t, 3)], ["r", "g", "b"][: min(t, 3)])
                if "1" in names:
                    self.assertEqual(names[-1], "1")
                if t in full:
                    self.assertEqual(set(exps), full[t])
        self.assertEqual(set(map(self.exponents, TERM_LISTS[23])), set(map(self.exponents, TERM_LISTS[20])) |
                         {(4, 0, 0), (0, 4, 0), (0, 0, 4)})
        self.assertEqual(set(map(self.exponents, TERM_LISTS[26])), set(map(self.exponents, TERM_LISTS[23])) |
                         {(2, 2, 0), (2, 0, 2), (0, 2, 2)})

    def test_unit_terms(self):
        cases = [(35, (1.0, 0.0, 0.0), {0, 6, 16, 31, 34}), (20, (1.0, 0.0, 0.0), {0, 6, 16, 19}),
                 (35, (0.0, 0.0, 1.0), {2, 8, 18, 33, 34})]
        for t, rgb, ones in cases:
            terms = make_terms(TERM_LISTS[t], *rgb)
            self.assertEqual({k for k, v in enumerate(terms) if v == 1.0}, ones, (t, rgb))
            self.assertEqual({v for k, v in enumerate(terms) if k not in ones}, {0.0}, (t, rgb))

    def test_normalisation(self):
        self.assertEqual(f32(255 * NORM8), 1.0)
        self.assertEqual(f32(65535 * NORM16), 1.0)
        near3 = nearest32(fractions.Fraction(3, 255))
        self.assertGreater(f32(3 * NORM8), near3)
        self.assertEqual(f32(3 * NORM8), step32(near3, 1))
        self.assertEqual(f32(257 * NORM16), step32(NORM8, -1))


def neutral_engine():
    prof = Profile("neutral")
    prof.matrix = NEUTRAL_MATRIX
    prof.coef = IDENTITY_COEF
    eng = Engine()
    eng.activate(prof.loaded())
    return eng


class PassTest(unittest.TestCase):
    def test_neutral_8bit_is_unchanged(self):
        eng = neutral_engine()
        for i in range(256):
            self.assertEqual(eng.correct8((i, 255 - i, i // 2)), [i, 255 - i, i // 2])

    def test_neutral_16bit(self):
        eng = neutral_engine()
        out = [eng.correct16((x, x, x))[0] for x in range(65536)]
        self.assertEqual(out[0], 0)
        self.assertEqual(out[65535], 65535)
        self.assertEqual(out[1:259], list(range(0, 258)))
        self.assertEqual(out[259], 259)
        self.assertEqual(out[32768], 32767)
        lower = sum(1 for x in range(65536) if out[x] == x - 1)
        self.assertEqual(lower + sum(1 for x in range(65536) if out[x] == x), 65536)
        self.assertGreater(lower, 32768)

    def test_example_profile(self):
        prof = Profile("example")
        prof.matrix = EXAMPLE_MATRIX
        prof.coef = IDENTITY_COEF
        prof.count = "1 0 0"
        prof.lists = ["128 140", None, None]
        eng = Engine()
        eng.activate(prof.loaded())
        cases = [((100, 150, 200), [110, 151, 205]), ((0, 0, 0), [2, 1, 1]),
                 ((128, 128, 128), [141, 129, 129]), ((255, 255, 255), [255, 255, 255])]
        for pixel, expected in cases:
            self.assertEqual(eng.correct8(pixel), expected, pixel)

    def test_16bit_input_value_uses_both_bytes(self):
        eng = neutral_engine()
        eng.linear[0] = list(IDENTITY)
        eng.linear[0][18] = 52
        eng.linear[0][86] = 120
        self.assertEqual(eng.input16(0, 18 * 256 + 86), 52 * 256 + 120)


if __name__ == "__main__":
    unittest.main()
