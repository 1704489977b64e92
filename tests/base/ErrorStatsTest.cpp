// The summary every report prints: mean, median, the nearest-rank 95th
// percentile and the maximum.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "base/ErrorStats.h"

using tintara::base::ErrorStats;
using tintara::base::Summarise;

namespace {

// 1, 2, ..., n in a shuffled order (the summary must not depend on it).
std::vector<double> OneTo(std::size_t n) {
    std::vector<double> errors(n);
    std::iota(errors.begin(), errors.end(), 1.0);
    for (std::size_t i = 0; i + 1 < n; i += 2)
        std::swap(errors[i], errors[n - 1 - i]);
    return errors;
}

TEST(ErrorStats, NinetyFifthPercentileByNearestRank) {
    // Of n errors 1..n, the p95 is the error of rank ceil(0.95 n): a value
    // that occurs, never one interpolated between two.
    const struct {
        std::size_t n;
        double p95, median;
    } cases[] = {
        {1, 1, 1}, {2, 2, 1.5}, {10, 10, 5.5}, {19, 19, 10}, {20, 19, 10.5},
        {21, 20, 11}, {24, 23, 12.5}, {100, 95, 50.5}, {101, 96, 51}, {288, 274, 144.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        const ErrorStats stats = Summarise(OneTo(c.n));
        EXPECT_EQ(stats.p95, c.p95);
        EXPECT_EQ(stats.median, c.median);
        EXPECT_EQ(stats.max, static_cast<double>(c.n));
        EXPECT_EQ(stats.mean, (static_cast<double>(c.n) + 1) / 2);
    }
}

TEST(ErrorStats, OneLargeErrorAmongTwentyIsBeyondTheP95) {
    std::vector<double> errors(20, 0.5);
    errors[7] = 9.0;
    const ErrorStats stats = Summarise(errors);
    EXPECT_EQ(stats.p95, 0.5);
    EXPECT_EQ(stats.max, 9.0);
    errors[3] = 8.0; // two of twenty: the 19th smallest is now one of them
    EXPECT_EQ(Summarise(errors).p95, 8.0);
}

TEST(ErrorStats, NoErrorsGiveZeros) {
    const ErrorStats stats = Summarise({});
    EXPECT_EQ(stats.mean, 0);
    EXPECT_EQ(stats.median, 0);
    EXPECT_EQ(stats.p95, 0);
    EXPECT_EQ(stats.max, 0);
    EXPECT_EQ(tintara::base::Mean({}), 0);
}

} // namespace
