#include "fit/TargetPatches.h"

#include <cmath>

#include "measure/ChartFinder.h"

namespace tintara::fit {

std::string CornersArgument(const measure::Corners &corners) {
    return measure::CornersText(corners) + (corners.mirrored ? " --mirrored" : "");
}

bool ReadTargetPatches(const TargetSource &source, std::vector<measure::Patch> &patches, TargetScan &scan,
                       std::string &error) {
    if (!source.icc.empty()) {
        scan.fromIcc = true;
        if (!ReadIccSamples(source.icc, scan.icc, error))
            return false;
        patches = scan.icc.fitted;
        return true;
    }
    if (source.chart.empty()) {
        measure::ReadOptions read;
        read.rgbScale = source.rgbScale;
        return measure::ReadMeasurementFiles(source.files, read, patches, error);
    }
    if (source.files.size() != 1) {
        error = "a chart is measured from one scan";
        return false;
    }
    scan.fromChart = true;
    if (!measure::ParseChartLayout(source.chart, scan.layout, error))
        return false;
    if (!source.corners.empty() && !measure::ParseCorners(source.corners, source.mirrored, scan.corners, error))
        return false;
    std::vector<measure::Patch> references;
    if (!measure::ReadReferenceFile(source.reference, references, error) ||
        !measure::CheckChartReferences(scan.layout, references, error))
        return false;
    const std::string &path = source.files[0];
    if (!imageio::ReadImage(path, scan.scan, error))
        return false;
    scan.jpegQuality = scan.scan.info.jpegQuality;
    if (source.corners.empty()) {
        if (!measure::FindChart(scan.scan, path, scan.layout, source.chart, references, scan.search, error)) {
            scan.notFound = true;
            // The finder's "found no chart" with fields it measured: they
            // were there, the colours were not.
            const std::vector<measure::ChartPlacement> &tried = scan.search.candidates;
            if (!tried.empty() && error.rfind("found no chart", 0) == 0) {
                scan.fieldSeen = true;
                error = path + ": a field of " + source.chart + "'s shape was found (--corners " +
                        CornersArgument(tried.front().corners) +
                        "), but its colours fit the reference in no orientation (misfit at best " +
                        std::to_string(int(std::lround(tried.front().score))) + " dE)";
            }
            return false;
        }
        const measure::ChartPlacement &found = scan.search.candidates.front();
        scan.corners = found.corners;
        scan.found = true;
        scan.placement = measure::PlacementText(found);
        scan.tilt = found.tilt;
    }
    if (!measure::MeasureChartImage(scan.scan, path, scan.layout, &scan.corners, references, scan.chart, error))
        return false;
    patches = scan.chart.patches;
    return true;
}

} // namespace tintara::fit
