// The comparison of two profiles over one set of colours.
#include <gtest/gtest.h>

#include <string>

#include "TempProfile.h"
#include "profile/compare/ProfileCompare.h"

namespace {

using namespace tintara;

std::string Example(const std::string &name) { return std::string(TINTARA_EXAMPLES_DIR) + "/" + name; }

TEST(Compare, AProfileWithItself) {
    compare::Comparison result;
    std::string error;
    ASSERT_TRUE(compare::CompareProfiles(Example("positive.ini"), Example("positive.ini"), {}, result, error));
    EXPECT_EQ(result.stats.count, 100000u + 18u * 18u * 18u);
    EXPECT_EQ(result.stats.mean, 0.0);
    EXPECT_EQ(result.stats.max, 0.0);
    ASSERT_EQ(result.worst.size(), 5u);
}

TEST(Compare, TwoDifferentProfiles) {
    compare::CompareSettings settings;
    settings.worst = 3;
    compare::Comparison result;
    std::string error;
    ASSERT_TRUE(compare::CompareProfiles(Example("example.ini"), Example("positive.ini"), settings, result, error));
    EXPECT_GT(result.stats.mean, 0.5);
    EXPECT_LE(result.stats.mean, result.stats.p95);
    EXPECT_LE(result.stats.p95, result.stats.max);
    ASSERT_EQ(result.worst.size(), 3u);
    EXPECT_EQ(result.worst[0].delta, result.stats.max);
    EXPECT_GE(result.worst[1].delta, result.worst[2].delta);
}

// Without its red tone curve the example differs only in red, and most
// where the curve lifts red most.
TEST(Compare, AnEditShowsWhereItActs) {
    tintara::test::TempDir dir;
    std::string text = "[Matrix]\nT0=1.05\nT1=-0.03\nT2=-0.02\nT3=0.01\nT4=-0.04\nT5=1.08\nT6=-0.04\nT7=0.005\n"
                       "T8=-0.01\nT9=-0.06\nT10=1.07\nT11=0.004\n" +
                       tintara::test::IdentityCoefficients();
    std::string edited = dir.Write("edited.ini", text);
    compare::Comparison result;
    std::string error;
    ASSERT_TRUE(compare::CompareProfiles(Example("example.ini"), edited, {}, result, error)) << error;
    EXPECT_GT(result.stats.max, 1.0);
    for (const compare::ColourPair &pair : result.worst) {
        EXPECT_NE(pair.outputA[0], pair.outputB[0]);
        EXPECT_EQ(pair.outputA[1], pair.outputB[1]);
        EXPECT_EQ(pair.outputA[2], pair.outputB[2]);
        EXPECT_GT(pair.outputA[0], pair.outputB[0]); // the curve lifts red
    }
}

TEST(Compare, RefusedProfile) {
    tintara::test::TempDir dir;
    std::string refused = dir.Write("refused.ini", "[Matrix]\nT0=1\nT1=1\nT2=1\nT3=1\nT4=1\nT5=1\nT6=1\nT7=1\nT8=1\n"
                                                   "T9=1\nT10=1\nT11=1\nT12=1\nT13=1\nT14=1\n");
    compare::Comparison result;
    std::string error;
    EXPECT_FALSE(compare::CompareProfiles(Example("example.ini"), refused, {}, result, error));
    EXPECT_NE(error.find("refused.ini: the engine refuses the profile: 15 [Matrix] entries give 5 terms"), std::string::npos) << error;
}

} // namespace
