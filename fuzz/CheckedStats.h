// The checks the fuzzers make of a summary of colour differences. The mean
// is a sum divided by the count, so for differences that are all equal it
// may come out a few units in the last place above the maximum: the order
// holds within a relative tolerance far above such rounding and far below
// any real fault.
#ifndef TINTARA_FUZZ_CHECKEDSTATS_H
#define TINTARA_FUZZ_CHECKEDSTATS_H

#include <cmath>
#include <cstddef>

#include "profile/compare/DeltaStats.h"

namespace tintara::fuzz {

constexpr double kStatsOrderTolerance = 1e-9;

// Whether stats summarise count finite, ordered differences.
inline bool SaneDeltaStats(const compare::DeltaStats &stats, std::size_t count) {
    const double slack = kStatsOrderTolerance * stats.max;
    return stats.count == count && std::isfinite(stats.max) && stats.mean >= 0.0 && stats.p95 >= 0.0 &&
           stats.max + slack >= stats.mean && stats.max + slack >= stats.p95;
}

} // namespace tintara::fuzz

#endif
