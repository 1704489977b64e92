// Patch names as charts and reference files write them: without regard to
// case, blanks around them or leading zeros of their numbers.
#include <gtest/gtest.h>

#include <string>

#include "measure/PatchNames.h"

namespace {

TEST(PatchNames, CaseBlanksAndLeadingZerosDoNotCount) {
    const struct {
        const char *name;
        const char *normal;
    } cases[] = {
        {"A1", "A1"},      {"a01", "A1"},    {" A01\t", "A1"}, {"d06", "D6"},         {"L022", "L22"},
        {"GS00", "GS0"},   {"gs0", "GS0"},   {"GS23", "GS23"}, {"A10", "A10"},        {"B100", "B100"},
        {"0", "0"},        {"007", "7"},     {"X0Y00", "X0Y0"}, {"A01B002", "A1B2"},  {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tintara::measure::NormalisePatchName(c.name), c.normal) << "'" << c.name << "'";
}

// A reference named 1..N is paired with the chart's cells by position.
TEST(PatchNames, PlainCountsAreNumbers) {
    for (const char *number : {"1", "024", " 7 ", "000"})
        EXPECT_TRUE(tintara::measure::IsPatchNumber(number)) << number;
    for (const char *name : {"A1", "1A", "", "  ", "1.5", "-1"})
        EXPECT_FALSE(tintara::measure::IsPatchNumber(name)) << name;
}

} // namespace
