#include <gtest/gtest.h>

#include <string>

#include "TempProfile.h"
#include "engine/ProfileReader.h"
#include "engine/TintaraEngine.h"

using tintara::ReadProfileString;
using tintara::test::TempDir;

namespace {

std::string Read(const std::string &path, const char *section, const char *key, const char *def = "DEF",
                 std::size_t size = 130) {
    std::string buffer(size, '\x7f');
    std::size_t len = ReadProfileString(section, key, def, buffer.data(), size, path.c_str());
    EXPECT_EQ(buffer[len], '\0');
    return buffer.substr(0, len);
}

struct LexicalCase {
    const char *name;
    const char *file;
    const char *section;
    const char *key;
    const char *expected;
};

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
    {"line without equals ignored", "[S]\nK\nK=v\n", "S", "K", "v"},
    {"key is not a prefix match", "[S]\nT01=9\nT1x=8\n", "S", "T1", "DEF"},
    {"missing section", "[X]\nK=1\n", "S", "K", "DEF"},
};

} // namespace

TEST(ProfileReader, LexicalRules) {
    TempDir dir;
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
    EXPECT_EQ(Read(path, "S", "K", "", 130), std::string(129, '7'));
    EXPECT_EQ(Read(path, "S", "K", "", 260), std::string(259, '7'));
    EXPECT_EQ(Read(path, "S", "Missing", "abcdef", 4), "abc");
}

TEST(ProfileReader, QuotedValueIsUnquotedBeforeItIsCut) {
    TempDir dir;
    std::string path = dir.Write("p.ini", "[S]\nK=\"" + std::string(200, 'q') + "\"\n");
    EXPECT_EQ(Read(path, "S", "K", "", 130), std::string(129, 'q'));
}

TEST(ProfileReader, LongLinesAcrossReadChunksAreWhole) {
    TempDir dir;
    std::string filler = "; " + std::string(40000, 'x') + "\n";
    std::string path = dir.Write("p.ini", filler + "[S]\n" + filler + "K=found\n");
    EXPECT_EQ(Read(path, "S", "K"), "found");
}

// Lines longer than the reader keeps: the value's start and a closing quote
// at the very end still count.
TEST(ProfileReader, ValuesOfVeryLongLines) {
    TempDir dir;
    const std::string body(100000, 'q');
    std::string path = dir.Write("p.ini", "[S]\nQ=\"" + body + "\"  \r\nU=" + body + "\nH=\"" + body + "\n");
    EXPECT_EQ(Read(path, "S", "Q"), std::string(129, 'q'));
    EXPECT_EQ(Read(path, "S", "U"), std::string(129, 'q'));
    EXPECT_EQ(Read(path, "S", "H"), "\"" + std::string(128, 'q'));
}

// A NUL byte is an ordinary byte of the line; as the value's text ends at
// it, a number before it is all that is read.
TEST(ProfileReader, NulByteEndsTheTextOfAValue) {
    TempDir dir;
    const char text[] = "[Matrix]\nT0=12\0"
                        "34\nT1=5\nT2=6\n";
    std::string path = dir.Write("p.ini", std::string(text, sizeof text - 1));
    CTintaraEngine engine;
    engine.m_strProfile = path;
    ASSERT_EQ(engine.LoadTintaraData(), 1);
    EXPECT_EQ(engine.m_nMatrixCount, 3);
    EXPECT_EQ(engine.m_pMatrix[0], 12.0f);
}
