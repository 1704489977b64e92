/*
 * Sorts a copy of the errors for the rank figures and leaves the caller's order for the mean.
 */
#include "base/ErrorStats.h"

#include <algorithm>

namespace tintara::base {

double Mean(const std::vector<double> &errors) {
    if (errors.empty())
        return 0.0;
    double sum = 0.0;
    for (double e : errors)
        sum += e;
    return sum / static_cast<double>(errors.size());
}

ErrorStats Summarise(const std::vector<double> &errors) {
    ErrorStats stats;
    if (errors.empty())
        return stats;
    std::vector<double> sorted = errors;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    stats.mean = Mean(errors);
    stats.median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
    // ceil(0.95 n) in whole numbers, so that no rounding of 0.95 moves a rank.
    const std::size_t rank = (95 * n + 99) / 100;
    // rank counts from 1 and stays within 1 to n because n is not zero here: n = 1 gives 194 / 100
    // = 1, n = 20 gives 1999 / 100 = 19, read at index 18.
    stats.p95 = sorted[rank - 1];
    stats.max = sorted.back();
    return stats;
}

} // namespace tintara::base
