// Finding the patch field of a chart in a scan without being told where it
// is: the chart's own edges (its boxes, its gaps) are matched to the edges of
// a reduced copy of the scan, several candidate fields are measured, and the
// one whose colours agree with the reference, and the way it lies (turned,
// mirrored), are chosen by that agreement.
#ifndef TINTARA_MEASURE_CHARTFINDER_H
#define TINTARA_MEASURE_CHARTFINDER_H

#include "measure/Measurements.h"

#include <string>
#include <vector>

namespace tintara::measure {

// One way the layout could lie in the scan.
struct ChartPlacement {
    Corners corners;   // in the scan's pixels, in the layout's order (mirrored: anticlockwise)
    int turn = 0;      // degrees clockwise as seen in the scan: 0, 90, 180, 270 (after mirroring)
    double tilt = 0.0; // degrees clockwise of the field's edges against the image's
    // Root mean square CIELAB difference (dE*ab) between the references and
    // the best 3 x 3 plus offset map of the colours measured there; lower is
    // better.
    double score = 0.0;
    // Why it was not taken ("its colours do not agree with the reference
    // (misfit 14.2, at most 6.1)"); empty for the one chosen.
    std::string rejected;
};

// A field whose edges lined up with the chart's but which was not measured,
// and why ("lies partly outside the scan", "its sides are 1.12 : 1, the
// chart's 1.52 : 1").
struct ChartField {
    Corners corners; // clockwise from its top left as seen in the scan
    std::string rejected;
};

struct ChartSearch {
    // Every placement measured, best first; on success the first is the one
    // chosen.
    std::vector<ChartPlacement> candidates;
    std::vector<ChartField> skipped; // fields left unmeasured
    double limit = 0;                // the most misfit a chart's colours may have
};

// "turned 90°, mirrored".
std::string PlacementText(const ChartPlacement &placement);

// Looks for the patch field of layout in the scan (any position, any quarter
// turn, mirrored or not, up to 6° of tilt; paper, a frame, labels, a title
// and a page round it, or the field filling the scan). True with the chosen
// placement first in search; false with a message when no placement's
// colours agree with the references ("found no chart of layout NAME in
// SCAN") or when the best two ways the chart could lie on the same field
// agree about equally well ("the chart could be turned 0° or 180° equally
// well"). layoutName and name (the scan's file) are for the messages;
// threads 0 means as many as the thread policy allows (base::DefaultThreads),
// and the outcome is the same for any count.
bool FindChart(const imageio::Image &image, const std::string &name, const ChartLayout &layout,
               const std::string &layoutName, const std::vector<Patch> &references, ChartSearch &search,
               std::string &error, unsigned threads = 0);

} // namespace tintara::measure

#endif
