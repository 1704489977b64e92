#include "fit/TargetPatches.h"

namespace tintara::fit {

bool ReadTargetPatches(const TargetSource &source, std::vector<measure::Patch> &patches,
                       measure::ChartResult *chart, std::string &error) {
    if (source.chart.empty()) {
        measure::ReadOptions read;
        read.rgbScale = source.rgbScale;
        return measure::ReadMeasurementFiles(source.files, read, patches, error);
    }
    if (source.files.size() != 1) {
        error = "a chart is measured from one scan";
        return false;
    }
    measure::ChartLayout layout;
    if (!measure::ParseChartLayout(source.chart, layout, error))
        return false;
    measure::Corners corners;
    if (!source.corners.empty() && !measure::ParseCorners(source.corners, corners, error))
        return false;
    std::vector<measure::Patch> references;
    if (!measure::ReadReferenceFile(source.reference, references, error))
        return false;
    measure::ChartResult result;
    if (!measure::MeasureChartScan(source.files[0], layout, source.corners.empty() ? nullptr : &corners,
                                   references, result, error))
        return false;
    patches = std::move(result.patches);
    result.patches.clear();
    if (chart)
        *chart = std::move(result);
    return true;
}

} // namespace tintara::fit
