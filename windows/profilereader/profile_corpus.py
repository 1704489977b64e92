"""Profiles for comparing our profile reader with the Windows one: the
tests' fixtures, hostile files, variants of the example profile in every
lexical form the issue of a profile editor can produce, and seeded
mutations of them."""

import random
from pathlib import Path

# The fuzzers' corpus writes long runs compactly: byte 0x01 followed by a
# byte c stands for 40 000 copies of c.
RUN_LENGTH = 40000


def expand_runs(data):
    out = bytearray()
    i = 0
    while i < len(data):
        if data[i] == 1 and i + 1 < len(data):
            out += bytes([data[i + 1]]) * RUN_LENGTH
            i += 2
        else:
            out.append(data[i])
            i += 1
    return bytes(out)


def example_lines(root):
    text = (root / "examples" / "example.ini").read_bytes()
    return text.decode("ascii").split("\n")[:-1]


def join(lines, end="\n", last=True):
    body = end.join(lines)
    return (body + end if last else body).encode("latin-1")


def replace_line(lines, old, new):
    out = list(lines)
    i = out.index(old)
    if new is None:
        del out[i]
    elif isinstance(new, list):
        out[i:i + 1] = new
    else:
        out[i] = new
    return out


def utf16(text_bytes, order):
    text = text_bytes.decode("latin-1")
    if order == "le":
        return b"\xff\xfe" + text.encode("utf-16-le")
    return b"\xfe\xff" + text.encode("utf-16-be")


def variants(root):
    """(name, bytes) pairs: the example profile in many lexical forms."""
    L = example_lines(root)
    v = []

    def add(name, data):
        v.append((name, data if isinstance(data, bytes) else join(data)))

    add("example-lf", L)
    # Case of section and key names.
    add("case-lower", [s.lower() for s in L])
    add("case-upper", [s.upper() for s in L])
    add("case-mixed", replace_line(replace_line(L, "[CurvePoint]", "[cURVEpOINT]"), "Count=1 0 0", "COUNT=1 0 0"))
    # Blanks and tabs around names and values and inside the brackets.
    add("blanks-around-names", [(" " + s.replace("=", " = ") + " ") for s in L])
    add("tabs-around-names", [("\t" + s.replace("=", "\t=\t") + "\t") for s in L])
    add("blanks-inside-brackets", [s.replace("[", "[ ").replace("]", " ]") for s in L])
    add("tab-inside-brackets", [s.replace("[", "[\t") for s in L])
    add("blank-before-close-bracket", [s.replace("]", " ]") for s in L])
    add("blanks-before-brackets", [("   " + s if s.startswith("[") else s) for s in L])
    add("blank-inside-value", replace_line(L, "T0=1.05", "T0=1 .05"))
    add("vertical-tab-form-feed", [("\v" + s + "\f") for s in L])
    add("nbsp-around-values", [s.replace("=", "=\xa0") + "\xa0" for s in L])
    add("nbsp-before-names", [("\xa0" + s) for s in L])
    # Quotes of both kinds: balanced, unbalanced, empty.
    for name, value in [
        ("double", '"1.05"'), ("single", "'1.05'"), ("mixed", "\"1.05'"), ("open-double", '"1.05'),
        ("close-double", '1.05"'), ("empty-double", '""'), ("empty-single", "''"), ("lone-double", '"'),
        ("lone-single", "'"), ("blanks-inside", '" 1.05 "'), ("blank-before", ' "1.05"'),
        ("blank-after", '"1.05" '), ("inner", '1"."05'), ("triple", '"""1.05"""'), ("tab-after", '"1.05"\t'),
        ("quote-nul", '"1.05"\0x'),
    ]:
        add("quotes-" + name, replace_line(L, "T0=1.05", "T0=" + value))
    add("quotes-curve-list", replace_line(L, "R=128 140", "R=\"128 140\""))
    add("quotes-curve-count", replace_line(L, "Count=1 0 0", "Count='1 0 0'"))
    # Comment lines and text after values.
    add("comment-semicolon", replace_line(L, "T0=1.05", ["; T0=5", "T0=1.05"]))
    add("comment-semicolon-tight", replace_line(L, "T0=1.05", [";T0=5", "T0=1.05"]))
    add("comment-hash", replace_line(L, "T0=1.05", ["# T0=5", "#T0=6", "T0=1.05"]))
    add("comment-hash-only", replace_line(L, "T0=1.05", "#T0=1.05"))
    add("comment-section", replace_line(L, "[CoefR]", ";[CoefR]"))
    add("comment-hash-section", replace_line(L, "[CoefR]", "#[CoefR]"))
    add("comment-indented", replace_line(L, "T0=1.05", ["   ; T0=5", "\t;T0=6", "T0=1.05"]))
    add("comment-after-value", replace_line(L, "T0=1.05", "T0=1.05 ; the red weight"))
    add("comment-after-section", replace_line(L, "[Matrix]", "[Matrix] ; weights"))
    add("comment-after-section-brackets", replace_line(L, "[Matrix]", "[Matrix] ; see [notes]"))
    # '=' inside values.
    add("equals-double", replace_line(L, "T0=1.05", "T0==1.05"))
    add("equals-in-value", replace_line(L, "T0=1.05", "T0=1.05=2"))
    add("equals-in-list", replace_line(L, "Count=1 0 0", "Count=1=0 0"))
    add("equals-only", replace_line(L, "T5=1.08", "="))
    add("equals-empty-key", replace_line(L, "T5=1.08", ["=5", "=6", "T5=1.08"]))
    # Duplicate sections and keys.
    add("dup-key", replace_line(L, "T0=1.05", ["T0=1.05", "T0=2"]))
    add("dup-key-case", replace_line(L, "T0=1.05", ["t0=3", "T0=1.05"]))
    add("dup-section-later", L + ["[Matrix]", "T0=7", "T12=5", "T13=6", "T14=7"])
    add("dup-section-fills-gap", replace_line(L, "T11=0.004", None) + ["[Matrix]", "T11=0.004"])
    add("dup-section-case", L + ["[MATRIX]", "T12=5"])
    add("dup-section-empty-first", ["[CoefR]"] + L)
    add("dup-curve", L + ["[CurvePoint]", "G=1 2", "Count=3 3 3"])
    # Section lines missing their ']', with ']]' or text after ']'.
    add("section-missing-close", replace_line(L, "[Matrix]", "[Matrix"))
    add("section-missing-close-later", replace_line(L, "[CoefR]", "[CoefR"))
    add("section-missing-close-curve", replace_line(L, "[CurvePoint]", "[CurvePoint"))
    add("section-missing-close-key-after", ["[CurvePoint]", "Count=1 0 0", "[CoefR", "R=5 6", "R0=0", "R1=1"])
    add("section-double-close", replace_line(L, "[Matrix]", "[Matrix]]"))
    add("section-double-open", replace_line(L, "[Matrix]", "[[Matrix]"))
    add("section-text-after", replace_line(L, "[Matrix]", "[Matrix] extra"))
    add("section-text-after-close", replace_line(L, "[Matrix]", "[Matrix]x]"))
    add("section-reversed", replace_line(L, "[Matrix]", "]Matrix["))
    add("section-empty-name", replace_line(L, "[CoefR]", ["[]", "R0=9", "[CoefR]"]))
    add("section-open-only", replace_line(L, "[CoefR]", ["[", "[CoefR]"]))
    add("section-with-equals", replace_line(L, "[Matrix]", "[Matrix]=1"))
    add("section-as-key", replace_line(L, "[Matrix]", ["[Matrix", "T0=8", "[Matrix]"]))
    # Keys without '='.
    add("key-no-equals-before", replace_line(L, "T0=1.05", ["T0", "T0=1.05"]))
    add("key-no-equals-middle", replace_line(L, "T5=1.08", "T5"))
    add("key-no-equals-blanks", replace_line(L, "T0=1.05", [" T0 ", "T0=1.05"]))
    add("key-no-equals-count", replace_line(L, "Count=1 0 0", ["Count", "Count=1 0 0"]))
    add("key-no-equals-text", replace_line(L, "T5=1.08", ["some words", "T5=1.08"]))
    # Empty values.
    add("empty-matrix-value", replace_line(L, "T5=1.08", "T5="))
    add("empty-coefficient", replace_line(L, "R1=1", "R1="))
    add("empty-count", replace_line(L, "Count=1 0 0", "Count="))
    add("empty-list", replace_line(L, "R=128 140", "R="))
    add("blank-values", [s.replace("=", "=   ") if s.startswith("R") else s for s in L])
    # Line ends.
    add("crlf", join(L, "\r\n"))
    add("cr-only", join(L, "\r"))
    add("lf-cr", join(L, "\n\r"))
    add("cr-cr-lf", join(L, "\r\r\n"))
    add("mixed-ends", b"".join((s + ["\n", "\r\n", "\r"][i % 3]).encode("latin-1") for i, s in enumerate(L)))
    add("no-final-end-lf", join(L, "\n", last=False))
    add("no-final-end-crlf", join(L, "\r\n", last=False))
    add("no-final-end-cr", join(L, "\r", last=False))
    add("blank-lines", join(L, "\n\n\n"))
    # Byte-order marks.
    lf = join(L)
    crlf = join(L, "\r\n")
    add("bom-utf8", b"\xef\xbb\xbf" + lf)
    add("bom-utf8-crlf", b"\xef\xbb\xbf" + crlf)
    add("bom-utf8-twice", b"\xef\xbb\xbf\xef\xbb\xbf" + lf)
    add("bom-utf8-then-blank", b"\xef\xbb\xbf  \n" + lf)
    add("bom-utf8-nonascii", b"\xef\xbb\xbf; caf\xc3\xa9\n" + lf.replace(b"R=128 140", b"R=128 140 \xc3\xa9 5"))
    add("bom-utf8-mid-file", lf.replace(b"[CoefR]", b"\xef\xbb\xbf[CoefR]"))
    add("utf16le", utf16(crlf, "le"))
    add("utf16le-lf", utf16(lf, "le"))
    add("utf16be", utf16(crlf, "be"))
    add("utf16le-no-bom", crlf.decode("latin-1").encode("utf-16-le"))
    add("utf16le-odd-length", utf16(crlf, "le") + b"x")
    add("utf16le-nonascii", b"\xff\xfe" + ("; caf\u00e9 \u20ac\r\n" + crlf.decode("latin-1")
                                           .replace("R=128 140", "R=128 140 \u00e9 5")).encode("utf-16-le"))
    add("utf16le-nbsp", b"\xff\xfe" + crlf.decode("latin-1").replace("=", "=\u00a0").encode("utf-16-le"))
    add("utf16le-nul-char", b"\xff\xfe" + crlf.decode("latin-1").replace("T0=1.05", "T0=1.05\0x")
        .encode("utf-16-le"))
    for name, old, new in [
        ("dotless-i-section", "[Matrix]", "[Matr\u0131x]"), ("dotted-capital-i-section", "[Matrix]", "[MATR\u0130X]"),
        ("long-s-in-value", "T0=1.05", "T0=\u017f1.05"), ("fullwidth-brackets", "[Matrix]", "\uff3bMatrix\uff3d"),
        ("fullwidth-equals", "T0=1.05", "T0\uff1d1.05"), ("ideographic-space", "T0=1.05", "T0=\u30001.05\u3000"),
        ("fullwidth-digits", "R=128 140", "R=\uff11\uff12\uff18 140"), ("em-space-separator", "R=128 140", "R=128\u2003140"),
        ("surrogate-pair", "R=128 140", "R=128 140 \U0001f600 5"),
    ]:
        text = crlf.decode("latin-1").replace(old, new)
        add("utf16le-" + name, b"\xff\xfe" + text.encode("utf-16-le", "surrogatepass"))
        add("utf8-" + name, b"\xef\xbb\xbf" + text.encode("utf-8"))
    add("utf8-invalid-sequences", b"\xef\xbb\xbf" + lf.replace(b"R=128 140", b"R=128 140 \xc3 \xe2\x82 \xf0\x9f\x98 "
                                                                      b"\xed\xa0\x80 \xc0\xaf \xf8 5"))
    add("bom-utf16le-only", b"\xff\xfe")
    add("bom-utf16be-only", b"\xfe\xff")
    # NUL bytes.
    for name, old, new in [
        ("after-value", "T0=1.05", "T0=1.05\0junk"), ("first-in-value", "T0=1.05", "T0=\0" + "1.05"),
        ("inside-key", "T0=1.05", "T\0" + "0=1.05"), ("after-key", "T0=1.05", "T0\0x=1.05"),
        ("after-key-blank", "T0=1.05", "T0\0 =1.05"), ("before-equals-blank", "T0=1.05", "T0 \0=1.05"),
        ("inside-section", "[Matrix]", "[Mat\0rix]"), ("after-section-name", "[Matrix]", "[Matrix\0x]"),
        ("before-bracket", "[Matrix]", "\0[Matrix]"), ("in-list", "R=128 140", "R=128\0 140"),
        ("line", "T5=1.08", "\0"),
    ]:
        add("nul-" + name, replace_line(L, old, new))
    add("nul-megabyte", b"\0" * (1 << 20))
    add("nul-before-profile", b"\0" * 1000 + b"\n" + lf)
    # Ctrl-Z (the DOS end of file).
    add("ctrlz-at-end", lf + b"\x1a")
    add("ctrlz-mid-file", lf.replace(b"[CoefR]", b"\x1a\n[CoefR]"))
    add("ctrlz-after-value", replace_line(L, "T0=1.05", "T0=1.05\x1a"))
    add("ctrlz-before-value", replace_line(L, "T0=1.05", "T0=\x1a" + "1.05"))
    add("ctrlz-in-value", replace_line(L, "T0=1.05", "T0=1\x1a" + ".05"))
    add("ctrlz-before-section", replace_line(L, "[Matrix]", "\x1a[Matrix]"))
    add("ctrlz-around-key", replace_line(L, "T0=1.05", "\x1aT0\x1a=1.05"))
    add("ctrlz-then-text", lf.replace(b"[CoefR]", b"\x1agarbage\n[CoefR]"))
    # Very long lines.
    long_comment = "; " + "x" * 70000
    add("long-comment", [long_comment] + L)
    add("long-value", replace_line(L, "T0=1.05", "T0=1.05" + "0" * 70000))
    add("long-quoted-value", replace_line(L, "T0=1.05", "T0=\"1.05" + "0" * 70000 + "\"   "))
    add("long-quoted-open", replace_line(L, "T0=1.05", "T0=\"1.05" + "0" * 70000))
    add("long-key", replace_line(L, "T0=1.05", ["T" * 70000 + "=5", "T0=1.05"]))
    add("long-section", ["[" + "M" * 70000 + "]", "T0=5"] + L)
    add("long-no-end", lf + b"x" * 200000)
    add("long-list", replace_line(L, "R=128 140", "R=128 140" + " 7" * 40000))
    # Values near the 130- and 260-byte buffers.
    for n in (127, 128, 129, 130, 131, 200):
        digits = "1." + "2" * (n - 2)
        add("number-%d" % n, replace_line(L, "T0=1.05", "T0=" + digits))
        add("number-quoted-%d" % n, replace_line(L, "T0=1.05", "T0=\"" + digits + "\""))
        add("number-blank-%d" % n, replace_line(L, "R1=1", "R1=" + " " * (n - 1) + "1"))
    for n in (257, 258, 259, 260, 261, 262, 300):
        body = ("128 140 " * 40)[:n - 3] + "999"
        add("list-%d" % n, replace_line(L, "R=128 140", "R=" + body))
        add("list-quoted-%d" % n, replace_line(L, "R=128 140", "R=\"" + body + "\""))
        add("list-quoted-%d-blanks" % n, replace_line(L, "R=128 140", "R=\"" + body + "\"   "))
    add("list-quoted-259-only-quote", replace_line(L, "R=128 140", "R=\"" + "1" * 258 + "\""))
    add("number-quoted-130-only", replace_line(L, "T0=1.05", "T0=\"" + "1" * 129 + "\""))
    # Bytes beyond ASCII.
    add("latin1-comment", [("; caf\xe9 r\xe9glage")] + L)
    add("latin1-in-value", replace_line(L, "R=128 140", "R=128 140 \xe9 5"))
    add("high-bytes-in-names", replace_line(L, "T0=1.05", ["T0\xff=9", "\xe9T0=8", "T0=1.05"]))
    return v


def lexical_table():
    """The cases of tests/engine/ProfileReaderTest.cpp's table, as files."""
    cases = [
        "[Matrix]\nT0=1.5\n", "[mAtRiX]\nt0=2\n", "  [ Matrix ]  \n\t T0 \t=  3.25 \t\n",
        "[CoefR]\nR0=\" a b \"\n", "[CoefR]\nR0='x'\n", "[CoefR]\nR0=\"x'\n", "[CoefR]\nR0=a\"b\"\n",
        "[CoefR]\n; R0=1\n  ;R0=2\nR0=3\n", "[CoefR]\nR0=4 ; five\n", "[CoefR]\nR0=first\nR0=second\n",
        "[CoefR]\nA=1\n[T]\nR0=t\n[CoefR]\nR0=late\n", "[T]\nR0=t\n[CoefR]\nJ=1\n", "R0=1\n[CoefR]\n",
        "[CoefR]\r\nR0=crlf\r\nL=2\r\n", "[CoefR]\nR0=end", "[CoefR]\r\nR0=cr\r",
        "\xef\xbb\xbf[CoefR]\nR0=bom\n", "[CoefR]\nR0=\n", "[CoefR]\nR0=   \n", "[CoefR]\nR0=a=b\n",
        "[CoefR]\nR0\nR0=v\n", "[Matrix]\nT01=9\nT1x=8\n", "[X]\nR0=1\n",
    ]
    return [("lexical-%02d" % i, c.encode("latin-1")) for i, c in enumerate(cases)]


def hostile(seed=5):
    rnd = random.Random(seed)
    out = []
    junk = bytes(rnd.randrange(256) for _ in range(4096))
    out.append(("junk", junk))
    out.append(("junk-then-profile", junk.replace(b"\n", b"") + b"\n[Matrix]\nT0=1\nT1=2\nT2=3\n"))
    many = "[Matrix]\n" + "".join("T%d=%d\n" % (i, i + 1) for i in range(200))
    out.append(("matrix-200", many.encode()))
    zero_at = "[Matrix]\n" + "".join("T%d=%s\n" % (i, "0" if i == 12 else "1") for i in range(40))
    out.append(("matrix-zero-at-12", zero_at.encode()))
    comments = "".join("; comment %d %s\n" % (i, "y" * 60) for i in range(20000))
    out.append(("megabytes-of-comments", (comments + "[Matrix]\nT0=1\nT1=2\nT2=3\n" + comments).encode()))
    foreign = "".join("[Foreign%d]\nT0=9\nCount=9\n" % i for i in range(5000))
    out.append(("foreign-sections", (foreign + "[Matrix]\nT0=1\nT1=2\nT2=3\n" + foreign).encode()))
    out.append(("empty", b""))
    out.append(("only-newlines", b"\n\r\n\r" * 100))
    return out


def fixtures(root):
    """The fuzzers' seed profiles and the examples."""
    out = []
    for folder in ("fuzz/corpus/profile_reader", "fuzz/corpus/activation"):
        for path in sorted((root / folder).glob("*.ini")):
            out.append(("fixture-%s-%s" % (Path(folder).name, path.stem), expand_runs(path.read_bytes())))
    for path in sorted((root / "examples").glob("*.ini")):
        out.append(("fixture-examples-" + path.stem, path.read_bytes()))
    return out


def corpus(root):
    return fixtures(root) + lexical_table() + hostile() + variants(root)


TOKENS = [b"\n", b"\r", b"\r\n", b" ", b"\t", b"=", b"[", b"]", b";", b"#", b"\"", b"'", b"\0", b"\x1a",
          b"\xa0", b"\v", b"\xef\xbb\xbf", b"\xff\xfe", b"\xfe\xff", b"[Matrix]", b"[CoefR]", b"[CurvePoint]",
          b"T0=", b"T1", b"R0=", b"Count=", b"R=", b"0", b"1", b"-", b".", b"e", b"\xe9", b"\xff"]


def mutate(data, rnd):
    """One seeded mutation of a profile: a few insertions, deletions,
    replacements, line moves and encodings. A UTF-16 file of an odd number
    of bytes is made even: Wine reads a byte past the end of such a file
    (see docs/profile-format.md), which nothing here can match."""
    data = _mutate(data, rnd)
    if data[:2] in (b"\xff\xfe", b"\xfe\xff") and len(data) % 2:
        data = data[:-1]
    return data


def _mutate(data, rnd):
    data = bytearray(data)
    for _ in range(rnd.randint(1, 6)):
        op = rnd.randrange(8)
        pos = rnd.randint(0, len(data))
        if op <= 2:
            data[pos:pos] = rnd.choice(TOKENS)
        elif op == 3 and data:
            del data[pos:pos + rnd.randint(1, 8)]
        elif op == 4 and data and pos < len(data):
            data[pos] = rnd.randrange(256)
        elif op == 5:
            lines = bytes(data).split(b"\n")
            if len(lines) > 1:
                i, j = rnd.randrange(len(lines)), rnd.randrange(len(lines))
                lines.insert(j, lines[i])
                data = bytearray(b"\n".join(lines))
        elif op == 6:
            lines = bytes(data).split(b"\n")
            if len(lines) > 1:
                i = rnd.randrange(len(lines))
                lines[i] = lines[i].replace(b"=", rnd.choice([b" = ", b"\t=", b"==", b""]), 1)
                data = bytearray(b"\n".join(lines))
        elif op == 7:
            lines = bytes(data).split(b"\n")
            if lines:
                i = rnd.randrange(len(lines))
                if lines[i].startswith(b"[") or rnd.random() < 0.3:
                    lines[i] = lines[i].replace(b"]", rnd.choice([b"", b"]]", b"] x", b" ]"]), 1)
                data = bytearray(b"\n".join(lines))
    r = rnd.random()
    if r < 0.05:
        return b"\xff\xfe" + bytes(data).decode("latin-1").encode("utf-16-le")
    if r < 0.08:
        return b"\xfe\xff" + bytes(data).decode("latin-1").encode("utf-16-be")
    if r < 0.12:
        return b"\xef\xbb\xbf" + bytes(data)
    if r < 0.15:
        return b"\xef\xbb\xbf" + bytes(data).decode("latin-1").encode("utf-8")
    if r < 0.22:
        return bytes(data).replace(b"\n", b"\r\n")
    if r < 0.25:
        return bytes(data).replace(b"\n", b"\r")
    return bytes(data)
