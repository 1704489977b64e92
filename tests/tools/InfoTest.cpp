// `tintara info` reports what the engine makes of a profile.
#include <gtest/gtest.h>

#include <sstream>

#include "ToolTestSupport.h"

namespace {

using namespace tooltest;

// Runs the info command on profiles and searches its standard output for expected fragments, not a
// whole report, so other lines may change freely. The first test reads the example profile, where
// 12 entries make 3 x 4 terms; the second builds faulty profiles in a scratch folder.
TEST(Info, ExampleProfile) {
    RunResult run = RunTool({"info", ExampleProfile("example.ini")});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char *line :
         {"status   accepted\n", "entries  N = 12\n", "terms    T = 4: linear with constant\n",
          "  r                    1.05            -0.04            -0.01\n",
          "  1                    0.01            0.005            0.004\n",
          "  red                 0              1              0              0",
          "  red    (0, 0) (128, 140) (255, 255)\n", "  green  no points"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
}

// Weights are shown as the engine stores them, single precision, in the
// shortest form that reads back as the same value: up to nine digits.
TEST(Info, WeightsInTheShortestFormThatReadsBack) {
    ScratchDir dir;
    // The r line holds T0 (red), T4 (green) and T8 (blue); the g line T1 first.
    const char *weights[12] = {"0.123456789", "-103.21731567382812", "1", "1", "16777217", "1",
                               "1",           "1",                   "-2.5e-7", "1", "1", "1"};
    std::string profile = "[Matrix]\n";
    for (int i = 0; i < 12; ++i)
        profile += "T" + std::to_string(i) + "=" + weights[i] + "\n";
    const std::string example = ReadFileBytes(ExampleProfile("example.ini"));
    profile += example.substr(example.find("[CoefR]"));
    WriteFileBytes(dir.Path("digits.ini"), profile);
    RunResult run = RunTool({"info", dir.Path("digits.ini")});
    ASSERT_EQ(run.status, 0) << run.err;
    // The three weights of a term's line.
    auto weightsOf = [&run](const std::string &term) {
        std::vector<std::string> found;
        const std::size_t at = run.out.find("\n  " + term + " ");
        if (at == std::string::npos)
            return found;
        const std::size_t start = at + 3 + term.size(), end = run.out.find('\n', start);
        std::istringstream fields(run.out.substr(start, end - start));
        std::string value;
        while (fields >> value)
            found.push_back(value);
        return found;
    };
    // 0.123456789 is stored as 0.123456791..., which 8 digits give back;
    // 16777217 is stored as 16777216; -103.21731567... needs all nine.
    EXPECT_EQ(weightsOf("r"), (std::vector<std::string>{"0.12345679", "16777216", "-2.5e-07"})) << run.out;
    EXPECT_EQ(weightsOf("g"), (std::vector<std::string>{"-103.217316", "1", "1"})) << run.out;
}

TEST(Info, RefusalsAndWarnings) {
    ScratchDir dir;
    std::string t5 = "[Matrix]\n";
    for (int i = 0; i < 16; ++i)
        t5 += "T" + std::to_string(i) + "=0.25\n";
    WriteFileBytes(dir.Path("t5.ini"), t5);
    WriteFileBytes(dir.Path("empty.ini"),
                   "[CurvePoint]\nCount=12 1 0\nR=1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 "
                   "18 19 20 21 22 23 24\nG=0 50\n");
    RunResult run = RunTool({"info", dir.Path("t5.ini"), dir.Path("empty.ini"), dir.Path("none.ini")});
    EXPECT_EQ(run.status, 1);
    for (const char *text : {"status   refused: 16 [Matrix] entries give 5 terms, which no model has",
                             "terms    T = 5, which no model has (T is one of 1, 2, 3, 4, 6,",
                             "1 entry after the first 3 x T never read",
                             "status   accepted, but no [Matrix] entries", "[Count 12, limited to 10]",
                             "(0, 0) (0, 50) (255, 255)  [two points share an x: the table is not rebuilt]",
                             "status   refused: the file does not open"})
        EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
}

} // namespace
