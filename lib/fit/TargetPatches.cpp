/*
 * Turns the description of a target into a list of patches by one of three routes: sampling an ICC
 * profile, reading measurement files, or measuring a chart in a scan. ReadTargetPatches picks the
 * route; for a chart it gathers layouts, corners, references and the image, then hands over to
 * MeasureTargetScan, which locates the chart and measures it. Both fill TargetScan as they go, so
 * after a failure it still holds what was learnt up to then. The remaining functions resolve the
 * layout or word names, corners and warnings.
 */
#include "fit/TargetPatches.h"

#include <cmath>

#include "EngineFace.h"
#include "imageio/MetadataCarry.h"
#include "measure/ChartChoice.h"
#include "measure/ChartFinder.h"

namespace tintara::fit {

// ParseCorners takes the mirrored state apart from the corner text, so the flag has to be written
// out beside it.
std::string CornersArgument(const measure::Corners &corners) {
    return measure::CornersText(corners) + (corners.mirrored ? " --mirrored" : "");
}

std::string CorrectedScanWarning(const TargetScan &scan, bool fitting) {
    // A recorded correction that names no profile is stored as "a profile", so empty here means
    // that no correction was read.
    if (scan.correctedWith.empty())
        return "";
    return "the scan records a correction with " + scan.correctedWith + " already, and " +
           (fitting ? "a profile fitted to it corrects scans twice; fit the uncorrected scan of the target"
                    : "the profile corrects it a second time; verify on an uncorrected scan of the target");
}

namespace {

// Factor on the misfit, where lower is better: against a kept layout at 5.0, a later one must
// score below 4.0.
constexpr double kClearlyBetter = 0.8;

} // namespace

// "charts/ColorCheckerSG.cht" without a description becomes "ColorCheckerSG.cht". A description
// equal to the short name is dropped so that it is not said twice.
std::string LayoutWords(const std::string &name, const measure::ChartLayout &layout) {
    const std::size_t slash = name.find_last_of('/');
    const std::string shortName = slash == std::string::npos ? name : name.substr(slash + 1);
    return layout.description.empty() || layout.description == shortName
               ? shortName
               : shortName + " (" + layout.description + ")";
}

// A chart that is given wins over the reference. With both empty the result is empty, which
// ReadTargetPatches takes to mean measurement files.
std::string TargetChart(const TargetSource &source) {
    return source.chart.empty() && !source.reference.empty() ? "auto" : source.chart;
}

bool TargetLayouts(const TargetSource &source, const std::vector<measure::Patch> &references,
                   std::vector<measure::LayoutChoice> &choices, std::string &error) {
    choices.clear();
    const std::string chart = TargetChart(source);
    // A named layout gives exactly one choice and does not look at the references, so
    // ReadTargetPatches can call this with none before it has read them.
    if (chart != "auto") {
        measure::LayoutChoice given;
        given.name = chart;
        if (!measure::ParseChartLayout(chart, given.layout, error))
            return false;
        choices.push_back(std::move(given));
        return true;
    }
    if (!measure::ChooseChartLayouts(references, choices, error)) {
        error = source.reference + ": " + error;
        return false;
    }
    return true;
}

bool ReadTargetPatches(const TargetSource &source, std::vector<measure::Patch> &patches, TargetScan &scan,
                       std::string &error) {
    // A profile comes before everything else: when icc is set, the chart, reference and files are
    // not looked at.
    if (!source.icc.empty()) {
        scan.fromIcc = true;
        if (!ReadIccSamples(source.icc, scan.icc, error))
            return false;
        // Copied, so that scan.icc stays complete for the caller.
        patches = scan.icc.fitted;
        return true;
    }
    if (TargetChart(source).empty()) {
        measure::ReadOptions read;
        read.rgbScale = source.rgbScale;
        return measure::ReadMeasurementFiles(source.files, read, patches, error);
    }
    // Rejects an empty list as well, which is what makes files[0] valid below and in
    // MeasureTargetScan.
    if (source.files.size() != 1) {
        error = "a chart is measured from one scan";
        return false;
    }
    scan.fromChart = true;
    std::vector<measure::LayoutChoice> choices;
    // A layout named is read before anything else, as it always was.
    if (TargetChart(source) != "auto" && !TargetLayouts(source, {}, choices, error))
        return false;
    // Parsed before the image is loaded, so a malformed corners option fails without decoding the
    // scan.
    if (!source.corners.empty() && !measure::ParseCorners(source.corners, source.mirrored, scan.corners, error))
        return false;
    std::vector<measure::Patch> references;
    if (!measure::ReadReferenceFile(source.reference, references, error)) {
        // The scan given as the reference and the reference as the scan:
        // said as such rather than as an image that is no CGATS file.
        std::string ignored;
        // The message is replaced only if both halves hold: the reference opens as an image and
        // the scan reads as a reference. Otherwise the reader's own error stands, which is why
        // these probes write to ignored.
        std::vector<measure::Patch> swapped;
        if (imageio::OpenImageReader(source.reference, ignored) &&
            measure::ReadReferenceFile(source.files[0], swapped, ignored))
            error = source.reference + ": an image, not a reference file, and " + source.files[0] +
                    ", given as the scan, is one: the scan and the reference are the wrong way round";
        return false;
    }
    // The automatic choice has to wait until here, because it is made from the references.
    if (TargetChart(source) == "auto" && !TargetLayouts(source, references, choices, error)) {
        error += "; name the layout with --chart";
        return false;
    }
    // Only the first choice is checked. For a named layout that is the only one; for "auto" the
    // choices were picked from these same references.
    if (!measure::CheckChartReferences(choices.front().layout, references, error))
        return false;
    const std::string &path = source.files[0];
    if (!imageio::ReadImage(path, scan.scan, error)) {
        // A profile where the scan belongs: said so rather than listing the
        // image formats it is none of.
        if (IsProfileFile(path))
            error = path + ": a profile, not a scan of the chart";
        return false;
    }
    // Metadata that does not read says nothing of a correction: the scan
    // is measured all the same.
    std::vector<imageio::CorrectionRecord> records;
    // Takes the reader's message in place of error, because failing to read the records does not
    // fail the measurement.
    std::string unread;
    if (imageio::ReadCorrections(path, records, unread) && !records.empty())
        scan.correctedWith = records.back().profile.empty() ? "a profile" : records.back().profile;
    return MeasureTargetScan(source, references, choices, scan, patches, error);
}

// Neither source.files nor choices may be empty, since files[0] and choices[chosen] are read
// without a check. Corners given as text must already be parsed into scan.corners.
bool MeasureTargetScan(const TargetSource &source, const std::vector<measure::Patch> &references,
                       const std::vector<measure::LayoutChoice> &choices, TargetScan &scan,
                       std::vector<measure::Patch> &patches, std::string &error) {
    const std::string chart = TargetChart(source);
    const std::string &path = source.files[0];
    scan.jpegQuality = scan.scan.info.jpegQuality;
    // Stays 0 when the corners are given: the first choice is then measured without comparing
    // colours.
    std::size_t chosen = 0;
    if (source.corners.empty()) {
        // Each layout the reference could be looked for; the one whose
        // colours agree best is taken.
        bool found = false;
        std::string firstError;
        for (std::size_t i = 0; i < choices.size(); ++i) {
            // A fresh search for each layout, so that a failed or worse attempt does not disturb
            // the best one kept in scan.search.
            measure::ChartSearch search;
            std::string why;
            const std::string name = chart == "auto" ? LayoutWords(choices[i].name, choices[i].layout) : chart;
            if (!measure::FindChart(scan.scan, path, choices[i].layout, name, references, search, why)) {
                if (firstError.empty())
                    firstError = why;
                // Keeps the failed search of the first layout, which the message below describes
                // if no layout is found. A later success replaces it.
                if (!found && i == 0)
                    scan.search = search;
                continue;
            }
            // Layouts named alike differ a little at most: a later one is
            // taken only when its colours agree clearly better.
            if (!found || search.candidates.front().score < kClearlyBetter * scan.search.candidates.front().score) {
                // The bar is the kept layout's score, not that of the one just before. With scores
                // 10, 8.5 and 7, the second misses the limit of 8 and the third is taken.
                scan.search = search;
                chosen = i;
            }
            // Set after the comparison, whose first test depends on it: before any success,
            // scan.search may have no candidates to take a score from.
            found = true;
        }
        if (!found) {
            error = firstError;
            scan.notFound = true;
            // The finder's "found no chart" with fields it measured: they
            // were there, the colours were not.
            const std::vector<measure::ChartPlacement> &tried = scan.search.candidates;
            // rfind at position 0 is a prefix test on FindChart's wording. If that message
            // changes, this branch no longer applies and fieldSeen stays false.
            if (!tried.empty() && error.rfind("found no chart", 0) == 0) {
                scan.fieldSeen = true;
                const std::string looked = chart == "auto" ? LayoutWords(choices.front().name, choices.front().layout) : chart;
                error = path + ": a field of " + looked + "'s shape was found (--corners " +
                        CornersArgument(tried.front().corners) +
                        "), but its colours fit the reference in no orientation (misfit at best " +
                        std::to_string(int(std::lround(tried.front().score))) + " dE)";
            }
            return false;
        }
        // Only a search gets here, so given corners stay as parsed and found stays false for them.
        const measure::ChartPlacement &best = scan.search.candidates.front();
        scan.corners = best.corners;
        scan.found = true;
        scan.placement = measure::PlacementText(best);
        scan.tilt = best.tilt;
    }
    scan.layout = choices[chosen].layout;
    scan.layoutName = choices[chosen].name;
    if (chart == "auto") {
        scan.layoutChoice = "chart layout " + LayoutWords(scan.layoutName, scan.layout) + ", chosen from the " +
                            std::to_string(references.size()) + " patch names of " + source.reference;
        // Lists the layouts passed over. The wording depends on the corners, because colours were
        // compared only when the chart was searched for.
        if (choices.size() > 1) {
            std::string others;
            for (std::size_t i = 0; i < choices.size(); ++i)
                if (i != chosen)
                    others += (others.empty() ? "" : ", ") + LayoutWords(choices[i].name, choices[i].layout);
            scan.layoutChoice += (source.corners.empty() ? " (the first whose colours agree best; also named alike: "
                                                         : " (the first of those named alike: ") +
                                 others + ")";
        }
    }
    if (!measure::MeasureChartImage(scan.scan, path, scan.layout, &scan.corners, references, scan.chart, error))
        return false;
    // Assigned only after a successful measurement, and copied so that scan.chart keeps its own
    // patches.
    patches = scan.chart.patches;
    return true;
}

} // namespace tintara::fit
