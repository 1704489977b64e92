// The summary of a set of colour differences: mean, 95th percentile,
// maximum, and which colours differ most.
#ifndef TINTARA_PROFILE_COMPARE_DELTASTATS_H
#define TINTARA_PROFILE_COMPARE_DELTASTATS_H

#include <cstddef>
#include <string>
#include <vector>

namespace tintara::compare {

struct DeltaStats {
    std::size_t count = 0;
    double mean = 0.0;
    double p95 = 0.0; // by the rule of base::Summarise
    double max = 0.0;
    std::vector<std::size_t> worst; // indices, largest difference first
};

// CIEDE2000 between colour i of a and colour i of b (CIELAB triples).
std::vector<double> DeltaE00s(const std::vector<double> &labA, const std::vector<double> &labB);

DeltaStats Summarise(const std::vector<double> &deltas, std::size_t worstCount);

// {"count": N, "mean": ..., "p95": ..., "max": ...}: the summary as the JSON
// of compare and icc --check give it (dE00 to six digits).
std::string DeltaStatsJson(const DeltaStats &stats);

} // namespace tintara::compare

#endif
