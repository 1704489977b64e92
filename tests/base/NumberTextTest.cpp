// Numbers in the C locale's form whatever the process's locale.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "base/NumberText.h"

using tintara::base::FormatFixed;
using tintara::base::FormatNumber;
using tintara::base::ParseNumber;

namespace {

// Called under both locales, so the same literals must hold whether the locale's decimal mark is a
// point or a comma.
void ExpectCForms() {
    EXPECT_EQ(FormatNumber(0.5, 6), "0.5");
    EXPECT_EQ(FormatNumber(1.05000001, 9), "1.05000001");
    EXPECT_EQ(FormatNumber(-3e-05, 6), "-3e-05");
    // FormatNumber's second argument counts significant digits, so 3 leaves 1.23; FormatFixed's
    // counts decimals.
    EXPECT_EQ(FormatNumber(1234567.0, 3), "1.23e+06");
    EXPECT_EQ(FormatFixed(2.345, 2), "2.35");
    EXPECT_EQ(FormatFixed(-0.004, 2), "-0.00");
    EXPECT_EQ(FormatFixed(1e20, 1), "100000000000000000000.0");
    double value = 0;
    EXPECT_TRUE(ParseNumber("0.25", value));
    EXPECT_EQ(value, 0.25);
    EXPECT_TRUE(ParseNumber("1e-3", value));
    EXPECT_EQ(value, 1e-3);
    for (const char *wrong : {"", "0,25", " 1", "1 ", "1.5x", "--1"}) {
        // Reset for each text, so that a partial result, such as 0 from "0,25", cannot go unseen.
        value = 7;
        EXPECT_FALSE(ParseNumber(wrong, value)) << wrong;
        EXPECT_EQ(value, 7) << "a refused text leaves the value alone: " << wrong;
    }
}

TEST(NumberText, CFormsInTheCLocale) { ExpectCForms(); }

TEST(NumberText, CFormsUnderALocaleWithADecimalComma) {
    const char *chosen = nullptr;
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_ALL, name)) {
            chosen = name;
            break;
        }
    if (!chosen)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    ExpectCForms();
    // The locale belongs to the whole process, so it is put back for the tests that follow. The
    // skip above needs no such step, as a failed setlocale changes nothing.
    std::setlocale(LC_ALL, "C");
}

} // namespace
