/*
 * Runs the profile loader and the integer list reader on small files in a temporary directory. The
 * Loader fixture sets the engine's profile name itself and calls LoadTintaraData directly, so
 * neither activation nor table preparation takes part. One engine serves all the loads within a
 * test, which lets a test check what a later load replaces and what a refused one leaves alone.
 * ReadIntList needs no engine and is tested as a free function.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TempProfile.h"
#include "TraceCapture.h"
#include "engine/IntListReader.h"
#include "engine/TintaraEngine.h"
#include "EngineInternals.h"

using tintara::test::Fields;


using tintara::test::TempDir;
using tintara::test::TraceCapture;

namespace {

// Keys run from T0 without a gap, and values are written as raw text, so a test can put malformed
// numbers at a chosen place.
std::string MatrixSection(const std::vector<std::string> &values) {
    std::string text = "[Matrix]\n";
    for (std::size_t i = 0; i < values.size(); ++i)
        text += "T" + std::to_string(i) + "=" + values[i] + "\n";
    return text;
}

// Gives Ti the value i + 1. No entry is zero, which would end the list, and each value tells which
// key it came from.
std::vector<std::string> Weights(int n) {
    std::vector<std::string> values;
    for (int i = 0; i < n; ++i)
        values.push_back(std::to_string(i + 1));
    return values;
}

// A row takes 40 floats whatever the number of terms, so row 1 starts at index 40 even when a
// profile fills four places.
float At(const CTintaraEngine &engine, int row, int place) { return Fields(engine).m_pMatrix[40 * row + place]; }

class Loader : public ::testing::Test {
protected:
    std::int32_t Load(const std::string &content) {
        Fields(engine).m_strProfile = dir.Write("p.ini", content);
        return engine.LoadTintaraData();
    }
    TempDir dir;
    CTintaraEngine engine;
};

} // namespace

TEST_F(Loader, CountsTheUnbrokenRunAndPlacesEntriesByRow) {
    // The number of terms per row is the count divided by 3 without remainder, here 4. Entry i
    // goes to row i / 4, place i % 4: T6, with value 7, lands in row 1, place 2.
    ASSERT_EQ(Load(MatrixSection(Weights(12))), 1);
    EXPECT_EQ(Fields(engine).m_nMatrixCount, 12);
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(At(engine, c, k), static_cast<float>(4 * c + k + 1));

    // The thirteenth goes to row 3, place 0, which nothing reads.
    ASSERT_EQ(Load(MatrixSection(Weights(13))), 1);
    EXPECT_EQ(Fields(engine).m_nMatrixCount, 13);
    EXPECT_EQ(At(engine, 3, 0), 13.0f);

    // N = 5, T = 1: T0..T2 are place 0 of rows 0..2, T3 and T4 rows 3 and 4.
    ASSERT_EQ(Load(MatrixSection(Weights(5))), 1);
    EXPECT_EQ(Fields(engine).m_nMatrixCount, 5);
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(At(engine, row, 0), static_cast<float>(row + 1));
}

TEST_F(Loader, WhatEndsTheMatrixList) {
    // T5 is replaced, so T0 to T4 count and the valid T6 to T8 are ignored. 1e-400 is too small
    // even for double precision and reads as zero, whereas 1e-50 does not end a list.
    for (const char *end : {"0", "0.0", "-0", "word", "", "1e-400"}) {
        std::vector<std::string> values = Weights(9);
        values[5] = end;
        ASSERT_EQ(Load(MatrixSection(values)), 1) << end;
        EXPECT_EQ(Fields(engine).m_nMatrixCount, 5) << '"' << end << '"';
    }
    // A gap ends it too: T3 missing while T4 is present.
    ASSERT_EQ(Load("[Matrix]\nT0=1\nT1=1\nT2=1\nT4=1\n"), 1);
    EXPECT_EQ(Fields(engine).m_nMatrixCount, 3);
    // T03 is not T3.
    ASSERT_EQ(Load("[Matrix]\nT0=1\nT1=1\nT2=1\nT03=1\nT4=1\nT5=1\n"), 1);
    EXPECT_EQ(Fields(engine).m_nMatrixCount, 3);
}

TEST_F(Loader, ValuesAreConvertedAndRoundedToSinglePrecision) {
    // With nine values a row has three places, so "2,5" is T3 in row 1, place 0; its conversion
    // stops at the comma. 1e39 exceeds the single-precision range and becomes infinity.
    ASSERT_EQ(Load(MatrixSection({"1e-50", "1e-3", " 0.5", "2,5", "1e39", "-1e39", "7", "8", "9"})), 1);
    EXPECT_EQ(Fields(engine).m_nMatrixCount, 9);
    EXPECT_EQ(At(engine, 0, 0), 0.0f);
    EXPECT_EQ(At(engine, 0, 1), 0.001f);
    EXPECT_EQ(At(engine, 0, 2), 0.5f);
    EXPECT_EQ(At(engine, 1, 0), 2.0f);
    EXPECT_EQ(At(engine, 1, 1), INFINITY);
    EXPECT_EQ(At(engine, 1, 2), -INFINITY);
}

TEST_F(Loader, CoefficientsDefaultToOneButAnEmptyValueIsZero) {
    // A missing key gives 1, but a key that is present with an empty or non-numeric value gives 0.
    // The file has no matrix section at all, and a count of 0 is still accepted.
    ASSERT_EQ(Load("[CoefR]\nR0=0.25\nR1=\nR5=-2\n[CoefB]\nB3=x\n"), 1);
    EXPECT_EQ(Fields(engine).m_nMatrixCount, 0);
    const float red[6] = {0.25f, 0.0f, 1.0f, 1.0f, 1.0f, -2.0f};
    const float blue[6] = {1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(Fields(engine).m_coefR[k], red[k]) << k;
        EXPECT_EQ(Fields(engine).m_coefG[k], 1.0f) << k;
        EXPECT_EQ(Fields(engine).m_coefB[k], blue[k]) << k;
    }
}

TEST_F(Loader, TraceOfASuccessfulAndAFailedLoad) {
    TraceCapture capture;
    ASSERT_EQ(Load(MatrixSection(Weights(12))), 1);
    EXPECT_EQ(capture.Messages(),
              (std::vector<std::string>{"In LoadTintaraData", "OpenFile Success!", "Out LoadTintaraData"}));
    capture.Clear();
    Fields(engine).m_strProfile = dir.Path() + "/absent.ini";
    EXPECT_EQ(engine.LoadTintaraData(), 0);
    EXPECT_EQ(capture.Messages(), (std::vector<std::string>{"In LoadTintaraData", "OpenFile Failed!"}));
}

// A directory opens with fopen on Linux; it is no profile.
TEST_F(Loader, ADirectoryIsRefusedAsIfItDidNotOpen) {
    // This first load gives the engine a count of 12, which the refused directory must leave in
    // place.
    ASSERT_EQ(Load(MatrixSection(Weights(12))), 1);
    TraceCapture capture;
    Fields(engine).m_strProfile = dir.Path();
    EXPECT_EQ(engine.LoadTintaraData(), 0);
    EXPECT_EQ(capture.Messages(), (std::vector<std::string>{"In LoadTintaraData", "OpenFile Failed!"}));
    EXPECT_EQ(Fields(engine).m_nMatrixCount, 12);
}

TEST_F(Loader, CountsWithoutATermListAreRefusedAndChangeNothing) {
    ASSERT_EQ(Load(MatrixSection(Weights(12)) + "[CoefR]\nR0=0.5\n"), 1);
    // Holds 1 from T0, while the refused files below carry 3 everywhere and R0=9. Any value stored
    // before the count is refused would therefore be noticed.
    const float kept = At(engine, 0, 0);
    // What matters in these lists is the whole quotient by 3: 62 gives 20 and passes, 63 gives 21
    // and is refused, and 107 passes because it gives 35 just as 105 does.
    for (int n : {1, 2, 15, 36, 37, 38, 39, 40, 41, 45, 48, 51, 54, 63, 66, 72, 75, 81, 90, 102, 108, 200}) {
        TraceCapture capture;
        std::vector<std::string> values(static_cast<std::size_t>(n), "3");
        EXPECT_EQ(Load(MatrixSection(values) + "[CoefR]\nR0=9\n"), 0) << n;
        // The message stops naming exact counts at 108, so a list of 200 is reported the same way
        // as one of 108.
        const std::string named = n < 108 ? std::to_string(n) : "108 or more";
        EXPECT_EQ(capture.Messages(),
                  (std::vector<std::string>{"In LoadTintaraData", "OpenFile Success!",
                                            "Unsupported Matrix Count " + named, "Out LoadTintaraData"}))
            << n;
        EXPECT_EQ(Fields(engine).m_nMatrixCount, 12) << n;
        EXPECT_EQ(At(engine, 0, 0), kept) << n;
        EXPECT_EQ(Fields(engine).m_coefR[0], 0.5f) << n;
    }
    for (int n : {3, 6, 9, 12, 18, 21, 24, 27, 30, 33, 42, 62, 69, 78, 105, 107}) {
        std::vector<std::string> values(static_cast<std::size_t>(n), "3");
        EXPECT_EQ(Load(MatrixSection(values)), 1) << n;
        EXPECT_EQ(Fields(engine).m_nMatrixCount, n);
    }
}

TEST(ReadIntList, SplitsAtRunsOfSpaces) {
    TempDir dir;
    struct Case {
        const char *value;
        std::int32_t nMax;
        std::vector<std::int32_t> stored;
    };
    // Only spaces separate pieces, and a run of them counts as one separator. A leading or
    // trailing run leaves an empty piece that is stored as 0, unless nMax is already reached. A
    // tab does not split: "7\t8" is one piece and reads as 7.
    const Case cases[] = {
        {"10 20  30", 6, {10, 20, 30}},
        {"10 20  30", 2, {10, 20}},
        // Quotes keep the blanks that the reader would otherwise trim.
        {"\" 5 6\"", 4, {0, 5, 6}},
        {"\"5 6 \"", 4, {5, 6, 0}},
        {"\"5 6 \"", 2, {5, 6}},
        {"1,2 3", 4, {1, 3}},
        {"\"\t 5 6\"", 4, {0, 5, 6}}, // a piece of a tab alone is no number
        {"a 7\t8 -9", 4, {0, 7, -9}},
        {"10 20", 0, {}},
        {"10 20", -1, {}},
    };
    for (const Case &c : cases) {
        std::string path = dir.Write("p.ini", std::string("[CurvePoint]\nR=") + c.value + "\n");
        // Filled with -1 and longer than any nMax used here, so a write past the returned count is
        // caught.
        std::int32_t out[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        EXPECT_EQ(ReadIntList("CurvePoint", "R", out, c.nMax, path.c_str()),
                  static_cast<std::int32_t>(c.stored.size()))
            << c.value;
        for (std::size_t i = 0; i < 8; ++i)
            EXPECT_EQ(out[i], i < c.stored.size() ? c.stored[i] : -1) << c.value << " slot " << i;
    }
}

TEST(ReadIntList, NothingForAnEmptyOrMissingValueOrANullOutput) {
    TempDir dir;
    std::string path = dir.Write("p.ini", "[CurvePoint]\nR=\nG=1 2\n");
    std::int32_t out[2] = {-1, -1};
    EXPECT_EQ(ReadIntList("CurvePoint", "R", out, 2, path.c_str()), 0);
    EXPECT_EQ(ReadIntList("CurvePoint", "B", out, 2, path.c_str()), 0);
    // Key G does hold two numbers, so the 0 comes from the null output alone.
    EXPECT_EQ(ReadIntList("CurvePoint", "G", nullptr, 2, path.c_str()), 0);
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(out[1], -1);
}

TEST(ReadIntList, OnlyTheFirst259CharactersCount) {
    TempDir dir;
    // 86 pieces of "12 " make 258 characters; the 259th is the first digit
    // of 345, which is all that is left of it.
    std::string value;
    for (int i = 0; i < 86; ++i)
        value += "12 ";
    value += "345";
    std::string path = dir.Write("p.ini", "[CurvePoint]\nR=" + value + "\n");
    // Room for 100 values keeps nMax from being the limit; the 87 results come from the character
    // limit.
    std::vector<std::int32_t> out(100, -1);
    EXPECT_EQ(ReadIntList("CurvePoint", "R", out.data(), 100, path.c_str()), 87);
    EXPECT_EQ(out[85], 12);
    EXPECT_EQ(out[86], 3);
}
