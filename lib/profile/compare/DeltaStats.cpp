/*
 * Turns two lists of CIELAB triples into one difference per colour, then condenses those into
 * statistics and the indices of the worst colours. The indices refer to the order of the input, so
 * callers can look up the colour behind each one.
 */
#include "profile/compare/DeltaStats.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "colour/ColourSpace.h"

namespace tintara::compare {

std::vector<double> DeltaE00s(const std::vector<double> &labA, const std::vector<double> &labB) {
    // The count comes from labA alone; labB must hold at least as many triples.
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
    double sum = 0.0;
    for (double d : deltas)
        sum += d;
    stats.mean = sum / static_cast<double>(deltas.size());
    std::vector<double> sorted = deltas;
    std::sort(sorted.begin(), sorted.end());
    // Ranks count from 1, hence the step back below: 10 values give ceil(9.5) = 10, so sorted[9].
    std::size_t rank = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(sorted.size())));
    stats.p95 = sorted[rank == 0 ? 0 : rank - 1];
    stats.max = sorted.back();
    std::vector<std::size_t> order(deltas.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    worstCount = std::min(worstCount, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(worstCount), order.end(),
                      [&deltas](std::size_t a, std::size_t b) {
                          // Equal differences are ordered by index, which makes the list
                          // reproducible.
                          return deltas[a] != deltas[b] ? deltas[a] > deltas[b] : a < b;
                      });
    stats.worst.assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(worstCount));
    return stats;
}

} // namespace tintara::compare
