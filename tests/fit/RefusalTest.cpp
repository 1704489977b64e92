// Fits the patches cannot support are refused with a message naming why.
#include <gtest/gtest.h>

#include <limits>

#include "FitTestSupport.h"
#include "engine/TermCounts.h"
#include "fit/Fitter.h"

namespace {

using namespace tintara;

// The Lab values are computed from the patch's own rgb, so a case fails only for the count, the
// options or the value it spoils itself.
std::vector<measure::Patch> Patches(std::size_t count) {
    std::vector<measure::Patch> patches = fittest::RandomDevicePatches(count, 9);
    for (measure::Patch &p : patches) {
        p.lab[0] = 50;
        p.lab[1] = p.rgb[0] * 10;
        p.lab[2] = p.rgb[2] * 10;
    }
    return patches;
}

TEST(FitRefusal, Cases) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *what;
        std::size_t count;
        // 0 asks for no particular count, so the refusal speaks of any model: the smallest list, T
        // = 3, needs 2 * 3 + 4 = 10 patches, one more than the 9 given.
        std::int32_t terms;
        int folds;
        int spoil; // 0 none, 1 rgb NaN, 2 lab infinite
        const char *message;
    } cases[] = {
        {"rgb not a number", 60, 10, 5, 1, "P3 holds a value that is not a finite number"},
        {"lab infinite", 60, 10, 5, 2, "P3 holds a value that is not a finite number"},
        {"too few for T = 20", 43, 20, 5, 0,
         "too few patches for 20 terms: it needs at least 44, the measurements hold 43"},
        {"too few for any T", 9, 0, 5, 0,
         "too few patches for any model: it needs at least 10, the measurements hold 9"},
        {"no list for T = 12", 60, 12, 5, 0, "no term list has 12 terms"},
        {"one fold", 60, 4, 1, 0, "cross-validation needs 2 folds or more"},
        {"more folds than patches", 24, 4, 25, 0, "no more folds than patches"},
    };
    // Each row breaks one rule and keeps clear of the others: 60 patches would be enough for T =
    // 12 (28), and 24 for T = 4 (12), so the missing list and the 25 folds are what gets refused.
    for (const Case &c : cases) {
        std::vector<measure::Patch> patches = Patches(c.count);
        if (c.spoil == 1)
            patches[3].rgb[1] = nan;
        if (c.spoil == 2)
            patches[3].lab[2] = -inf;
        fit::FitOptions options;
        options.terms = c.terms;
        options.folds = c.folds;
        fit::FitResult result;
        std::string error;
        EXPECT_FALSE(fit::Fit(patches, options, result, error)) << c.what;
        // A substring match, so the message may say more around the expected words.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
}

// A term count without a list is refused with the counts that have one.
TEST(FitRefusal, UnsupportedTermCountListsTheSupportedOnes) {
    fit::FitOptions options;
    options.terms = 12;
    fit::FitResult result;
    std::string error;
    ASSERT_FALSE(fit::Fit(Patches(60), options, result, error));
    std::string list;
    // The separator is left out while the list is empty, which gives "3, 4, 6" with no leading
    // comma.
    for (std::int32_t t : kSupportedTermCounts)
        list += (list.empty() ? "" : ", ") + std::to_string(t);
    EXPECT_NE(error.find("no term list has 12 terms (term counts: " + list + ")"), std::string::npos) << error;
}

TEST(FitRefusal, PatchCountLimitsTheTermsTried) {
    // A ColorChecker's 24 patches allow T = 10 at most.
    std::vector<std::int32_t> counts = fit::CandidateTermCounts(24);
    // Stops the test here if the list is empty, since back() on an empty vector is undefined.
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.back(), 10);
    // T = 35 needs 2 * 35 + 4 = 74 patches; with one fewer the largest left is 26, which needs 56.
    EXPECT_EQ(fit::CandidateTermCounts(74).back(), 35);
    EXPECT_EQ(fit::CandidateTermCounts(73).back(), 26);
    EXPECT_TRUE(fit::CandidateTermCounts(9).empty());
    // --terms auto tries these, each from 2T + 4 patches on.
    const std::vector<std::int32_t> all = {3, 4, 6, 7, 8, 9, 10, 11, 14, 20, 23, 26, 35};
    EXPECT_EQ(fit::CandidateTermCounts(288), all);
    // 0 to 80 crosses every threshold, from 10 patches for T = 3 to 74 for T = 35, so an error of
    // one patch at any of them shows.
    for (std::size_t patches = 0; patches <= 80; ++patches) {
        std::vector<std::int32_t> expected;
        for (std::int32_t t : all)
            if (patches >= static_cast<std::size_t>(2 * t + 4))
                expected.push_back(t);
        EXPECT_EQ(fit::CandidateTermCounts(patches), expected) << patches << " patches";
    }
}

} // namespace
