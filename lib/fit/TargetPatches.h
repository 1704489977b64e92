// The patches of a target, from measurement files or measured from the scan
// of a chart against its reference: what a fit and a later check of a
// profile both start from.
#ifndef TINTARA_FIT_TARGETPATCHES_H
#define TINTARA_FIT_TARGETPATCHES_H

#include <string>
#include <vector>

#include "measure/Measurements.h"

namespace tintara::fit {

struct TargetSource {
    std::vector<std::string> files; // measurement files, or the one scan with a chart
    int rgbScale = 0;               // of the measurement files; 0: guessed
    std::string chart;              // a chart layout; empty for measurement files
    std::string reference;          // the chart's reference file
    std::string corners;            // "x0,y0,...", empty for the whole image
};

// False with a message naming the file and what is wrong. chart, when not
// null, receives the chart scan's flags and counts (its patches are moved
// to patches).
bool ReadTargetPatches(const TargetSource &source, std::vector<measure::Patch> &patches,
                       measure::ChartResult *chart, std::string &error);

} // namespace tintara::fit

#endif
