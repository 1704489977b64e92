// The comparison of two profiles over one set of colours.
#include <gtest/gtest.h>

#include <string>

#include "TempProfile.h"
#include "profile/compare/DeltaStats.h"
#include "profile/compare/ProfileCompare.h"

namespace {

using namespace tintara;

std::string Example(const std::string &name) { return std::string(TINTARA_EXAMPLES_DIR) + "/" + name; }

// compare and icc --check print the mean, the nearest-rank 95th percentile
// (the value at rank ceil(0.95 n)) and the maximum, and list the colours
// that differ most, largest first, the earlier colour first among equals.
TEST(Compare, SummaryOfDifferences) {
    // worst holds indices into deltas, not the differences themselves: {5, 7, 1, 7} with three
    // asked gives 1, 3, 0. worstAsked is an upper limit, so a list of two values yields two
    // indices even when five are asked.
    struct Case {
        const char *name;
        std::vector<double> deltas;
        std::size_t worstAsked;
        double mean, p95, max;
        std::vector<std::size_t> worst;
    };
    std::vector<double> oneTo20;
    // The twenty values sum to 210, so the mean is 10.5. Rank ceil(0.95 x 20) = 19 picks the value
    // 19, and the largest value, 20, sits at index 19.
    for (int i = 1; i <= 20; ++i)
        oneTo20.push_back(i);
    const Case cases[] = {
        {"none", {}, 5, 0, 0, 0, {}},
        {"one", {2.5}, 5, 2.5, 2.5, 2.5, {0}},
        {"1 to 20", oneTo20, 3, 10.5, 19, 20, {19, 18, 17}},
        // Rank ceil(0.95 x 21) = 20 of 21.
        {"21 values", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 8, 50}, 2, 77.0 / 21, 8, 50, {20, 19}},
        {"ties", {5, 7, 1, 7}, 3, 5, 7, 7, {1, 3, 0}},
        {"more asked than there are", {1, 3}, 5, 2, 3, 3, {1, 0}},
        {"none asked", {1, 3}, 0, 2, 3, 3, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const compare::DeltaStats stats = compare::Summarise(c.deltas, c.worstAsked);
        EXPECT_EQ(stats.count, c.deltas.size());
        // The mean comes from a division such as 77 / 21 and is allowed a few units of rounding.
        // The percentile and the maximum are values taken from the list, so they must match
        // exactly.
        EXPECT_DOUBLE_EQ(stats.mean, c.mean);
        EXPECT_EQ(stats.p95, c.p95);
        EXPECT_EQ(stats.max, c.max);
        EXPECT_EQ(stats.worst, c.worst);
    }
}

TEST(Compare, AProfileWithItself) {
    compare::Comparison result;
    std::string error;
    ASSERT_TRUE(compare::CompareProfiles(Example("positive.ini"), Example("positive.ini"), {}, result, error));
    // The empty braces pass the default settings, so this pins them: 100000 colours plus 18 levels
    // a channel, 5832 more, 105832 in all.
    EXPECT_EQ(result.stats.count, 100000u + 18u * 18u * 18u);
    EXPECT_EQ(result.stats.mean, 0.0);
    EXPECT_EQ(result.stats.max, 0.0);
    // The list of worst colours is filled to its default length even when no colour differs.
    ASSERT_EQ(result.worst.size(), 5u);
}

TEST(Compare, TwoDifferentProfiles) {
    compare::CompareSettings settings;
    settings.worst = 3;
    compare::Comparison result;
    std::string error;
    ASSERT_TRUE(compare::CompareProfiles(Example("example.ini"), Example("positive.ini"), settings, result, error));
    EXPECT_GT(result.stats.mean, 0.5);
    // This order holds for these two profiles but is no general law: nineteen zeros and one 100
    // have a mean of 5 and a 95th percentile of 0.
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
    // There is no [CurvePoint] section here. The twelve weights must stay those of example.ini, or
    // green and blue would differ too.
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
    // Fifteen entries divide evenly by three, so the refusal is about the number of terms and not
    // about entries left over.
    std::string refused = dir.Write("refused.ini", "[Matrix]\nT0=1\nT1=1\nT2=1\nT3=1\nT4=1\nT5=1\nT6=1\nT7=1\nT8=1\n"
                                                   "T9=1\nT10=1\nT11=1\nT12=1\nT13=1\nT14=1\n");
    compare::Comparison result;
    std::string error;
    EXPECT_FALSE(compare::CompareProfiles(Example("example.ini"), refused, {}, result, error));
    EXPECT_NE(error.find("refused.ini: the engine refuses the profile: 15 [Matrix] entries give 5 terms"), std::string::npos) << error;
}

} // namespace
