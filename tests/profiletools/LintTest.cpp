// The lint checks: one small profile for each mistake, with the diagnostics
// it must give (line, column, severity, check) and a part of each message.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <string>
#include <vector>

#include "TempProfile.h"
#include "engine/ProfileReader.h"
#include "profile/lint/ProfileLint.h"
#include "profile/lint/ProfileScan.h"

namespace {

using tintara::lint::Diagnostic;
using tintara::lint::Severity;
// Short names keep each row of the table in Cases readable.
constexpr Severity E = Severity::Error;
constexpr Severity W = Severity::Warning;

// Lines 1 to 13: a 3 x 3 matrix with an offset whose zero weights are 1e-50.
std::string Matrix12(const std::string &extra = "") {
    std::string text = "[Matrix]\n";
    for (int i = 0; i < 12; ++i)
        text += "T" + std::to_string(i) + "=" + (i % 5 == 0 ? "1" : "1e-50") + "\n";
    return text + extra;
}

// Lines after the matrix: identity polynomials, 21 lines.
std::string Identity() { return tintara::test::IdentityCoefficients(); }

std::string Good(const std::string &extra = "") { return Matrix12() + Identity() + extra; }

// Only the first occurrence is replaced. If the text is missing, the failure is recorded with its
// name, and replace then throws std::out_of_range, which ends the test.
std::string Replace(std::string text, const std::string &from, const std::string &to) {
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// Gives exactly count entries, none of them zero, so the number of entries is the only thing a
// case varies. As in Matrix12, Tn stands on line n + 2.
std::string Weights(int count) {
    std::string text = "[Matrix]\n";
    for (int i = 0; i < count; ++i)
        text += "T" + std::to_string(i) + "=0.5\n";
    return text;
}

// The text as a UTF-16 little-endian file with its byte-order mark.
std::string Utf16(const std::string &ascii) {
    // The two bytes of the mark come first, so a case can drop them with substr(2).
    std::string bytes = "\xFF\xFE";
    // In little-endian order the low byte comes first and the high byte is zero. That is right for
    // ASCII only; other characters would need a real conversion.
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// One character is exchanged for another, so each line number and column stays what it was with
// the usual line ends.
std::string CrOnly(std::string text) {
    for (char &c : text)
        if (c == '\n')
            c = '\r';
    return text;
}

// Lines and columns count from 1, and a column counts bytes of the line, with the key and its '='
// included: the value of T5 starts in column 4.
struct Expected {
    int line;
    int column;
    Severity severity;
    std::string code;
    std::string text; // part of the message
};

// The expected diagnostics are compared one by one, so their order matters: by line, then by
// column. An empty list demands that lint says nothing at all, warnings included.
struct LintCase {
    std::string name;
    std::string profile;
    std::vector<Expected> expected;
};

std::vector<LintCase> Cases() {
    // The value is 2 + 140 = 142 characters long, of which 129 are read. For a single number the
    // value-cut warning points at the start of the value: column 4 after "T0=", or column 5 when a
    // quote comes first.
    const std::string long129 = "1." + std::string(140, '0');
    // The list grows to 7 + 150 x 2 = 307 characters. With "R=" in front, the third integer starts
    // in column 3 + 8 = 11, where points-extra points. The first character past the 259 that are
    // read is in column 3 + 259 = 262, where value-cut points: for a list the warning marks the
    // cut and not the start.
    std::string longList = "128 128";
    for (int i = 0; i < 150; ++i)
        longList += " 5";
    return {
        {"clean", Good("[CurvePoint]\nCount=1 0 0\nR=128 140\n"), {}},
        {"zero ends the matrix",
         Replace(Weights(12), "T5=0.5", "T5=0") + Identity(),
         {{5, 1, W, "matrix-left-over", "T3, T4 are left over"},
          {7, 1, E, "matrix-list-ended", "T5='0' reads as 0 and ends the [Matrix] list: N = 5, T = 1 (red alone); "
                                         "T6 to T11 are ignored"}}},
        {"gap in the matrix",
         Replace(Weights(12), "T3=0.5\n", "") + Identity(),
         {{1, 1, E, "matrix-list-ended", "T3 is missing and ends the [Matrix] list: N = 3, T = 1 (red alone); T4 to "
                                         "T11 are ignored"}}},
        {"empty weight ends the matrix",
         Replace(Weights(12), "T6=0.5", "T6=") + Identity(),
         {{8, 1, E, "matrix-list-ended", "T6 is empty and ends the [Matrix] list: N = 6, T = 2 (red and green)"}}},
        {"no model for the count",
         Weights(15) + Identity(),
         {{1, 1, E, "matrix-no-model", "the engine refuses the profile: 15 [Matrix] entries give 5 terms, which no model has"}}},
        {"count below one term", Weights(2) + Identity(), {{1, 1, E, "matrix-no-model", "2 [Matrix] entries give 0 terms"}}},
        {"too many entries", Weights(110) + Identity(), {{1, 1, E, "matrix-no-model", "the engine refuses the profile: 108 or more [Matrix] entries: the longest model has 35 terms"}}},
        {"entries left over",
         Matrix12("T12=0.5\n") + Identity(),
         {{14, 1, W, "matrix-left-over", "N = 13 is not a multiple of 3: T12 is left over"}}},
        {"no matrix", Identity(), {{1, 1, E, "no-matrix", "no [Matrix] section: N = 0"}}},
        {"matrix without entries",
         "[Matrix]\n; none yet\n" + Identity(),
         {{1, 1, E, "no-matrix-entries", "T0 is missing and ends the [Matrix] list: N = 0, so every channel sum is 0"}}},
        {"polynomial section missing",
         Matrix12() + Replace(Identity(), "[CoefB]\nB0=0\nB1=1\nB2=0\nB3=0\nB4=0\nB5=0\n", ""),
         {{1, 1, E, "coef-section-missing", "no [CoefB] section: every blue coefficient defaults to 1"}}},
        {"coefficient missing",
         Matrix12() + Replace(Identity(), "R3=0\n", ""),
         {{14, 1, E, "coef-key-missing", "R3 is missing from [CoefR]: it counts as 1, not 0"},
          {14, 1, W, "input-clamps", "red input polynomial leaves 0..1 and its table clamps over inputs"}}},
        {"empty coefficient",
         Matrix12() + Replace(Identity(), "R2=0", "R2="),
         {{17, 1, W, "empty-value", "R2 is empty: it reads as 0, not as the default 1"}}},
        {"coefficient not a number",
         Matrix12() + Replace(Identity(), "R0=0", "R0=zero"),
         {{15, 4, E, "not-a-number", "R0='zero' does not start with a number and reads as 0"}}},
        {"decimal comma",
         Replace(Matrix12(), "T5=1", "T5=1,5") + Identity(),
         {{7, 5, E, "decimal-comma", "T5='1,5' reads as 1: the decimal point is a full stop"}}},
        {"text after a number",
         Matrix12() + Replace(Identity(), "R1=1", "R1=1 ; identity"),
         {{16, 5, W, "trailing-text", "text after the number is ignored: R1='1 ; identity' reads as 1"}}},
        {"beyond single precision",
         Replace(Matrix12(), "T10=1", "T10=1e39") + Identity(),
         {{12, 5, W, "beyond-single", "stored as an infinity"}}},
        {"number cut at 129 characters",
         Replace(Matrix12(), "T0=1", "T0=" + long129) + Identity(),
         {{2, 4, W, "value-cut", "T0 is 142 characters long: only the first 129 are read"}}},
        {"input table clamps",
         Matrix12() + Replace(Replace(Identity(), "G0=0", "G0=-0.1"), "G1=1", "G1=1.2"),
         {{21, 1, W, "input-clamps", "inputs 0 to 21 (to 0), inputs 234 to 255 (to 255): 44 levels are lost"}}},
        {"unread keys",
         Matrix12("T01=5\nT 1=3\n") + Replace(Identity(), "[CoefG]", "R6=1\n[CoefG]"),
         {{14, 1, W, "unread-key", "key 'T01' is never read"},
          {15, 1, W, "unread-key", "key 'T 1' is never read"},
          {23, 1, W, "unread-key", "key 'R6' is never read"}}},
        {"duplicate section",
         Good("[matrix]\nT0=5\n"),
         {{35, 1, W, "duplicate-section", "second [matrix] section (the first is on line 1)"}}},
        {"duplicate key",
         Matrix12("t3=7\n") + Identity(),
         {{14, 1, W, "duplicate-key", "second t3 in [Matrix] (the first is on line 5): only the first is read"}}},
        {"stray lines",
         "TX=1\n" + Replace(Matrix12(), "T4=1e-50\n", "T4=1e-50\njust words\n") + Identity(),
         {{1, 1, W, "outside-section", "before any section"}, {8, 1, W, "not-key-value", "this line has no '='"}}},
        {"unknown section", Good("[CurvePoints]\nCount=1 0 0\n"), {{35, 1, W, "unread-section", "[CurvePoints]"}}},
        {"count above ten",
         Good("[CurvePoint]\nCount=12 0 0\nR=20 20 40 40 60 60 80 80 100 100 120 120 140 140 160 160 180 180 200 200 "
              "220 220 240 240\n"),
         {{36, 7, W, "count-cut", "Count 12 for red: only the first 10 points are read"},
          {37, 75, W, "points-extra", "R holds 24 integers: those after the first 20 (10 points) are ignored"}}},
        {"count with a fourth number",
         Good("[CurvePoint]\nCount=1 0 0 2\nR=128 140\n"),
         {{36, 13, W, "count-extra", "Count holds 4 numbers"}}},
        {"list shorter than its count",
         Good("[CurvePoint]\nCount=2 0 0\nR=64 70\n"),
         {{37, 1, E, "points-short", "R holds 2 integers, 2 points need 4: the missing ones count as 0, so point 2 "
                                     "becomes (0, 0) and the red table is not rebuilt"}}},
        {"count without a list",
         Good("[CurvePoint]\nCount=0 1 0\n"),
         {{35, 1, E, "points-short", "G is missing, 1 point needs 2 integers"}}},
        {"list without a count",
         Good("[CurvePoint]\nCount=1\nR=128 140\nB=100 90\n"),
         {{38, 1, W, "points-unused", "B is never read: Count gives blue no points"}}},
        {"two points on one x",
         Good("[CurvePoint]\nCount=2 0 0\nR=100 90 100 120\n"),
         {{37, 1, E, "points-same-x", "point 2 of red shares x = 100 with point 1: there is no curve"}}},
        {"point on a fixed x",
         Good("[CurvePoint]\nCount=0 0 1\nB=255 100\n"),
         {{37, 1, E, "points-same-x", "point 1 of blue shares x = 255 with the fixed point (255, 255)"}}},
        {"point outside 0..255",
         Good("[CurvePoint]\nCount=1 0 0\nR=128 260\n"),
         {{37, 3, W, "point-range", "point (128, 260) of red lies outside 0..255"}}},
        {"curve not monotonic",
         Good("[CurvePoint]\nCount=2 0 0\nR=64 200 192 60\n"),
         {{37, 1, W, "curve-falls", "the red tone curve is not monotonic: it falls from"}}},
        // The engine's table truncates: a dip of less than a level leaves it
        // flat, and a curve just under a level makes it fall by one.
        {"curve dips within a level", Good("[CurvePoint]\nCount=2 0 0\nR=10 0 12 0\n"), {}},
        {"table falls by one level",
         Good("[CurvePoint]\nCount=2 0 0\nR=10 0 11 1\n"),
         {{37, 1, W, "curve-falls", "it falls from 255 at input 254 to 254 at input 255"}}},
        {"list cut at 259 characters",
         Good("[CurvePoint]\nCount=1 0 0\nR=" + longList + "\n"),
         {{37, 11, W, "points-extra", "those after the first 2"},
          {37, 262, W, "value-cut", "R is 307 characters long: only the first 259 are read"}}},
        {"decimal comma in a list",
         Good("[CurvePoint]\nCount=2,0,0\nR=128 140\n"),
         {{36, 8, E, "decimal-comma", "'2,0,0' in Count reads as 2"},
          {37, 1, E, "points-short", "R holds 2 integers, 2 points need 4"}}},
        {"word in a list",
         Good("[CurvePoint]\nCount=1 0 0\nR=128 high\n"),
         {{37, 7, W, "not-an-integer", "'high' in R is not an integer and reads as 0"}}},
        {"recorded colour space", Good("[Tintara]\n; fitted from 24 patches\nSpace=adobe-rgb\n"), {}},
        {"unknown colour space",
         Good("[Tintara]\nSpace=display-p3\n"),
         {{36, 7, W, "unknown-space", "Space='display-p3' is not a colour space the tools know"}}},
        {"Windows file: byte-order mark, CRLF, case, quotes",
         "\xEF\xBB\xBF[matrix]\r\nt0 = \"0.5\"\r\nT1=0\r\nT2=0.5\r\n" + Identity(),
         {{3, 1, E, "matrix-list-ended", "T1='0' reads as 0 and ends the [Matrix] list: the engine refuses the profile: 1 [Matrix] entries give 0 terms"}}},
        // The reader's other rules: lines may end at a CR alone, a section
        // runs to the last ']', a name ends at a NUL, '#' lines are keys no
        // one asks for, Ctrl-Z is a blank, UTF-16 files read as text.
        {"CR line ends", CrOnly(Replace(Good(), "T5=1\n", "T5=0\n")),
         {{5, 1, W, "matrix-left-over", "T3, T4 are left over"},
          {7, 1, E, "matrix-list-ended", "T5='0' reads as 0 and ends the [Matrix] list: N = 5"}}},
        {"CR LF and CR mixed", Replace(Good(), "T0=1\nT1=1e-50\n", "T0=1\r\rT1=1e-50\r\n"), {}},
        {"section to the last bracket",
         Good("[CurvePoint] ; see [x]\nCount=1 0 0\n"),
         {{35, 1, W, "unread-section", "section [CurvePoint] ; see [x] is never read"}}},
        {"bracket line without a closing bracket",
         Replace(Good(), "[CoefG]\n", "[CoefG]\n[Note\n"),
         {{22, 1, W, "not-key-value", "key '[Note' without a value"}}},
        {"name ends at NUL, hash comments, Ctrl-Z",
         Replace(Good("# fitted\n\x1a"), "T5=1\n", std::string("T5\0note=1\n", 10)), {}},
        {"key without '=' in the matrix",
         Replace(Good(), "T4=1e-50\n", "T4\nT4=1e-50\n"),
         {{5, 1, W, "matrix-left-over", "T3 is left over"},
          {6, 1, W, "not-key-value", "key 'T4' without a value, which reads as missing"},
          {6, 1, E, "matrix-list-ended", "T4 has no '=' and reads as missing and ends the [Matrix] list: N = 4"},
          {7, 1, W, "duplicate-key", "second T4 in [Matrix] (the first is on line 6)"}}},
        {"coefficient without '='",
         Replace(Good(), "R2=0\n", "R2\n"),
         {{14, 1, W, "input-clamps", "the red input polynomial leaves 0..1"},
          {17, 1, W, "not-key-value", "key 'R2' without a value"},
          {17, 1, E, "coef-key-missing", "R2 has no '=': it reads as missing and counts as 1, not 0"}}},
        // Cut before its closing quote comes off, a quoted value of exactly
        // 129 characters loses the last of them.
        {"quoted value of 129 characters",
         Replace(Good(), "T0=1\n", "T0=\"1." + std::string(126, '0') + "5\"\n"),
         {{2, 5, W, "value-cut", "T0 is 129 characters long: only the first 128 are read"}}},
        {"UTF-16 file without its byte-order mark", Utf16(Good()).substr(2),
         {{1, 1, E, "utf16-without-mark", "the file is UTF-16 without a byte-order mark"}}},
        {"UTF-16 file", Utf16(Replace(Good(), "T5=1\n", "T5=1,5\n")),
         {{7, 5, E, "decimal-comma", "T5='1,5' reads as 1"}}},
    };
}

// Puts a whole result into a failure message, one diagnostic a line, so that a wrong count shows
// what was found.
std::string Describe(const std::vector<Diagnostic> &diagnostics) {
    std::string text;
    for (const Diagnostic &d : diagnostics)
        text += std::to_string(d.line) + ":" + std::to_string(d.column) + " " +
                (d.severity == Severity::Error ? "error " : "warning ") + d.code + ": " + d.message + "\n";
    return text;
}

TEST(Lint, OneProfileForEachMistake) {
    tintara::test::TempDir dir;
    for (const LintCase &c : Cases()) {
        // Each case overwrites the same file, so it is linted before the next one is written.
        std::string path = dir.Write("case.ini", c.profile);
        std::vector<Diagnostic> got = tintara::lint::LintProfile(path);
        // The sizes must match before the loop below indexes both lists. A wrong count ends the
        // whole test, so later cases are not run until it is put right, whereas a wrong field lets
        // the others be checked.
        ASSERT_EQ(got.size(), c.expected.size()) << c.name << "\n" << Describe(got);
        for (std::size_t i = 0; i < got.size(); ++i) {
            const Expected &e = c.expected[i];
            EXPECT_EQ(got[i].line, e.line) << c.name << ": " << got[i].message;
            EXPECT_EQ(got[i].column, e.column) << c.name << ": " << got[i].message;
            EXPECT_EQ(got[i].severity, e.severity) << c.name << ": " << got[i].message;
            EXPECT_EQ(got[i].code, e.code) << c.name << ": " << got[i].message;
            // Only a part of the message is fixed, which lets a row leave out wording that is not
            // its point.
            EXPECT_NE(got[i].message.find(e.text), std::string::npos) << c.name << ": " << got[i].message;
            // A hint is required of each diagnostic, though its wording is left open.
            EXPECT_FALSE(got[i].hint.empty()) << c.name;
        }
    }
}

// A file that is something else gets the one not-a-profile error, saying
// what it looks like: each image signature the image library reads, a
// CGATS file by its first line or its keywords, binary data, text without
// a section the engine reads. A profile with such a section stays a profile.
TEST(Lint, WhatAFileThatIsNoProfileLooksLike) {
    // The bytes begin like a section, but a NUL and control characters follow, and the file has to
    // be named as binary data all the same. sizeof counts the closing NUL of the literal, hence
    // the - 1, and giving the length keeps what follows the first NUL.
    const char raw[] = "[x]\0\x01\x02 no sections";
    const std::string binary(raw, sizeof raw - 1);
    // The TIFF rows give their length because a NUL is part of the signature: from a plain
    // literal, "MM\0*" would keep only "MM". The last two rows look like nothing known, so they
    // expect the plain message about the missing [Matrix] section.
    const struct {
        const char *name;
        std::string bytes;
        const char *looks; // nullptr: a profile
    } cases[] = {
        {"TIFF, little-endian", std::string("II*\0\x08\0\0\0", 8), "a TIFF image"},
        {"TIFF, big-endian", std::string("MM\0*\0\0\0\x08", 8), "a TIFF image"},
        {"BigTIFF, little-endian", std::string("II+\0\x08\0\0\0", 8), "a TIFF image"},
        {"BigTIFF, big-endian", std::string("MM\0+\0\x08\0\0", 8), "a TIFF image"},
        {"PNG", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR", "a PNG image"},
        {"JPEG", "\xff\xd8\xff\xe0\0\x10JFIF", "a JPEG image"},
        {"binary PPM", "P6\n2 2\n255\n\x01\x02", "a PNM image"},
        {"plain PPM", "P3 2 2 255 1 2 3", "a PNM image"},
        {"PAM", "P7\nWIDTH 2\n", "a PNM image"},
        {"CGATS, by its first line", "CGATS.17\nORIGINATOR \"x\"\n", "a CGATS measurement file"},
        {"IT8 reference, by its first line", "IT8.7/2\nORIGINATOR \"x\"\n", "a CGATS measurement file"},
        {"CGATS, by its keywords", "ORIGINATOR \"x\"\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\n",
         "a CGATS measurement file"},
        {"binary data", binary, "binary data"},
        {"text", "notes about the scanner\nno sections here\n", nullptr},
        {"P8 is no PNM", "P8\nnotes\n", nullptr},
    };
    tintara::test::TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The name ends in .ini for each row, so what the file looks like can only come from its
        // bytes.
        const std::vector<Diagnostic> got = tintara::lint::LintProfile(dir.Write("file.ini", c.bytes));
        // There is a single diagnostic: once a file is found to be no profile, the checks for
        // missing sections and coefficients add nothing.
        ASSERT_EQ(got.size(), 1u) << Describe(got);
        EXPECT_EQ(got[0].code, "not-a-profile");
        EXPECT_EQ(got[0].severity, Severity::Error);
        EXPECT_EQ(got[0].line, 0);
        EXPECT_EQ(got[0].message, c.looks ? std::string("not a profile: it looks like ") + c.looks
                                          : std::string("not a profile: no [Matrix] section"));
    }
    // Without [Matrix] but with a section the engine reads: a profile with
    // an error, checked as one.
    for (const Diagnostic &d :
         tintara::lint::LintProfile(dir.Write("file.ini", "[CurvePoint]\nCount=1 0 0\nR=128 140\n")))
        EXPECT_NE(d.code, "not-a-profile") << d.message;
}

TEST(Lint, BundledExamplesAreClean) {
    for (const char *name : {"example.ini", "positive.ini"}) {
        // The list must be empty, so a warning fails this test as well as an error would. Examples
        // that are edited have to stay free of both.
        std::vector<Diagnostic> got = tintara::lint::LintProfile(std::string(TINTARA_EXAMPLES_DIR) + "/" + name);
        EXPECT_TRUE(got.empty()) << name << "\n" << Describe(got);
    }
}

TEST(Lint, FileThatDoesNotOpen) {
    tintara::test::TempDir dir;
    // The folder exists and the file was not written, so opening is what fails.
    std::vector<std::string> paths = {dir.Path() + "/missing.ini"};
#if !defined(_WIN32)
    // A FIFO would block an open or a read that waited for a writer.
    const std::string fifo = dir.Path() + "/fifo.ini";
    // Nothing ever opens the FIFO for writing, so a blocking open would hang the test and not fail
    // it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    paths.push_back(fifo);
#endif
    // The missing file and the FIFO have to end alike, in one cannot-open error for the whole
    // file.
    for (const std::string &path : paths) {
        std::vector<Diagnostic> got = tintara::lint::LintProfile(path);
        ASSERT_EQ(got.size(), 1u) << path;
        EXPECT_EQ(got[0].code, "cannot-open");
        EXPECT_EQ(got[0].line, 0);
        EXPECT_EQ(got[0].severity, Severity::Error);
    }
    // A folder is named as one: "does not open" would send the user
    // looking for a missing file.
    std::vector<Diagnostic> folder = tintara::lint::LintProfile(dir.Path());
    ASSERT_EQ(folder.size(), 1u);
    EXPECT_EQ(folder[0].code, "not-a-profile");
    EXPECT_EQ(folder[0].message, "is a folder, not a profile");
    EXPECT_EQ(folder[0].severity, Severity::Error);
    // A folder can hold no profile for the engine to read, so the diagnostic must also carry the
    // mark that the engine refuses it.
    EXPECT_TRUE(folder[0].engineRefuses);
}

// Hostile sizes: a file of many keys or sections must not take time or
// memory that grows with the square of its length, and a file past the
// scan's limit is reported, not read over and over.
TEST(Lint, ManyKeysAndLongFiles) {
    tintara::test::TempDir dir;
    const int keys = 50000;
    // The second [Matrix] is the one duplicate expected below, and [Other] the one section that is
    // not read.
    std::string many = Good("[Matrix]\n[Other]\n");
    std::string matrixKeys, otherKeys;
    // The matrix keys run from T200 to T50199. They are all different, so none of them may be
    // reported as a duplicate, and a search through all earlier keys for each new one would take
    // over a thousand million comparisons.
    for (int i = 0; i < keys; ++i) {
        matrixKeys += "T" + std::to_string(200 + i) + "=1\n";
        otherKeys += "k" + std::to_string(i) + "=1\n";
    }
    // The keys go into the first [Matrix], after T11 and before its end. The list still stops at
    // the missing T12, which leaves all 50000 of them ignored.
    many = Replace(many, "T11=1e-50\n", "T11=1e-50\n" + matrixKeys);
    // k0 occurs twice in [Other]. It must not be counted, because keys are compared only in
    // sections that are read.
    many += otherKeys + "k0=again\n";
    // Past the limit the file would be reported as cut and its keys not checked, so the test would
    // no longer show what it is for.
    ASSERT_LT(many.size(), tintara::lint::kMaxScannedChars);
    std::vector<Diagnostic> got = tintara::lint::LintProfile(dir.Write("many.ini", many));
    std::size_t unreadSection = 0, duplicates = 0;
    for (const Diagnostic &d : got) {
        // The comparison adds 1 when it is true and 0 when it is not.
        unreadSection += d.code == "unread-section";
        duplicates += d.code == "duplicate-section" || d.code == "duplicate-key";
    }
    EXPECT_EQ(unreadSection, 1u) << Describe(got);
    EXPECT_EQ(duplicates, 1u) << Describe(got); // the second [Matrix]; keys of [Other] are not looked at
    ASSERT_FALSE(got.empty());
    // The ended list is reported on the [Matrix] line, the first of the file, and so comes before
    // the rest. Twelve entries make a valid model and a missing T12 alone is no mistake; it is the
    // keys after the gap that make it one.
    EXPECT_EQ(got.front().code, "matrix-list-ended") << Describe(got);
    EXPECT_NE(got.front().message.find("T200 to T" + std::to_string(199 + keys) + " are ignored"), std::string::npos)
        << got.front().message;

    std::string sections;
    // Adds eight characters at a time until the text alone is past the limit, and Good puts more
    // in front of it.
    while (sections.size() <= tintara::lint::kMaxScannedChars)
        sections += "[s]\nk=1\n";
    got = tintara::lint::LintProfile(dir.Write("long.ini", Good(sections)));
    // The warning about the cut stands alone: the many repeated and unread [s] sections add no
    // diagnostics of their own.
    ASSERT_EQ(got.size(), 1u) << Describe(got);
    EXPECT_EQ(got[0].code, "file-cut");
    EXPECT_EQ(got[0].severity, Severity::Warning);
}

// The scan finds where values are; the engine's reader says what they are.
// For every first section and first key the two must agree, or lint would
// point at the wrong place.
TEST(Lint, ScanAgreesWithTheEnginesReader) {
    // Each text strains other reading rules: blanks and quotes around values, names that differ
    // only in case, repeated sections and keys, brackets without a partner, lone CRs, NULs, a
    // byte-order mark, UTF-16, and bytes outside ASCII that are or are not valid UTF-8. The text
    // with NULs needs its length, 45, which has to be counted anew when the text is edited.
    const std::vector<std::string> profiles = {
        "\xEF\xBB\xBF[Matrix]\r\nT0 = 1.5 \r\n\tT1\t=\t'2'\r\nT2=\"3\r\n",
        "[ CoefR ]\nR0=\"\"\nR1=  \"x\"  \nr1=dup\n[Other]\nR0=5\n[coefr]\nR2=second\n",
        "; comment\n  ;indented comment\n[CurvePoint] trailing\nCount=1 2 3\nR=1  2   3 \n==\n[Open\nk=v\n",
        "key=before\n[A]\nnoequals\n k = \"quoted 'inner'\" \n[A]\nk=again\n",
        "[A]\rk1=v1\r\r\nk2\x0b=\fv2\x1a\n[B]]\nk=3\n[C] ; [x]\nk=4\n[D\nk=5\n",
        std::string("[A\0x]\nk\0y=1\nv=\"q\0\"\nw='a'\0b\nmissing\nmissing=6\n", 45),
        "\xEF\xBB\xBF[A]\nk=caf\xC3\xA9\nn\xC3\xA9=1\nbad=\xC3(\n",
        Utf16("[A]\r\nk= 7 \r\n[B]\nj=\"8\"\n"),
        "[A]\nk=\xE9t\xE9\n",
    };
    tintara::test::TempDir dir;
    for (const std::string &text : profiles) {
        std::string path = dir.Write("scan.ini", text);
        tintara::lint::ProfileScan scan = tintara::lint::ScanProfile(path);
        ASSERT_TRUE(scan.opened);
        int checked = 0;
        for (const tintara::lint::ScannedSection &section : scan.sections) {
            // FindSection gives the first section of a name, so another address means that this
            // one is a later duplicate. The engine's reader never looks into it, and there is
            // nothing to compare. The loop must use a reference, as a copy would have an address
            // of its own and each section would be skipped.
            if (tintara::lint::FindSection(scan, section.name) != &section)
                continue;
            for (const tintara::lint::ScannedKey &key : section.keys) {
                // The same holds for keys: of R0, R1 and a later r1, only the first two are
                // compared.
                if (tintara::lint::FindKey(section, key.name) != &key)
                    continue;
                char value[256];
                // The default text is one that no profile here contains, so a key that reads as
                // missing is told from one that is empty, such as R0="".
                tintara::ReadProfileString(section.name.c_str(), key.name.c_str(), "(missing)", value, sizeof value,
                                           path.c_str());
                // A line without '=' is a key without a value, and the reader must then answer
                // with the default. A later line with the same name and a value does not take its
                // place: "missing" followed by "missing=6" reads as missing.
                EXPECT_EQ(key.hasValue ? key.value : "(missing)", value)
                    << "[" << section.name << "] " << key.name << " in\n" << text;
                ++checked;
            }
        }
        // If the scan found no sections or keys, the loops would compare nothing and the test
        // would pass, so at least one comparison is required of each text.
        EXPECT_GT(checked, 0) << text;
    }
}

} // namespace
