"""A second, independent implementation of the correction, written from the
rules alone, for checking the library bit for bit.

Python floats are IEEE doubles and every operation below rounds once, so each
step is written in exactly the order the rules give. Single precision is
modelled by rounding through struct; integer powers are formed exactly as
Python ints and rounded once by float(), which is what a correctly rounded
pow() returns.
"""

import math
import struct

_FLOAT = struct.Struct("<f")
_BITS = struct.Struct("<I")


def f32(x):
    """x rounded to the nearest single-precision value (ties to even); beyond
    the single range this is an infinity of the same sign, as IEEE gives."""
    try:
        return _FLOAT.unpack(_FLOAT.pack(x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def float_from_bits(bits):
    return _FLOAT.unpack(_BITS.pack(bits))[0]


# The single-precision values nearest to 1/255 and 1/65535.
NORM8 = float_from_bits(0x3B808081)
NORM16 = float_from_bits(0x37800080)


def ieee_div(a, d):
    """a / d as IEEE division does it: Python raises on a zero divisor where
    the hardware gives an infinity or NaN."""
    if d != 0.0:
        return a / d
    if a != a or a == 0.0:
        return math.nan
    return math.copysign(math.inf, a) * math.copysign(1.0, d)


def exact_pow(x, k):
    """pow(x, k) for a whole x and a whole k >= 0: the exact power, rounded
    once to the nearest double."""
    p = int(x) ** k
    try:
        return float(p)
    except OverflowError:
        return math.copysign(math.inf, p)


def clamp_entry(v):
    """A double becomes a 0..255 table entry: NaN and negatives 0, above 255
    the value 255, otherwise truncated toward zero."""
    if v != v or v < 0.0:
        return 0
    if v > 255.0:
        return 255
    return int(v)


# ---------------------------------------------------------------- input tables


def input_table(coef):
    """The 256-entry input table of one channel; coef holds the six stored
    single-precision coefficients, constant term first."""
    c0, c1, c2, c3, c4, c5 = coef
    table = []
    for i in range(256):
        x = i * NORM8
        p = ((((c5 * x + c4) * x + c3) * x + c2) * x + c1) * x + c0
        f = f32(p * 255.0)
        if f != f or f < 0.0:
            table.append(0)
        elif f <= 255.0:
            table.append(int(f))
        else:
            table.append(255)
    return table


# ----------------------------------------------------------------- tone curves


class PolyCurve:
    """Interpolating polynomial through n points: Vandermonde system, rows
    rotated by one, elimination without pivot search, back substitution."""

    def __init__(self, points):
        self.n = len(points)
        n = self.n
        rows = []
        for x, y in points:
            rows.append([exact_pow(x, n - 1 - j) for j in range(n)] + [float(y)])
        # The row of the first point moves to the end, the others up by one.
        rows = rows[1:] + rows[:1]
        for i in range(n):
            d = rows[i][i]
            rows[i] = [ieee_div(e, d) for e in rows[i]]
            for k in range(i + 1, n):
                self._subtract(rows, i, k, rows[k][i])
        coef = [0.0] * n
        coef[n - 1] = rows[n - 1][n]
        for j in range(n - 1, 0, -1):
            for r in range(j - 1, -1, -1):
                self._subtract(rows, j, r, rows[r][j])
            coef[j - 1] = rows[j - 1][n]
        # coef[j] multiplies x to the power n - 1 - j.
        self.coef = coef

    @staticmethod
    def _subtract(rows, src, dst, factor):
        s = rows[src]
        rows[dst] = [a - factor * b for a, b in zip(rows[dst], s)]

    def evaluate(self, x):
        n = self.n
        s = 0.0
        for k in range(n):
            s = exact_pow(x, k) * self.coef[n - 1 - k] + s
        return s


def curve_points(count, ints):
    """The point list of one channel: (0, 0), the read points, (255, 255).
    count is already limited to 1..10; ints are the integers read, missing
    ones counting as 0."""
    ints = list(ints[: 2 * count]) + [0] * max(0, 2 * count - len(ints))
    pts = [(0, 0)]
    for i in range(count):
        pts.append((ints[2 * i], ints[2 * i + 1]))
    pts.append((255, 255))
    return pts


def tone_table(points, previous):
    """The rebuilt tone table, or previous when two points share an x (such a
    set is singular and leaves the table as it was)."""
    xs = [x for x, _ in points]
    if len(set(xs)) != len(xs):
        return list(previous)
    curve = PolyCurve(points)
    return [clamp_entry(curve.evaluate(float(i))) for i in range(256)]


# ------------------------------------------------------------------ regression

_L9 = ["r", "g", "b", "rg", "rb", "gb", "rr", "gg", "bb"]
_L19 = _L9 + ["rgb", "rrg", "rrb", "ggb", "rgg", "rbb", "gbb", "rrr", "ggg", "bbb"]

# Each term as its factors in the order written; "1" is the constant.
TERM_LISTS = {
    1: ["r"],
    2: ["r", "g"],
    3: ["r", "g", "b"],
    4: ["r", "g", "b", "1"],
    6: ["r", "g", "b", "rg", "rb", "gb"],
    7: ["r", "g", "b", "rg", "rb", "gb", "1"],
    8: ["r", "g", "b", "rg", "rb", "gb", "rgb", "1"],
    9: _L9,
    10: _L9 + ["1"],
    11: _L9 + ["rgb", "1"],
    14: _L9 + ["rgb", "rrr", "ggg", "bbb", "1"],
    20: _L19 + ["1"],
    23: _L19 + ["rrrr", "gggg", "bbbb", "1"],
    26: _L19 + ["rrgg", "rrbb", "ggbb", "rrrr", "gggg", "bbbb", "1"],
    35: _L19
    + ["rrgg", "rrbb", "ggbb", "rrrg", "rggg", "rgbb", "rrrb", "rggb", "rbbb", "rrgb", "gggb", "gbbb"]
    + ["rrrr", "gggg", "bbbb", "1"],
}
SUPPORTED_T = sorted(TERM_LISTS)


def make_terms(names, r, g, b):
    """Terms from the stored single-precision r, g, b: factors multiplied one
    after another in double, rounded to single once."""
    var = {"r": r, "g": g, "b": b}
    terms = []
    for name in names:
        if name == "1":
            terms.append(1.0)
        elif len(name) == 1:
            terms.append(var[name])
        else:
            p = var[name[0]]
            for ch in name[1:]:
                p = p * var[ch]
            terms.append(f32(p))
    return terms


def channel_sum(weights, terms):
    s = 0.0
    for w, t in zip(weights, terms):
        s = s + w * t
    return s


# ------------------------------------------------------------------ the engine


class Engine:
    """The state one engine carries between activations (its tone tables) and
    the tables and matrix of the current profile."""

    def __init__(self):
        ident = list(range(256))
        self.curves = [list(ident), list(ident), list(ident)]
        self.linear = None
        self.rows = None
        self.terms = None

    def activate(self, loaded):
        """loaded: the numbers a profile gives (see LoadedProfile)."""
        n = len(loaded.matrix)
        t = n // 3
        if t not in TERM_LISTS:
            raise ValueError("no term list for T = %d" % t)
        self.terms = TERM_LISTS[t]
        self.rows = [loaded.matrix[c * t : (c + 1) * t] for c in range(3)]
        self.linear = [input_table(loaded.coef[c]) for c in range(3)]
        for c in range(3):
            count = loaded.counts[c]
            if count <= 0:
                continue
            count = min(count, 10)
            pts = curve_points(count, loaded.lists[c])
            self.curves[c] = tone_table(pts, self.curves[c])

    def sums8(self, rgb):
        lin = self.linear
        r = f32(lin[0][rgb[0]] * NORM8)
        g = f32(lin[1][rgb[1]] * NORM8)
        b = f32(lin[2][rgb[2]] * NORM8)
        terms = make_terms(self.terms, r, g, b)
        return [channel_sum(self.rows[c], terms) for c in range(3)]

    def correct8(self, rgb):
        out = []
        for c, s in enumerate(self.sums8(rgb)):
            v = s * 255.0
            if v > 255.0:
                out.append(255)
                continue
            f = f32(v)
            if f != f or f < 0.0:
                out.append(0)
            else:
                out.append(self.curves[c][int(f)])
        return out

    def input16(self, c, x):
        lin = self.linear[c]
        return lin[x >> 8] * 256 + lin[x & 255]

    def sums16(self, rgb):
        r = f32(self.input16(0, rgb[0]) * NORM16)
        g = f32(self.input16(1, rgb[1]) * NORM16)
        b = f32(self.input16(2, rgb[2]) * NORM16)
        terms = make_terms(self.terms, r, g, b)
        return [channel_sum(self.rows[c], terms) for c in range(3)]

    def correct16(self, rgb):
        out = []
        for c, s in enumerate(self.sums16(rgb)):
            v = s * 65535.0
            if v > 65535.0:
                out.append(65535)
            elif v != v or v < 0.0:
                out.append(0)
            else:
                u = int(v)
                out.append(self.curves[c][u >> 8] * 256 + (u & 255))
        return out
