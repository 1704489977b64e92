// Summaries of per-patch colour errors.
#ifndef TINTARA_FIT_ERRORSTATS_H
#define TINTARA_FIT_ERRORSTATS_H

#include <vector>

namespace tintara::fit {

struct ErrorStats {
    double mean = 0, median = 0, p95 = 0, max = 0;
};

// Median and 95th percentile interpolate linearly between ranks.
ErrorStats Summarise(const std::vector<double> &errors);

double Mean(const std::vector<double> &errors);

} // namespace tintara::fit

#endif
