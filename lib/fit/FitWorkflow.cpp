#include "fit/FitWorkflow.h"

#include <chrono>

#include "fit/ChartDiagnostic.h"
#include "fit/ExactPipeline.h"
#include "fit/FitGate.h"
#include "fit/FitPlot.h"
#include "base/JsonText.h"
#include "base/NumberText.h"
#include "fit/PatchResults.h"
#include "fit/ProfileWriter.h"
#include "fit/SpaceCoverage.h"
#include "imageio/AtomicOutput.h"
#include "imageio/ImageIO.h"
#include "profile/plot/PictureFile.h"

namespace tintara::fit {

namespace {

constexpr std::size_t kWorstShown = 5;

FitOutcome Failure(FitOutcome outcome, const std::string &error, FitRemedy remedy = FitRemedy::None) {
    outcome.status = FitStatus::Failed;
    outcome.error = error;
    outcome.remedy = remedy;
    return outcome;
}

// Whether path can be written, found before minutes of fitting rather than
// after: its temporary file is made beside it and removed again.
bool CheckWritable(const std::string &path, std::string &error) {
    imageio::AtomicOutput probe;
    if (!probe.Create(path, error))
        return false;
    probe.Abort();
    return true;
}

// Whether the file the reading of measurements failed on is an image: then
// the user meant a chart scan.
bool FailedOnAnImage(const TargetSource &source, const std::string &error) {
    if (source.MeasuresAScan())
        return false;
    for (const std::string &file : source.files) {
        std::string ignored;
        if (file != "-" && error.compare(0, file.size() + 1, file + ":") == 0 &&
            imageio::OpenImageReader(file, ignored))
            return true;
    }
    return false;
}

// The picture of where the chart was measured, or of where it was looked
// for when it was not found.
bool WriteDiagnostic(const FitRequest &request, const TargetScan &target, colour::Space space,
                     const std::string &failure, std::string &error) {
    ChartDiagnostic what;
    what.layout = target.layout;
    what.space = space;
    const std::string &scan = request.source.files[0];
    if (failure.empty()) {
        what.measured = true;
        what.corners = target.corners;
        what.chart = target.chart;
        what.caption.push_back(
            scan + ": " + target.layoutName + ", " +
            (target.found ? "found " + target.placement + ", tilted " + base::FormatFixed(target.tilt, 2) + "\u00b0"
                          : std::string("corners given")) +
            "; --corners " + CornersArgument(target.corners));
    } else {
        // Where it was looked for, and why each field was not taken.
        what.candidates = CandidatesTried(target.search, target.found);
        what.caption.push_back(failure);
        what.caption.push_back(
            "Read the patch field's corners off the grid: top left, top right, bottom right "
            "and bottom left, in the scan's pixels, as x0,y0,x1,y1,x2,y2,x3,y3.");
    }
    return WriteChartDiagnostic(request.diagnostic, target.scan, what, error);
}

// The outputs besides the profile, refused or not: they are what shows a
// user what went wrong.
void WriteDescriptions(const FitRequest &request, const std::vector<measure::Patch> &patches,
                       ExactPipeline &written, const PassErrors &check,
                       const colour::SpaceConverter &converter, FitOutcome &outcome) {
    const FitReport &report = outcome.report;
    std::string error;
    if (!request.report.empty() && !imageio::WriteWholeFile(request.report, ReportJson(report), error))
        outcome.outputErrors.push_back(error);
    if (!request.patches.empty()) {
        std::vector<PatchResult> results = CorrectPatches(written, patches, converter);
        AddCrossValidated(results, report.result.crossValidatedErrors);
        AddFlags(results, report.target.chart.flagged, report.target.chart.flagReasons);
        const std::string table =
            IsJsonPath(request.patches) ? PatchResultsJson(results) : PatchResultsCsv(results);
        if (!imageio::WriteWholeFile(request.patches, table, error))
            outcome.outputErrors.push_back(error);
    }
    if (!request.plot.empty()) {
        // The pass of the scan's depth; both for measurements of unknown depth.
        const unsigned bits = report.target.chart.bitsPerSample;
        std::vector<PlotPass> passes;
        if (bits != 16) {
            passes.push_back({"8-bit pass", {}, check.eight});
            written.Correct8(patches, passes.back().corrected);
        }
        if (bits != 8) {
            passes.push_back({"16-bit pass", {}, check.sixteen});
            written.Correct16(patches, passes.back().corrected);
        }
        const std::string depth = bits ? " of a " + std::to_string(bits) + "-bit scan" : "";
        const std::string title =
            "tintara fit: " + (report.refused ? std::string("(not written)") : report.profilePath) + depth;
        if (!WritePlot(request.plot, patches, report.target.fromChart ? &report.target.layout : nullptr,
                       passes, report.space, title, error))
            outcome.outputErrors.push_back(error);
    }
}

} // namespace

std::string DefaultProfilePath(const std::string &input) {
    std::size_t dot = input.find_last_of('.');
    std::size_t slash = input.find_last_of("/\\");
    std::string stem = (dot == std::string::npos || (slash != std::string::npos && dot < slash))
                           ? input
                           : input.substr(0, dot);
    return stem + ".ini";
}

FitOutcome RunFitWorkflow(const FitRequest &request) {
    // The diagnostic and the plot draw text; whichever way the fit ends, the
    // caches that drawing leaves are freed.
    struct DrawingCaches {
        ~DrawingCaches() { plot::ReleaseDrawingCaches(); }
    } drawingCaches;
    const auto start = std::chrono::steady_clock::now();
    FitOutcome outcome;
    FitReport &report = outcome.report;
    const TargetSource &source = request.source;
    const bool fromIcc = !source.icc.empty();
    if (fromIcc && (!source.files.empty() || !source.chart.empty()))
        return Failure(std::move(outcome), "an ICC profile is sampled in place of measurements, not beside them");
    if (source.files.empty() && !fromIcc)
        return Failure(std::move(outcome), "no measurements given");
    report.space = request.space;
    report.depth = request.depth;
    report.positive = request.positive;
    report.measurements = fromIcc ? std::vector<std::string>{source.icc} : source.files;
    report.profilePath =
        request.profilePath.empty() ? DefaultProfilePath(report.measurements[0]) : request.profilePath;
    const bool toFile = report.profilePath != kProfileNotWritten;
    const std::string outputs[] = {report.profilePath,       request.report,     request.plot,
                                   request.saveMeasurements, request.diagnostic, request.patches};

    // An output over an input would destroy the measurements it came from.
    for (const std::string &output : outputs) {
        if (output.empty() || output == "-")
            continue;
        for (const std::string &input : report.measurements)
            if (imageio::SameFile(input, output) ||
                (!source.reference.empty() && imageio::SameFile(source.reference, output)))
                return Failure(std::move(outcome), output + ": is an input of the fit; not overwritten");
    }
    // A profile already at the path (even a dangling link) may be the good
    // one a user keeps: it is replaced only when asked, and only by a fit
    // that passes the checks unless forced as well.
    if (toFile && !request.replace && imageio::PathExists(report.profilePath))
        return Failure(std::move(outcome), report.profilePath + ": exists; nothing was fitted",
                       FitRemedy::Replace);
    std::string error;
    for (const std::string &output : outputs)
        if (!output.empty() && output != "-" && !CheckWritable(output, error))
            return Failure(std::move(outcome), error);

    std::vector<measure::Patch> patches;
    TargetScan &target = report.target;
    if (!ReadTargetPatches(source, patches, target, error)) {
        // Not found, the picture shows where it was looked for: what to
        // read the corners off.
        std::string drawn;
        const bool drawnWell = !target.notFound || request.diagnostic.empty() ||
                               WriteDiagnostic(request, target, report.space, error, drawn);
        target.scan = imageio::Image();
        if (!drawnWell)
            return Failure(std::move(outcome), drawn);
        return Failure(std::move(outcome), error,
                       target.icc.notRgbInput           ? FitRemedy::InputIcc
                       : target.fieldSeen               ? FitRemedy::CheckReference
                       : target.notFound                ? FitRemedy::GiveCorners
                       : FailedOnAnImage(source, error) ? FitRemedy::MeasureScan
                                                        : FitRemedy::None);
    }
    if (!request.saveMeasurements.empty() && !measure::WriteTi3(request.saveMeasurements, patches, error))
        return Failure(std::move(outcome), error);
    // The picture of where the chart was measured comes before the fit: it
    // is what to look at when the fit goes wrong.
    if (!request.diagnostic.empty()) {
        if (!WriteDiagnostic(request, target, report.space, "", error))
            return Failure(std::move(outcome), error);
        // Cairo's glyph caches would make the plot's text depend on what the
        // diagnostic drew before it.
        plot::ReleaseDrawingCaches();
    }
    target.scan = imageio::Image(); // the fit needs the patches only
    colour::SpaceConverter converter(report.space);
    // The ICC's colours as the space can hold them: all that the passes
    // can give, and so what the fit aims at and is measured against.
    if (target.fromIcc) {
        ClipIccSamples(target.icc, converter);
        patches = target.icc.fitted;
    }
    report.patches = patches.size();

    FitOptions settings;
    settings.space = report.space;
    settings.depth = report.depth;
    settings.terms = request.terms;
    settings.folds = request.folds;
    settings.threads = request.threads;
    settings.progress = request.progress;
    if (!Fit(patches, settings, report.result, error))
        return Failure(std::move(outcome), error);

    ExactPipeline inMemory;
    inMemory.Load(report.result.profile);
    // What using the profile in the ICC's place costs, on colours not fitted:
    // the gate judges it.
    if (target.fromIcc)
        report.iccFollow = MeasureIccFollow(target.icc, inMemory, converter, JudgedPass(report.depth));

    // A result that cannot be a profile of this target is not written as one.
    const GateJudgement judgement = JudgeFit(report, patches);
    report.problems = judgement.problems;
    report.scanWarning = judgement.scanWarning;
    report.refused = !report.problems.empty() && !request.force;
    const SpaceCoverage coverage = CheckSpaceCoverage(patches, report.space);
    report.spaceWarning = SpaceCoverageText(coverage);
    report.widerSpaceHoldsAll = coverage.outside > 0 && coverage.widerHolds == coverage.outside;
    report.widerSpace = coverage.wider;

    // The first figures go into the profile's comments; they are checked
    // against the written file below.
    report.writtenErrors = inMemory.Errors(patches, converter);
    report.written = {base::Summarise(report.writtenErrors.eight), base::Summarise(report.writtenErrors.sixteen)};
    outcome.profileText = ProfileText(report.result.profile, report.space, ProfileComments(report));
    ExactPipeline written;
    PassErrors check = report.writtenErrors;
    if (report.refused || !toFile) {
        written.Load(report.result.profile);
    } else {
        if (!WriteProfile(report.profilePath, outcome.profileText, error))
            return Failure(std::move(outcome), error);
        // Every figure from here on comes from an engine activated on the file.
        if (!written.Activate(report.profilePath))
            return Failure(std::move(outcome), report.profilePath + ": the written profile does not load");
        check = written.Errors(patches, converter);
        if (check.eight != report.writtenErrors.eight || check.sixteen != report.writtenErrors.sixteen)
            return Failure(std::move(outcome),
                           report.profilePath +
                               ": the written profile corrects differently from the fitted one");
        if (target.fromIcc) {
            const IccFollow again = MeasureIccFollow(target.icc, written, converter, JudgedPass(report.depth));
            if (again.cube8.mean != report.iccFollow.cube8.mean ||
                again.cube16.mean != report.iccFollow.cube16.mean ||
                again.worstDelta != report.iccFollow.worstDelta)
                return Failure(std::move(outcome),
                               report.profilePath +
                                   ": the written profile follows the ICC differently from the fitted one");
        }
    }
    report.worst = WorstPatches(patches, check, kWorstShown);
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.reportText = ReportText(report);
    WriteDescriptions(request, patches, written, check, converter, outcome);
    outcome.status = report.refused ? FitStatus::Refused : FitStatus::Written;
    if (report.refused)
        outcome.remedy = judgement.compression  ? FitRemedy::ScanToTiff
                         : fromIcc              ? FitRemedy::FollowIcc
                         : !source.MeasuresAScan() ? FitRemedy::CheckTarget
                                                : FitRemedy::CheckChart;
    return outcome;
}

} // namespace tintara::fit
