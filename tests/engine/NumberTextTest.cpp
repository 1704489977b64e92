/*
 * Checks TextToDouble and TextToInt against tables of literal texts with exact equality, so a
 * result one rounding step off fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "EngineFace.h"

using tintara::TextToDouble;
using tintara::TextToInt;

// Reading stops at the first character that cannot extend the number, so "1.5e" gives 1.5 and
// "0x10" gives 0. Range depends on the whole value: "0.001e312" is 1e309, above the largest
// double, hence infinity.
TEST(NumberText, TextToDoubleAsAtofInTheCLocale) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char *text;
        double expected;
    } cases[] = {
        {"1.05", 1.05},
        {"-0.03", -0.03},
        {" 0.5", 0.5},
        {"\t+2.5e1", 25.0},
        {"2,5", 2.0},
        {"1e-50", 1e-50},
        {"1e-3", 1e-3},
        {".5", 0.5},
        {"5.", 5.0},
        {"1.5e", 1.5},
        {"1e+x", 1.0},
        {"12abc", 12.0},
        {"abc", 0.0},
        {"", 0.0},
        {"-", 0.0},
        {".", 0.0},
        {"0x10", 0.0},
        {"inf", 0.0},
        {"nan", 0.0},
        {"1e400", inf},
        {"-1e400", -inf},
        {"0.001e312", inf},
        {"1e-400", 0.0},
        {"123456789e-500", 0.0},
        {"4.9406564584124654e-324", 4.9406564584124654e-324},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TextToDouble(c.text), c.expected) << '"' << c.text << '"';
    // Equality treats -0.0 and 0.0 as the same, so the sign needs its own check, also after
    // underflow.
    EXPECT_TRUE(std::signbit(TextToDouble("-0")));
    EXPECT_TRUE(std::signbit(TextToDouble("-1e-400")));
}

// Out-of-range text must clamp to the nearest 32-bit limit, a case the C standard leaves undefined
// for atoi.
TEST(NumberText, TextToIntAsAtoi) {
    const struct {
        const char *text;
        std::int32_t expected;
    } cases[] = {
        {"10", 10},
        {"  -7", -7},
        {"+3", 3},
        {"1,2", 1},
        {"12.9", 12},
        {"word", 0},
        {"", 0},
        {"\t\n 42x", 42},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TextToInt(c.text), c.expected) << '"' << c.text << '"';
}
