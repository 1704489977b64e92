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
#include "measure/ChartChoice.h"
#include "measure/Measurements.h"

namespace tintara::fit {

struct TargetSource {
    std::vector<std::string> files; // measurement files, or the one scan with a chart
    int rgbScale = 0;               // of the measurement files; 0: guessed
    std::string chart;              // a chart layout or "auto"; empty for measurement files (auto with a reference)
    std::string reference;          // the chart's reference file
    std::string corners;            // "x0,y0,...", empty: found in the scan
    bool mirrored = false;          // the corners go round anticlockwise
    std::string icc;                // an RGB input ICC profile, sampled in place of files

    // A chart scan (a layout, or a reference alone, which names its layout),
    // not measurement files.
    bool MeasuresAScan() const { return icc.empty() && (!chart.empty() || !reference.empty()); }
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
    std::string layoutName;     // the layout measured ("it8", a .cht file's path), auto's choice too
    // When the layout was chosen from the reference: which, and what else
    // was tried ("chart layout it8 (IT8.7), chosen from the reference's 288
    // patch names").
    std::string layoutChoice;
    measure::ChartSearch search; // what the finder tried, when it looked
    std::uint32_t jpegQuality = 0; // of a JPEG scan (ImageInfo::jpegQuality); 0 for others
    // The profile of the last correction the scan file records ("a profile"
    // when it names none); empty for a scan that records none.
    std::string correctedWith;
    // The samples of an ICC profile given in place of measurements: the
    // patches, and the held-out colours its fit is measured on.
    bool fromIcc = false;
    IccSamples icc;
};

// A layout as a user knows it: "it8 (IT8.7)", "ColorCheckerSG.cht".
std::string LayoutWords(const std::string &name, const measure::ChartLayout &layout);

// The chart source measures: its chart, or "auto" when only a reference is
// given; empty for measurement files.
std::string TargetChart(const TargetSource &source);
// The layouts a chart scan may be: the one the chart names, or for "auto"
// those the reference's patch names (or count) fit, built-in first
// (measure::ChooseChartLayouts). False with what is wrong, naming the
// reference when none fits.
bool TargetLayouts(const TargetSource &source, const std::vector<measure::Patch> &references,
                   std::vector<measure::LayoutChoice> &choices, std::string &error);

// What is to be said of a scan that records a correction already, for a fit
// (fitting true) or a verification of it; "" when it records none.
std::string CorrectedScanWarning(const TargetScan &scan, bool fitting);

// The corners as the corners option takes them, with the mirrored flag's
// word after them when the chart is mirrored.
std::string CornersArgument(const measure::Corners &corners);

// False with a message naming the file and what is wrong. A chart "auto"
// (or none, with a reference) is the layout whose patches the reference
// names; when several are named alike, the one found in the scan whose
// colours agree best.
bool ReadTargetPatches(const TargetSource &source, std::vector<measure::Patch> &patches, TargetScan &scan,
                       std::string &error);
// The same for a scan already read into scan.scan (named source.files[0]),
// the layouts it may be (choices: the one named, or those the reference
// names, checked against it), the given corners (if any) in scan.corners
// and the references read: the chart found unless corners are given, then
// measured in the layout chosen (scan.layout).
bool MeasureTargetScan(const TargetSource &source, const std::vector<measure::Patch> &references,
                       const std::vector<measure::LayoutChoice> &choices, TargetScan &scan,
                       std::vector<measure::Patch> &patches, std::string &error);

} // namespace tintara::fit

#endif
