// Profiles that no profile editor writes: huge, binary, endless key lists,
// NUL bytes, lines far beyond the value limits. Each must give exactly what
// the reading rules make of it, most often the same state as a plain
// profile that means the same.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "EngineState.h"
#include "TempProfile.h"
#include "TraceCapture.h"
#include "EngineInternals.h"

using tintara::test::Fields;


using tintara::hostile::ExampleCoefficients;
using tintara::hostile::ExampleCurves;
using tintara::hostile::ExampleMatrix;
using tintara::hostile::ExampleProfile;
using tintara::hostile::ExpectSameState;
using tintara::test::TempDir;
using tintara::test::TraceCapture;

namespace {

constexpr std::size_t kMegabyte = 1u << 20;

// Replaces the first occurrence only. If from is absent, the text comes back unchanged and the
// test is marked failed, so that a variant cannot quietly equal the profile it is meant to alter.
std::string Replace(std::string text, const std::string &from, const std::string &to) {
    std::string::size_type at = text.find(from);
    if (at == std::string::npos)
        ADD_FAILURE() << "fixture text lacks " << from;
    else
        text.replace(at, from.size(), to);
    return text;
}

// The NUL is joined as a char; inside a string literal it would end the text on conversion to
// std::string.
std::string WithNul(const std::string &before, const std::string &after) { return before + '\0' + after; }

// Lines a profile reader must pass over: comments, foreign sections with
// profile-like keys, keys that are not ours, blank and CRLF lines.
std::string Filler(std::size_t bytes) {
    // [Matrix2] begins like [Matrix], and its T0=9 would displace T0=1.05 if only the start of a
    // section name were compared. The block ends in a line feed, so text appended to the filler
    // starts on a line of its own.
    const std::string block = "; [Matrix] T0=9 in a comment\n"
                              "[Matrix2]\nT0=9\nT1=9\n"
                              "[ Other section ]\r\nR1=3\r\nCount=5 5 5\r\n\r\n"
                              "   \t\n"
                              "T12x=1\nT012=4\nnot a key line at all, no equals sign\n";
    std::string text;
    text.reserve(bytes + block.size());
    while (text.size() < bytes)
        text += block;
    return text;
}

// The standard fixes the sequence of mt19937 for a given seed, so a failure repeats with the same
// bytes. Without brackets each [ becomes ], and no section can open by chance.
std::string Junk(std::size_t bytes, std::uint32_t seed, bool brackets) {
    std::mt19937 random(seed);
    std::string text(bytes, '\0');
    for (char &c : text) {
        c = static_cast<char>(random() & 0xFFu);
        if (!brackets && c == '[')
            c = ']';
    }
    return text;
}

class HostileProfile : public ::testing::Test {
protected:
    std::string Write(const std::string &content) {
        return dir.Write("p" + std::to_string(files++) + ".ini", content);
    }
    void Activate(CTintaraEngine &engine, const std::string &content) {
        engine.SetTintaraFileName(Write(content).c_str());
    }
    // The hostile profile activates exactly as the plain one, which loads.
    void ExpectLikePlain(const std::string &hostile, const std::string &plain) {
        CTintaraEngine actual, expected;
        Activate(actual, hostile);
        Activate(expected, plain);
        // Without this check, two engines that both refused their profiles would count as equal. A
        // failed ASSERT leaves only this helper, and the caller's loop goes on to the next
        // variant.
        ASSERT_EQ(Fields(expected).m_bReady, 1);
        ExpectSameState(actual, expected);
    }

    TempDir dir;
    TraceCapture quiet;
    int files = 0;
};

struct Variant {
    const char *name;
    std::string hostile;
    std::string plain;
};

} // namespace

TEST_F(HostileProfile, MultiMegabyteFilesReadLikeTheProfileInsideThem) {
    const std::string filler = Filler(4 * kMegabyte);
    const std::vector<Variant> variants = {
        {"filler before", filler + ExampleProfile(), ExampleProfile()},
        {"filler inside Matrix", ExampleMatrix() + filler + ExampleCoefficients() + ExampleCurves(),
         ExampleProfile()},
        {"filler after", ExampleProfile() + filler, ExampleProfile()},
    };
    for (const Variant &v : variants) {
        SCOPED_TRACE(v.name);
        ExpectLikePlain(v.hostile, v.plain);
    }
}

TEST_F(HostileProfile, BinaryJunkIsAProfileWithoutSections) {
    CTintaraEngine engine;
    // No section opens, so the keys count as missing, yet the activation succeeds: the matrix
    // count is 0 and each coefficient takes the value 1.
    Activate(engine, Junk(256 * 1024, 1, false));
    ASSERT_EQ(Fields(engine).m_bReady, 1);
    EXPECT_EQ(Fields(engine).m_nMatrixCount, 0);
    for (const float *coef : {Fields(engine).m_coefR, Fields(engine).m_coefG, Fields(engine).m_coefB})
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(coef[k], 1.0f);
    for (int i = 0; i < 256; ++i) {
        // A constant term of 1 is already full scale, so the table holds 255 from index 0 on. The
        // curve stage finds no control points, which leaves a new engine's curve mapping each
        // value to itself.
        EXPECT_EQ(Fields(engine).m_linearR[i], 255);
        EXPECT_EQ(Fields(engine).m_curveR[i], i);
    }
    // No matrix: every channel sum is 0, every sample becomes 0.
    std::vector<std::uint8_t> pixels8(3 * 64, 200);
    // Three samples for each of 2 x 32 pixels. The nonzero start values show that the zeros
    // checked below were written by the calls.
    std::vector<std::uint16_t> pixels16(3 * 64, 50000);
    EXPECT_EQ(engine.TintaraFun(pixels8.data(), 2, 32, 0), 1);
    EXPECT_EQ(engine.TintaraFun30_36(pixels16.data(), 2, 32, 1), 1);
    EXPECT_EQ(pixels8, std::vector<std::uint8_t>(pixels8.size(), 0));
    EXPECT_EQ(pixels16, std::vector<std::uint16_t>(pixels16.size(), 0));

    // Junk of every byte, with the profile after it on a line of its own.
    ExpectLikePlain(Junk(256 * 1024, 2, true) + "\n" + ExampleProfile(), ExampleProfile());
}

TEST_F(HostileProfile, HundredThousandMatrixKeys) {
    // A key with the value 0 ends the count: with the zero at T12, the keys T0 to T11 count and
    // the 99987 keys after T12 have no effect.
    struct Case {
        int zeroAt; // index of the key whose value is 0; -1 for none
        int ready;
        int count;
    };
    // Counting stops after 108 keys: 105 to 107 entries are the 35-term list,
    // any longer run is refused under the count reached.
    const Case cases[] = {{-1, 0, 108}, {12, 1, 12}, {105, 1, 105}, {107, 1, 107}, {108, 0, 108}};
    for (const Case &c : cases) {
        SCOPED_TRACE("zero at T" + std::to_string(c.zeroAt));
        std::string text = "[Matrix]\n";
        text.reserve(1200000);
        for (int i = 0; i < 100000; ++i)
            text += "T" + std::to_string(i) + (i == c.zeroAt ? "=0\n" : "=0.5\n");
        text += ExampleCoefficients();

        CTintaraEngine engine, before;
        // Both engines start from the example, so that a refusal has a loaded state to preserve
        // and before records what that state was.
        Activate(engine, ExampleProfile());
        Activate(before, ExampleProfile());
        // Started after the first activations, so its messages are those of the long key list
        // alone.
        TraceCapture trace;
        Activate(engine, text);
        EXPECT_EQ(Fields(engine).m_bReady, c.ready);
        if (c.ready) {
            EXPECT_EQ(Fields(engine).m_nMatrixCount, c.count);
            continue;
        }
        const std::vector<std::string> messages = trace.Messages();
        ASSERT_GE(messages.size(), 6u);
        EXPECT_EQ(std::vector<std::string>(messages.end() - 5, messages.end()),
                  (std::vector<std::string>{"In LoadTintaraData", "OpenFile Success!",
                                            "Unsupported Matrix Count " + std::to_string(c.count) + " or more",
                                            "Out LoadTintaraData", "Out SetTintaraFileName"}));
        // Refused: the count, matrix, polynomials and tables stay as they were.
        Fields(before).m_bReady = 0;
        ExpectSameState(engine, before);
    }
}

TEST_F(HostileProfile, NulBytesEndTheTextOfNamesAndValues) {
    const std::string example = ExampleProfile();
    // T0=1.05, NUL, 99 must read as 1.05 and not 1.0599. Within a name the NUL leaves a shorter
    // one: T, NUL, 6 is no longer T6, which is then missing. Before a bracket it empties the line,
    // so the B keys fall under [CoefG] and blue finds no coefficients.
    const std::vector<Variant> variants = {
        {"after a value", Replace(example, "T0=1.05\n", WithNul("T0=1.05", "99\n")), example},
        {"first in a value", Replace(example, "T5=1.08\n", WithNul("T5=", "1.08\n")),
         Replace(example, "T5=1.08\n", "T5=\n")},
        {"inside a key", Replace(example, "T6=-0.04\n", WithNul("T", "6=-0.04\n")),
         Replace(example, "T6=-0.04\n", "")},
        {"inside a section name", Replace(example, "[CoefG]\n", WithNul("[Coef", "G]\n")),
         Replace(example, "[CoefG]\n", "[NoSuchSection]\n")},
        {"before a section's bracket", Replace(example, "[CoefB]\n", WithNul("", "[CoefB]\n")),
         Replace(example, "[CoefB]\n", "")},
        {"inside a control point list", Replace(example, "R=128 140\n", WithNul("R=128", " 140\n")),
         Replace(example, "R=128 140\n", "R=128\n")},
        {"a megabyte of NUL", std::string(kMegabyte, '\0'), ""},
    };
    for (const Variant &v : variants) {
        SCOPED_TRACE(v.name);
        ExpectLikePlain(v.hostile, v.plain);
    }
}

TEST_F(HostileProfile, LinesFarLongerThanTheValueLimits) {
    const std::string example = ExampleProfile();
    // With a 2 behind them these zeros make 129 characters, so the 2 is the last one that counts
    // and T0 is 2. One more zero in front moves the 2 to place 130, where it is dropped, and T0 is
    // 0.
    const std::string zeros128(128, '0');
    // For the lists, 128, 253 blanks and 140 make 259 characters, so the whole point counts; one
    // more blank cuts off the last 0, and the point becomes (128, 14). In the 2 MB list the first
    // two numbers already give the single red point that Count=1 0 0 asks for, so the nines change
    // nothing.
    const std::vector<Variant> variants = {
        // A number value counts up to its 129th character.
        {"number of 129 characters", Replace(example, "T0=1.05\n", "T0=" + zeros128 + "2\n"),
         Replace(example, "T0=1.05\n", "T0=2\n")},
        {"number of 130 characters", Replace(example, "T0=1.05\n", "T0=0" + zeros128 + "2\n"),
         Replace(example, "T0=1.05\n", "T0=0\n")},
        {"number of 4 MB", Replace(example, "T0=1.05\n", "T0=1.05" + std::string(4 * kMegabyte, '7') + "\n"),
         Replace(example, "T0=1.05\n", "T0=1.05" + std::string(125, '7') + "\n")},
        // A control point list counts up to its 259th character.
        {"list of 259 characters", Replace(example, "R=128 140\n", "R=128" + std::string(253, ' ') + "140\n"),
         example},
        {"list of 260 characters", Replace(example, "R=128 140\n", "R=128" + std::string(254, ' ') + "140\n"),
         Replace(example, "R=128 140\n", "R=128 14\n")},
        {"list of 2 MB",
         Replace(example, "R=128 140\n", "R=128 140 " + std::string(2 * kMegabyte, '9') + "\n"), example},
        {"key name of 2 MB",
         Replace(example, "T11=0.004\n", "T11=0.004\n" + std::string(2 * kMegabyte, 'T') + "=5\n"), example},
        {"section name of 2 MB", "[Matrix" + std::string(2 * kMegabyte, 'x') + "]\nT0=9\n" + example,
         example},
        {"3 MB without a line end", "[Matrix]" + std::string(3 * kMegabyte, '1'), ""},
    };
    for (const Variant &v : variants) {
        SCOPED_TRACE(v.name);
        // The whole state is compared, so the part of a line beyond the limit must not spill into
        // the keys that follow it either.
        ExpectLikePlain(v.hostile, v.plain);
    }
}
