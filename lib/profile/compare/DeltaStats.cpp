/*
 * Turns two lists of packed CIELAB triples into one difference per colour, then into a few figures
 * and the indices of the largest. An index in worst is a position in the deltas, hence also the
 * colour's number in the lists they came from. The JSON form carries the figures and leaves those
 * indices out.
 */
#include "profile/compare/DeltaStats.h"

#include <algorithm>
#include <numeric>

#include "base/ErrorStats.h"
#include "base/NumberText.h"
#include "colour/ColourSpace.h"

namespace tintara::compare {

std::vector<double> DeltaE00s(const std::vector<double> &labA, const std::vector<double> &labB) {
    // The length comes from labA alone, so labB must hold at least as many triples.
    std::vector<double> deltas(labA.size() / 3);
    for (std::size_t i = 0; i < deltas.size(); ++i)
        deltas[i] = colour::DeltaE00(&labA[3 * i], &labB[3 * i]);
    return deltas;
}

DeltaStats Summarise(const std::vector<double> &deltas, std::size_t worstCount) {
    DeltaStats stats;
    stats.count = deltas.size();
    if (deltas.empty())
        return stats;
    const base::ErrorStats summary = base::Summarise(deltas);
    stats.mean = summary.mean;
    stats.p95 = summary.p95;
    stats.max = summary.max;
    std::vector<std::size_t> order(deltas.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    worstCount = std::min(worstCount, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(worstCount), order.end(),
                      [&deltas](std::size_t a, std::size_t b) {
                          // Ties go to the lower index, which fixes the order completely: deltas
                          // {1, 3, 3} with worstCount 2 give worst {1, 2}.
                          return deltas[a] != deltas[b] ? deltas[a] > deltas[b] : a < b;
                      });
    stats.worst.assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(worstCount));
    return stats;
}

std::string DeltaStatsJson(const DeltaStats &stats) {
    return "{\"count\": " + std::to_string(stats.count) + ", \"mean\": " + base::FormatNumber(stats.mean, 6) +
           ", \"p95\": " + base::FormatNumber(stats.p95, 6) + ", \"max\": " + base::FormatNumber(stats.max, 6) + "}";
}

} // namespace tintara::compare
