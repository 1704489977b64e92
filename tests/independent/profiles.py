"""Random profiles for the check: the INI text the library reads, and the
numbers that text stands for (what the loader and the tone-curve stage make
of it), worked out here from the file-format rules rather than taken from
the library."""

import decimal
import math
import re
import struct

from reference_model import SUPPORTED_T, TERM_LISTS, f32


class LoadedProfile:
    """What activation takes from a profile: the N matrix entries as stored,
    the 3 x 6 input coefficients, the three point counts and the integer
    list of each channel (counts and lists exactly as read)."""

    def __init__(self, matrix, coef, counts, lists):
        self.matrix = matrix
        self.coef = coef
        self.counts = counts
        self.lists = lists


class Profile:
    """One profile as written: every value as its text, None for a key (or a
    section) left out of the file."""

    def __init__(self, name):
        self.name = name
        self.matrix = []  # texts of T0 .. T(N-1), each converting to nonzero
        self.matrix_end = None  # text of key TN that ends the list, or None: no key
        self.matrix_after = []  # keys after the end, which must be ignored
        self.coef = [None, None, None]  # per channel None or a list of six texts/None
        self.count = None  # text of CurvePoint Count, or None
        self.lists = [None, None, None]  # texts of CurvePoint R, G, B, or None

    def ini_text(self):
        lines = ["[Matrix]"]
        for i, text in enumerate(self.matrix):
            lines.append("T%d=%s" % (i, text))
        n = len(self.matrix)
        if self.matrix_end is not None:
            lines.append("T%d=%s" % (n, self.matrix_end))
        for j, text in enumerate(self.matrix_after):
            lines.append("T%d=%s" % (n + 1 + j, text))
        for c, letter in enumerate("RGB"):
            if self.coef[c] is None:
                continue
            lines.append("[Coef%s]" % letter)
            for k, text in enumerate(self.coef[c]):
                if text is not None:
                    lines.append("%s%d=%s" % (letter, k, text))
        if self.count is not None or any(t is not None for t in self.lists):
            lines.append("[CurvePoint]")
            if self.count is not None:
                lines.append("Count=%s" % self.count)
            for c, letter in enumerate("RGB"):
                if self.lists[c] is not None:
                    lines.append("%s=%s" % (letter, self.lists[c]))
        return "\n".join(lines) + "\n"

    def loaded(self):
        matrix = [f32(float(t)) for t in self.matrix]
        coef = []
        for c in range(3):
            if self.coef[c] is None:
                coef.append([1.0] * 6)
                continue
            # A missing key reads its default "1"; an empty value is 0.0.
            coef.append([1.0 if t is None else (f32(float(t)) if t else 0.0) for t in self.coef[c]])
        counts = [0, 0, 0]
        read_int_list(self.count, counts, 3)
        lists = []
        for c in range(3):
            buf = [0] * 20
            if counts[c] > 0:
                read_int_list(self.lists[c], buf, 2 * min(counts[c], 10))
            lists.append(buf)
        return LoadedProfile(matrix, coef, counts, lists)


_ATOI = re.compile(r"[ \t\n\v\f\r]*([+-]?[0-9]+)")


def atoi(text):
    m = _ATOI.match(text)
    return int(m.group(1)) if m else 0


def read_int_list(text, out, nmax):
    """Integers split at spaces into out[0..], at most nmax; a run of spaces
    separates like one, and every piece counts, even one without digits."""
    if not text:
        return 0
    text = text[:259]
    count = 0
    i = 0
    while i < nmax:
        pos = text.find(" ")
        if pos < 0:
            out[i] = atoi(text)
            return count + 1
        out[i] = atoi(text[:pos])
        count += 1
        text = text[pos:].lstrip(" ")
        i += 1
    return count


# --------------------------------------------------------------- number texts


def _next_up32(f):
    bits = struct.unpack("<I", struct.pack("<f", f))[0]
    bits = bits + 1 if f >= 0.0 else bits - 1
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def number_text(rng, value):
    """value written in one of the decimal forms a profile may use."""
    form = rng.randrange(9)
    if form == 0:
        return "%.6f" % value
    if form == 1:
        return "%.9g" % value
    if form == 2:
        return "%.3e" % value
    if form == 3:
        return "%.4E" % value
    if form == 4:
        return repr(value)
    if form == 5:
        return "%.25f" % value  # more digits than a double holds
    if form == 6:
        return ("+%.5f" if value >= 0 else "%.5f") % value
    if form == 7:
        return halfway_text(rng, value)
    return "%.7g" % value


def halfway_text(rng, value):
    """A text a hair off the midpoint between two neighbouring single values:
    converted to the nearest double it is the midpoint itself, which then
    rounds to the even neighbour; rounding the text straight to single would
    go the other way half of the time."""
    lo = f32(value)
    if not math.isfinite(lo) or lo == 0.0:
        return repr(value)
    hi = _next_up32(lo)
    mid = (lo + hi) / 2.0
    with decimal.localcontext() as ctx:
        ctx.prec = 120
        exact = decimal.Decimal(mid)
        nudge = abs(exact) * decimal.Decimal("1e-25")
        d = exact + nudge if rng.random() < 0.5 else exact - nudge
        return format(d, "f")


def weight_text(rng, value):
    text = number_text(rng, value)
    if float(text) == 0.0:
        # A zero weight would end the Matrix list; this one is stored as 0.0.
        return rng.choice(["1e-50", "-1e-50", "1E-60"])
    return text


# ------------------------------------------------------------------- matrices


def _matrix_values(rng, t, style):
    names = TERM_LISTS[t]
    rows = []
    for c in range(3):
        row = []
        own = "rgb"[c]
        for name in names:
            if style == "wild":
                w = rng.uniform(-3.0, 3.0)
            elif style == "dyadic":
                # Short binary fractions: sums land exactly on (or a rounding
                # away from) whole output levels far more often.
                w = rng.randint(40, 80) / 64.0 if name == own else rng.randint(-8, 8) / 64.0
            elif name == own:
                w = rng.uniform(0.8, 1.25)
            elif name == "1":
                w = rng.uniform(-0.12, 0.12)
            else:
                w = rng.uniform(-0.2, 0.2)
            if style == "over":
                w = w * 1.6 + (0.25 if name == "1" else 0.0)
            elif style == "under":
                w = w * 0.7 - (0.3 if name == "1" else 0.0)
            if rng.random() < 0.05:
                w = 0.0
            row.append(w)
        rows.append(row)
    return rows


def set_matrix(rng, prof, t, style):
    rows = _matrix_values(rng, t, style)
    prof.matrix = [weight_text(rng, w) for row in rows for w in row]
    # One or two left-over entries beyond 3T go to a row nothing reads.
    for _ in range(rng.choice([0, 0, 0, 1, 2])):
        prof.matrix.append(weight_text(rng, rng.uniform(-50.0, 50.0)))
    end = rng.randrange(6)
    if end == 0:
        prof.matrix_end = None  # the key is missing
    else:
        prof.matrix_end = ["0", "0.0", "-0", "none", ""][end - 1]
    # Keys past the end of the list must change nothing.
    if rng.random() < 0.5:
        prof.matrix_after = [weight_text(rng, rng.uniform(-9.0, 9.0)) for _ in range(rng.randrange(1, 4))]


# ------------------------------------------------------------ input polynomial


def _coef_values(rng, style):
    if style == "identity":
        return [0.0, 1.0, 0.0, 0.0, 0.0, 0.0]
    if style == "gentle":
        return [rng.uniform(-0.05, 0.05), rng.uniform(0.8, 1.2)] + [rng.uniform(-0.3, 0.3) for _ in range(4)]
    if style == "steep":
        return [rng.uniform(-0.2, 0.0), rng.uniform(1.5, 2.5)] + [rng.uniform(-0.5, 0.5) for _ in range(4)]
    if style == "dyadic":
        higher = [rng.randint(-8, 8) / 64.0 for _ in range(4)]
        return [rng.randint(-4, 4) / 256.0, rng.randint(48, 80) / 64.0] + higher
    if style == "below-one":
        # The scaled value lies a hair below a whole number for many entries.
        c1 = rng.choice([0.99999994, 0.9999999, 1.0000001])
        return [rng.choice([0.0, -1e-9, 1e-9]), c1, 0.0, 0.0, 0.0, 0.0]
    if style == "dip":
        return [rng.uniform(-0.3, -0.05), rng.uniform(1.0, 1.5), rng.uniform(-1.0, 1.0)] + [0.0] * 3
    return [rng.uniform(-2.0, 2.0) for _ in range(6)]


def set_coefficients(rng, prof):
    for c in range(3):
        style = rng.choice(["identity", "gentle", "gentle", "steep", "dip", "wild", "dyadic", "below-one",
                            "missing", "holes"])
        if style == "missing":
            prof.coef[c] = None  # every coefficient 1.0
            continue
        if style == "holes":
            texts = []
            for v in _coef_values(rng, "gentle"):
                pick = rng.randrange(4)
                texts.append(None if pick == 0 else "" if pick == 1 else number_text(rng, v))
            prof.coef[c] = texts
            continue
        prof.coef[c] = [number_text(rng, v) for v in _coef_values(rng, style)]


# ----------------------------------------------------------------- tone curves


def _distinct_x(rng, n, lo=1, hi=254):
    return rng.sample(range(lo, hi + 1), n)


def _y_for(rng, x, gentle):
    if gentle:
        return max(0, min(255, x + rng.randint(-25, 25)))
    return rng.randint(0, 255)


def _pairs_text(rng, pairs):
    sep = "  " if rng.random() < 0.2 else " "
    return sep.join("%d %d" % p for p in pairs)


def channel_curve(rng, kind):
    """(count, list text) for one channel of the given kind."""
    gentle = rng.random() < 0.6
    if kind == "keep":
        return 0, None
    if kind == "negative":
        return -1, _pairs_text(rng, [(100, 20)])
    if kind == "points":
        n = rng.randint(1, 10)
        xs = _distinct_x(rng, n)
        return n, _pairs_text(rng, [(x, _y_for(rng, x, gentle)) for x in xs])
    if kind == "over10":
        xs = _distinct_x(rng, 12)
        return 12, _pairs_text(rng, [(x, _y_for(rng, x, gentle)) for x in xs])
    if kind == "repeat":
        n = rng.randint(2, 6)
        xs = _distinct_x(rng, n)
        xs[-1] = xs[0]
        return n, _pairs_text(rng, [(x, _y_for(rng, x, gentle)) for x in xs])
    if kind == "x0":
        n = rng.randint(1, 4)
        xs = _distinct_x(rng, n)
        xs[rng.randrange(n)] = 0
        return n, _pairs_text(rng, [(x, rng.randint(0, 255)) for x in xs])
    if kind == "x255":
        n = rng.randint(1, 4)
        xs = _distinct_x(rng, n)
        xs[rng.randrange(n)] = 255
        return n, _pairs_text(rng, [(x, rng.randint(0, 255)) for x in xs])
    if kind == "short":
        n = rng.randint(2, 5)
        xs = _distinct_x(rng, n - 1)
        return n, _pairs_text(rng, [(x, _y_for(rng, x, gentle)) for x in xs])
    if kind == "wide":
        # Levels far outside 0..255 (the whole signed 32-bit range can occur).
        pool = [-2147483648, 2147483647, -100000, 70000, -300, -1, 256, 300, 1000]
        n = rng.randint(1, 4)
        xs = rng.sample(pool, n)
        return n, _pairs_text(rng, [(x, rng.randint(-500, 800)) for x in xs])
    raise ValueError(kind)


CURVE_KINDS = ["keep", "keep", "negative", "points", "points", "points", "points", "over10"]
ODD_CURVE_KINDS = ["repeat", "x0", "x255", "short", "wide"]


def set_curves(rng, prof, odd=False):
    kinds = CURVE_KINDS + (ODD_CURVE_KINDS if odd else [])
    counts = []
    for c in range(3):
        count, text = channel_curve(rng, rng.choice(kinds))
        counts.append(count)
        prof.lists[c] = text
    form = rng.randrange(8)
    if form == 0:
        prof.count = None
        prof.lists = [t if rng.random() < 0.5 else None for t in prof.lists]
    elif form == 1:
        # A short Count list: the counts it leaves out are 0.
        prof.count = " ".join(str(c) for c in counts[:2])
    else:
        prof.count = " ".join(str(c) for c in counts)


def random_profile(rng, name, t, style, odd_curves=False):
    prof = Profile(name)
    set_matrix(rng, prof, t, style)
    set_coefficients(rng, prof)
    set_curves(rng, prof, odd_curves)
    return prof


STYLES = ["near", "wild", "over", "under", "dyadic"]

# Rows (1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), zeros written so that they
# do not end the list.
NEUTRAL_MATRIX = ["1", "1e-50", "1e-50", "1e-50"] + ["1e-50", "1", "1e-50", "1e-50"]
NEUTRAL_MATRIX += ["1e-50", "1e-50", "1", "1e-50"]
# The three-by-three matrix with an offset of the example profile.
EXAMPLE_MATRIX = ["1.05", "-0.03", "-0.02", "0.01"] + ["-0.04", "1.08", "-0.04", "0.005"]
EXAMPLE_MATRIX += ["-0.01", "-0.06", "1.07", "0.004"]
IDENTITY_COEF = [["0", "1", "0", "0", "0", "0"]] * 3
