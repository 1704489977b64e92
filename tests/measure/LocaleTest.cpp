// A host that has set a numeric locale with a decimal comma reads and writes
// the same CGATS files as one in the C locale.
#include "measure/Measurements.h"

#include "TempProfile.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

namespace tintara::measure {
namespace {

TEST(MeasureLocale, DecimalCommaLocaleReadsAndWritesTheSame) {
    const char *name = std::getenv("TINTARA_COMMA_LOCALE");
    ASSERT_NE(name, nullptr) << "run through ctest, which makes the locale";
    test::TempDir dir;
    // The reader rewrites "0012.50" through printf; in this locale that
    // would give "12,5".
    const std::string path = dir.Write("scan.txt", "CGATS.17\nNUMBER_OF_FIELDS 7\nBEGIN_DATA_FORMAT\n"
                                                   "SAMPLE_ID RGB_R RGB_G RGB_B LAB_L LAB_A LAB_B\n"
                                                   "END_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\n"
                                                   "A1 0012.50 20.25 30 50.5 -1.25 2.5\nEND_DATA\n");
    ASSERT_NE(std::setlocale(LC_ALL, name), nullptr) << name;
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    std::vector<Patch> patches, again;
    std::string error;
    const bool read = ReadMeasurementFiles({path}, ReadOptions(), patches, error);
    const bool written = read && WriteTi3(dir.Path() + "/out.ti3", patches, error);
    const bool reread = written && ReadMeasurementFiles({dir.Path() + "/out.ti3"}, ReadOptions(), again, error);
    std::setlocale(LC_ALL, "C");
    ASSERT_TRUE(read && written && reread) << error;
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_DOUBLE_EQ(patches[0].rgb[0], 12.5 / 255.0);
    EXPECT_DOUBLE_EQ(patches[0].rgb[1], 20.25 / 255.0);
    EXPECT_DOUBLE_EQ(patches[0].lab[1], -1.25);
    ASSERT_EQ(again.size(), 1u);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(again[0].rgb[c], patches[0].rgb[c], 1e-10); // the reader keeps ten digits
        EXPECT_NEAR(again[0].lab[c], patches[0].lab[c], 1e-9);
    }
}

} // namespace
} // namespace tintara::measure
