// `tintara info` reports what the engine makes of a profile.
#include <gtest/gtest.h>

#include "ToolTestSupport.h"

namespace {

using namespace tooltest;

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
