// The summary the fit's report and verify print: the mean, and the median
// and 95th percentile interpolated linearly between ranks.
#include <gtest/gtest.h>

#include <vector>

#include "fit/ErrorStats.h"

namespace {

TEST(ErrorStats, MeanMedianPercentileAndMaximum) {
    struct Case {
        const char *name;
        std::vector<double> errors;
        double mean, median, p95, max;
    };
    std::vector<double> oneTo21;
    for (int i = 21; i >= 1; --i)
        oneTo21.push_back(i);
    const Case cases[] = {
        {"none", {}, 0, 0, 0, 0},
        {"one", {3}, 3, 3, 3, 3},
        // Sorted 1 2 3 4: the median halfway between 2 and 3, the 95th
        // percentile 0.85 of the way from 3 to 4 (rank 2.85 of 0..3).
        {"four, unsorted", {4, 1, 3, 2}, 2.5, 2.5, 3.85, 4},
        // Ranks 10 and 19 of 0..20 fall on values.
        {"21 to 1", oneTo21, 11, 11, 20, 21},
        {"one outlier", {0.5, 0.5, 0.5, 0.5, 10.5}, 2.5, 0.5, 8.5, 10.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const tintara::fit::ErrorStats stats = tintara::fit::Summarise(c.errors);
        EXPECT_DOUBLE_EQ(stats.mean, c.mean);
        EXPECT_DOUBLE_EQ(stats.median, c.median);
        EXPECT_DOUBLE_EQ(stats.p95, c.p95);
        EXPECT_DOUBLE_EQ(stats.max, c.max);
        EXPECT_DOUBLE_EQ(tintara::fit::Mean(c.errors), c.mean);
    }
}

} // namespace
