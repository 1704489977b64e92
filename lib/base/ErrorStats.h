// The summary of a set of colour errors that every report prints: mean,
// median, 95th percentile and maximum, by one rule.
#ifndef TINTARA_BASE_ERRORSTATS_H
#define TINTARA_BASE_ERRORSTATS_H

#include <vector>

namespace tintara::base {

struct ErrorStats {
    double mean = 0, median = 0, p95 = 0, max = 0;
};

// All zero for no errors. The mean sums in the order given. The median is
// the middle error, or the mean of the two middle ones. The 95th percentile
// is by nearest rank: the smallest error that at least 95 % of the errors
// are at or below, always one of the errors themselves (of 20 errors the
// 19th smallest, of 100 the 95th, of 10 the largest).
ErrorStats Summarise(const std::vector<double> &errors);

double Mean(const std::vector<double> &errors);

} // namespace tintara::base

#endif
