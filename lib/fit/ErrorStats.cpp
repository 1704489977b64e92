/*
 * Reduces a list of colour errors to mean, median, 95th percentile and maximum, all zero when the
 * list is empty.
 */
#include "fit/ErrorStats.h"

#include <algorithm>

namespace tintara::fit {

namespace {
double Quantile(const std::vector<double> &sorted, double q) {
    // Positions run from 0 to size - 1: with five values, 0.95 gives 3.8, four fifths of the way
    // from the fourth value to the fifth. An empty vector would wrap size() - 1, so Summarise
    // returns before calling.
    double position = q * static_cast<double>(sorted.size() - 1);
    std::size_t below = static_cast<std::size_t>(position);
    // A single value, or q = 1, has no upper neighbour to interpolate towards.
    if (below + 1 >= sorted.size())
        return sorted.back();
    double fraction = position - static_cast<double>(below);
    return sorted[below] + fraction * (sorted[below + 1] - sorted[below]);
}
} // namespace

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
    stats.mean = Mean(errors);
    stats.median = Quantile(sorted, 0.5);
    stats.p95 = Quantile(sorted, 0.95);
    stats.max = sorted.back();
    return stats;
}

} // namespace tintara::fit
