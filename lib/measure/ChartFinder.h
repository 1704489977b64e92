// Finding the patch field of a chart in a scan without being told where it
// is: the grid of cell edges is found on a reduced copy of the scan, and the
// way the chart lies in it (turned, mirrored) is chosen by how well the
// colours measured there agree with the reference.
#ifndef TINTARA_MEASURE_CHARTFINDER_H
#define TINTARA_MEASURE_CHARTFINDER_H

#include "measure/Measurements.h"

#include <string>
#include <vector>

namespace tintara::measure {

// One way the layout could lie on the grid found.
struct ChartPlacement {
    Corners corners;   // in the scan's pixels, in the layout's order (mirrored: anticlockwise)
    int turn = 0;      // degrees clockwise as seen in the scan: 0, 90, 180, 270 (after mirroring)
    double tilt = 0.0; // degrees clockwise of the grid's edges against the image's
    // Root mean square CIELAB difference (dE*ab) between the references and
    // the best 3 x 3 plus offset map of the colours measured there; lower is
    // better.
    double score = 0.0;
};

struct ChartSearch {
    std::vector<ChartPlacement> candidates; // best first
};

// "turned 90°, mirrored".
std::string PlacementText(const ChartPlacement &placement);

// Looks for the patch field of layout in the scan (any position, any
// turn, mirrored or not, a few degrees of tilt; paper, a frame and labels
// around it). True with the chosen placement first in search; false with a
// message when no placement's colours agree with the references ("found no
// chart of layout NAME in SCAN") or when two agree about equally well ("the
// chart could be turned 0° or 180° equally well"). layoutName and name (the
// scan's file) are for the messages.
bool FindChart(const imageio::Image &image, const std::string &name, const ChartLayout &layout,
               const std::string &layoutName, const std::vector<Patch> &references, ChartSearch &search,
               std::string &error);

} // namespace tintara::measure

#endif
