#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "TempProfile.h"
#include "EngineFace.h"
#include "engine/TintaraEngine.h"
#include "EngineInternals.h"

using tintara::test::Fields;


// A host that has set a numeric locale with a decimal comma gets the same
// profile as one in the C locale.
TEST(Locale, DecimalCommaLocaleDoesNotChangeTheProfile) {
    const char *name = std::getenv("TINTARA_COMMA_LOCALE");
    ASSERT_NE(name, nullptr) << "run through ctest, which makes the locale";
    tintara::test::TempDir dir;
    std::string path = dir.Write("p.ini", "[Matrix]\nT0=1.05\nT1=-0.03\nT2=2,5\n[CoefR]\nR1=0.5\n");

    CTintaraEngine inC;
    inC.SetTintaraFileName(path.c_str());

    ASSERT_NE(std::setlocale(LC_ALL, name), nullptr) << name;
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    ASSERT_EQ(std::atof("0,5"), 0.5); // the host's own conversions do follow it
    CTintaraEngine inComma;
    inComma.SetTintaraFileName(path.c_str());
    EXPECT_EQ(tintara::TextToDouble("0.25"), 0.25);
    EXPECT_EQ(tintara::TextToDouble("0,25"), 0.0);
    std::setlocale(LC_ALL, "C");

    ASSERT_EQ(Fields(inC).m_nMatrixCount, 3);
    EXPECT_EQ(Fields(inComma).m_nMatrixCount, 3);
    EXPECT_EQ(Fields(inComma).m_pMatrix[0], 1.05f);
    EXPECT_EQ(Fields(inComma).m_pMatrix[40], -0.03f);
    EXPECT_EQ(Fields(inComma).m_pMatrix[80], 2.0f);
    EXPECT_EQ(Fields(inComma).m_coefR[1], 0.5f);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(Fields(inComma).m_linearR[i], Fields(inC).m_linearR[i]) << i;
}
