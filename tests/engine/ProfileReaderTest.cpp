/*
 * Writes small profiles to a temporary directory and reads single values back with
 * ReadProfileString, which looks up a key in a section and puts its value, or the default, into a
 * buffer of given size. A table covers the rules for lines, names, blanks, quotes and encodings;
 * the tests after it cover cutting to the buffer and lines longer than the reader keeps. One test
 * goes through LoadTintaraData, to show what the engine makes of a value with a NUL in it.
 */
#include <gtest/gtest.h>

#include <string>

#include "TempProfile.h"
#include "engine/ProfileReader.h"
#include "engine/TintaraEngine.h"
#include "EngineInternals.h"

using tintara::test::Fields;


using tintara::ReadProfileString;
using tintara::test::TempDir;

namespace {

// The buffer starts out full of 0x7f, so a terminator that was not written would be noticed. The
// returned length leaves the terminator out and is therefore its index.
std::string Read(const std::string &path, const char *section, const char *key, const char *def = "DEF",
                 std::size_t size = 130) {
    std::string buffer(size, '\x7f');
    std::size_t len = ReadProfileString(section, key, def, buffer.data(), size, path.c_str());
    EXPECT_EQ(buffer[len], '\0');
    return buffer.substr(0, len);
}

using namespace std::string_literals;

// file is a std::string because some cases hold NUL bytes, which the s suffix keeps; expected can
// be a C string, as no expected value contains one.
struct LexicalCase {
    const char *name;
    std::string file;
    const char *section;
    const char *key;
    const char *expected;
};

// DEF as the expected text means that the default came back, which keeps an absent key apart from
// an empty value. Some literals are split, as in "\xa0" "2", so that the escape does not take in
// the next digit. In the narrowed UTF-16 case U+FF11 becomes '1', U+20AC becomes 0x80 and U+4E00
// becomes '?'. In the UTF-8 case the four-byte sequence and the lone \xff together give the three
// question marks.
const LexicalCase kLexicalCases[] = {
    {"plain", "[Matrix]\nT0=1.5\n", "Matrix", "T0", "1.5"},
    {"section and key ignore case", "[mAtRiX]\nt0=2\n", "Matrix", "T0", "2"},
    {"blanks around names and value", "  [ Matrix ]  \n\t T0 \t=  3.25 \t\n", "Matrix", "T0", "3.25"},
    {"double quotes removed", "[S]\nK=\" a b \"\n", "S", "K", " a b "},
    {"single quotes removed", "[S]\nK='x'\n", "S", "K", "x"},
    {"unmatched quotes kept", "[S]\nK=\"x'\n", "S", "K", "\"x'"},
    {"quote inside kept", "[S]\nK=a\"b\"\n", "S", "K", "a\"b\""},
    {"comment line skipped", "[S]\n; K=1\n  ;K=2\nK=3\n", "S", "K", "3"},
    {"no inline comments", "[S]\nK=4 ; five\n", "S", "K", "4 ; five"},
    {"first matching key wins", "[S]\nK=first\nK=second\n", "S", "K", "first"},
    {"only first matching section", "[S]\nA=1\n[T]\nK=t\n[S]\nK=late\n", "S", "K", "DEF"},
    {"key of another section", "[T]\nK=t\n[S]\nJ=1\n", "S", "K", "DEF"},
    {"key before any section", "K=1\n[S]\n", "S", "K", "DEF"},
    {"CRLF line ends", "[S]\r\nK=crlf\r\nL=2\r\n", "S", "K", "crlf"},
    {"last line without end", "[S]\nK=end", "S", "K", "end"},
    {"last line CR without LF", "[S]\r\nK=cr\r", "S", "K", "cr"},
    {"byte-order mark skipped", "\xEF\xBB\xBF[S]\nK=bom\n", "S", "K", "bom"},
    {"empty value is not the default", "[S]\nK=\n", "S", "K", ""},
    {"blank value is empty", "[S]\nK=   \n", "S", "K", ""},
    {"equals in value kept", "[S]\nK=a=b\n", "S", "K", "a=b"},
    {"key without equals hides a later one", "[S]\nK\nK=v\n", "S", "K", "DEF"},
    {"other line without equals passed over", "[S]\nsome words\nK=v\n", "S", "K", "v"},
    {"key is not a prefix match", "[S]\nT01=9\nT1x=8\n", "S", "T1", "DEF"},
    {"missing section", "[X]\nK=1\n", "S", "K", "DEF"},
    // The rules of the Windows reader, as the differential test against it
    // found them.
    {"CR alone ends lines", "[S]\rJ=1\rK=cr\r", "S", "K", "cr"},
    {"LF CR ends one line", "[S]\n\rK=lfcr\n\r", "S", "K", "lfcr"},
    {"hash line is a key no one asks for", "[S]\n#K=1\nK=2\n", "S", "K", "2"},
    {"section without ']' is a key line", "[T]\nK=t\n[S\nK=s\n", "S", "K", "DEF"},
    {"keys after it stay in the section before", "[S]\nJ=1\n[T\nK=s\n", "S", "K", "s"},
    {"name runs to the last ']'", "[S]]\nK=1\n", "S", "K", "DEF"},
    {"text after ']' ignored", "[S] ; note\nK=1\n", "S", "K", "1"},
    {"bracketed note after the name", "[S] ; see [x]\nK=1\n", "S", "K", "DEF"},
    {"blanks inside brackets trimmed", "[ \tS ]\nK=1\n", "S", "K", "1"},
    {"section name ends at NUL", "[S\0x]\nK=1\n"s, "S", "K", "1"},
    {"key name ends at NUL", "[S]\nK\0x=1\n"s, "S", "K", "1"},
    {"blank before NUL in a name counts", "[S]\nK \0=1\n"s, "S", "K", "DEF"},
    {"value ends at NUL, quotes before it", "[S]\nK=\"1\"\0x\n"s, "S", "K", "1"},
    {"Ctrl-Z and other C blanks trimmed", "[S]\n\x1a\vK\f=\x1a 2\x1a\n", "S", "K", "2"},
    {"no-break space is not a blank", "[S]\nK=\xa0" "2\n", "S", "K", "\xa0" "2"},
    {"lone quote kept", "[S]\nK=\"\n", "S", "K", "\""},
    {"empty quotes give empty text", "[S]\nK=''\n", "S", "K", ""},
    {"UTF-16 LE", "\xff\xfe[\0S\0]\0\r\0\n\0K\0=\0" "1\0"s, "S", "K", "1"},
    {"UTF-16 BE", "\xfe\xff\0[\0S\0]\0\n\0K\0=\0" "2"s, "S", "K", "2"},
    {"UTF-16 odd last byte dropped", "\xff\xfe[\0S\0]\0\n\0K\0=\0" "3\0x"s, "S", "K", "3"},
    {"UTF-16 beyond Latin-1 narrowed", "\xff\xfe[\0S\0]\0\n\0K\0=\0\x11\xff\xac\x20\x00\x4e"s, "S", "K",
     "1\x80?"},
    {"UTF-8 narrowed", "\xef\xbb\xbf[S]\nK=\xc3\xa9\xe2\x82\xac\xef\xbc\x91\xf0\x9f\x98\x80\xff\n", "S", "K",
     "\xe9\x80" "1???"},
    {"names asked for lose their blanks", "[S]\nK=1\n", " S\t", " K ", "1"},
};

} // namespace

TEST(ProfileReader, LexicalRules) {
    TempDir dir;
    // The cases share one path, so a reader that held on to an earlier file's contents would give
    // wrong answers.
    for (const LexicalCase &c : kLexicalCases) {
        std::string path = dir.Write("p.ini", c.file);
        EXPECT_EQ(Read(path, c.section, c.key), c.expected) << c.name;
    }
}

TEST(ProfileReader, MissingFileGivesDefault) {
    TempDir dir;
    EXPECT_EQ(Read(dir.Path() + "/absent.ini", "S", "K", "0"), "0");
}

TEST(ProfileReader, ValueAndDefaultAreCutToBufferSizeMinusOne) {
    TempDir dir;
    std::string longValue(300, '7');
    std::string path = dir.Write("p.ini", "[S]\nK=" + longValue + "\n");
    // 129 characters and the terminator fill the 130 bytes. The default is held to the same limit:
    // 4 bytes take "abc".
    EXPECT_EQ(Read(path, "S", "K", "", 130), std::string(129, '7'));
    EXPECT_EQ(Read(path, "S", "K", "", 260), std::string(259, '7'));
    EXPECT_EQ(Read(path, "S", "Missing", "abcdef", 4), "abc");
}

TEST(ProfileReader, QuotedValueIsUnquotedBeforeItIsCut) {
    TempDir dir;
    std::string path = dir.Write("p.ini", "[S]\nK=\"" + std::string(200, 'q') + "\"\n");
    // Had the cut come first, the opening quote would have used one of the 129 places.
    EXPECT_EQ(Read(path, "S", "K", "", 130), std::string(129, 'q'));
}

TEST(ProfileReader, LongLinesAcrossReadChunksAreWhole) {
    TempDir dir;
    // A comment line of about 40000 characters stands before the section and another inside it, so
    // the section must be remembered across a long stretch of input.
    std::string filler = "; " + std::string(40000, 'x') + "\n";
    std::string path = dir.Write("p.ini", filler + "[S]\n" + filler + "K=found\n");
    EXPECT_EQ(Read(path, "S", "K"), "found");
}

// Lines longer than the reader keeps: the value's start and a closing quote
// at the very end still count.
TEST(ProfileReader, ValuesOfVeryLongLines) {
    TempDir dir;
    const std::string body(100000, 'q');
    // Q closes its quotes ahead of trailing blanks and loses both; H never closes them, so its
    // opening quote stays and uses one of the 129 places.
    std::string path = dir.Write("p.ini", "[S]\nQ=\"" + body + "\"  \r\nU=" + body + "\nH=\"" + body + "\n");
    EXPECT_EQ(Read(path, "S", "Q"), std::string(129, 'q'));
    EXPECT_EQ(Read(path, "S", "U"), std::string(129, 'q'));
    EXPECT_EQ(Read(path, "S", "H"), "\"" + std::string(128, 'q'));
}

// A NUL byte is an ordinary byte of the line; as the value's text ends at
// it, a number before it is all that is read.
TEST(ProfileReader, NulByteEndsTheTextOfAValue) {
    TempDir dir;
    // The literal is broken after \0 because "\034" would be one octal escape. sizeof text - 1
    // drops the literal's own terminator but keeps the NUL in the middle.
    const char text[] = "[Matrix]\nT0=12\0"
                        "34\nT1=5\nT2=6\n";
    std::string path = dir.Write("p.ini", std::string(text, sizeof text - 1));
    CTintaraEngine engine;
    Fields(engine).m_strProfile = path;
    ASSERT_EQ(engine.LoadTintaraData(), 1);
    // The NUL ends the value of T0 but not the reading of the file: T1 and T2 are still counted.
    EXPECT_EQ(Fields(engine).m_nMatrixCount, 3);
    EXPECT_EQ(Fields(engine).m_pMatrix[0], 12.0f);
}

TEST(ProfileReader, DefaultLosesItsTrailingSpaces) {
    TempDir dir;
    std::string path = dir.Write("p.ini", "[S]\nK=1\n");
    // Both trailing blanks go, but a default that is just one blank is kept. The trimming also
    // applies when the file is absent.
    EXPECT_EQ(Read(path, "S", "Missing", "one two  "), "one two");
    EXPECT_EQ(Read(path, "S", "Missing", " "), " ");
    EXPECT_EQ(Read(dir.Path() + "/absent.ini", "S", "K", "0 "), "0");
}

// The Windows reader cuts a quoted value to the buffer before it drops the
// closing quote, and then drops the last character it kept: a quoted value
// of exactly size - 1 characters loses its last one, a longer one does not.
TEST(ProfileReader, QuotedValueOfExactlyTheBufferLosesItsLastCharacter) {
    TempDir dir;
    for (std::size_t length : {128u, 129u, 130u, 131u}) {
        std::string path = dir.Write("p.ini", "[S]\nK=\"" + std::string(length, 'q') + "\"\n");
        // With 130 bytes there is room for 129 characters: lengths 128, 129, 130 and 131 give 128,
        // 128, 129 and 129. A buffer of 260 is far from the edge and returns each value whole.
        const std::size_t expected = length < 129 ? length : length == 129 ? 128 : 129;
        EXPECT_EQ(Read(path, "S", "K", "", 130), std::string(expected, 'q')) << length;
        EXPECT_EQ(Read(path, "S", "K", "", 260), std::string(length, 'q')) << length;
    }
}

// Past the 64 KiB the reader keeps of a line, what the Windows reader makes
// of the rest still counts: leading blanks are not kept, a ']' or a
// non-blank character further on is seen, and a NUL ends a name early.
TEST(ProfileReader, LinesPastWhatIsKept) {
    TempDir dir;
    const std::string blanks(70000, ' ');
    const std::string nuls(70000, '\0');
    // 70000 characters run past the 65536 that are kept. The name X ends at its first NUL, but the
    // ']' beyond the kept part must still be found for the line to count as a section.
    std::string path = dir.Write("p.ini", blanks + "[S]\n" + blanks + "K=1\n" + "T=12 34" + blanks + "x\n" + "U=56" +
                                              blanks + "\n" + "[X" + nuls + "]\n" + "K=x\n");
    EXPECT_EQ(Read(path, "S", "K"), "1");
    // The x after the blanks makes them part of the value, so they fill the buffer: 5 + 254 = 259
    // characters. The blanks after U are trailing and are dropped.
    EXPECT_EQ(Read(path, "S", "T", "", 260), "12 34" + std::string(254, ' '));
    EXPECT_EQ(Read(path, "S", "U", "", 260), "56");
    EXPECT_EQ(Read(path, "X", "K"), "x");
}
