// The patches of a target, from measurement files or measured from the scan
// of a chart against its reference (found in the scan when its corners are
// not given): what a fit and a later check of a profile both start from.
#ifndef TINTARA_FIT_TARGETPATCHES_H
#define TINTARA_FIT_TARGETPATCHES_H

#include <string>
#include <vector>

#include "fit/IccSamples.h"
#include "imageio/ImageIO.h"
#include "measure/ChartFinder.h"
#include "measure/Measurements.h"

namespace tintara::fit {

struct TargetSource {
    std::vector<std::string> files; // measurement files, or the one scan with a chart
    int rgbScale = 0;               // of the measurement files; 0: guessed
    std::string chart;              // a chart layout; empty for measurement files
    std::string reference;          // the chart's reference file
    std::string corners;            // "x0,y0,...", empty: found in the scan
    bool mirrored = false;          // the corners go round anticlockwise
    std::string icc;                // an RGB input ICC profile, sampled in place of files
};

// What measuring a chart scan left besides the patches: the scan, where the
// chart was (given or found), and the measurement's flags and counts.
struct TargetScan {
    bool fromChart = false;
    imageio::Image scan;
    measure::ChartLayout layout;
    measure::Corners corners;
    measure::ChartResult chart; // its patches also given to the caller, named as the cells
    bool found = false;         // the corners were found, not given
    bool notFound = false;      // finding them failed (the message says why)
    // A field of the layout's shape was seen, but its colours fit the
    // reference in no orientation: the layout or the reference is wrong,
    // not the want of corners.
    bool fieldSeen = false;
    std::string placement;      // "turned 90°, mirrored"
    double tilt = 0;            // degrees
    measure::ChartSearch search; // what finding the corners tried (found or not)
    std::uint32_t jpegQuality = 0; // of a JPEG scan (ImageInfo::jpegQuality); 0 for others
    // The samples of an ICC profile given in place of measurements: the
    // patches, and the held-out colours its fit is measured on.
    bool fromIcc = false;
    IccSamples icc;
};

// The corners as the corners option takes them, with the mirrored flag's
// word after them when the chart is mirrored.
std::string CornersArgument(const measure::Corners &corners);

// False with a message naming the file and what is wrong.
bool ReadTargetPatches(const TargetSource &source, std::vector<measure::Patch> &patches, TargetScan &scan,
                       std::string &error);

} // namespace tintara::fit

#endif
