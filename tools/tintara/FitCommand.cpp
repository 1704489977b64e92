// tintara fit: a profile from measurements of a colour target, written only
// when the fit succeeded, and judged through an engine activated on the file
// as written.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <unistd.h>

#include "Commands.h"
#include "fit/ChartDiagnostic.h"
#include "fit/ExactPipeline.h"
#include "fit/FitGate.h"
#include "fit/FitPlot.h"
#include "fit/FitReport.h"
#include "fit/Fitter.h"
#include "fit/PatchResults.h"
#include "fit/SpaceCoverage.h"
#include "fit/NumberFormat.h"
#include "fit/ProfileWriter.h"
#include "fit/TargetPatches.h"
#include "imageio/AtomicOutput.h"
#include "imageio/ImageIO.h"
#include "measure/ChartFinder.h"
#include "measure/Measurements.h"
#include "profile/plot/PictureFile.h"

namespace tintara::cli {

namespace {

constexpr std::size_t kWorstShown = 5;


void Report(const std::string &message) { std::fprintf(stderr, "tintara: %s\n", message.c_str()); }

// "dir/name.ti3" -> "dir/name.ini".
std::string DefaultProfilePath(const std::string &input) {
    std::size_t dot = input.find_last_of('.');
    std::size_t slash = input.find_last_of("/\\");
    std::string stem = (dot == std::string::npos || (slash != std::string::npos && dot < slash))
                           ? input
                           : input.substr(0, dot);
    return stem + ".ini";
}

// The patches, from the files or the chart scan, with the program's hints
// on the mistakes it can name.
bool ReadPatches(const Options &options, std::vector<measure::Patch> &patches, fit::FitReport &report,
                 fit::TargetScan &scan, std::string &error) {
    const Options::FitOptions &fit = options.fit;
    fit::TargetSource source;
    source.files = options.files;
    source.rgbScale = fit.rgbScale;
    source.chart = fit.chart;
    source.reference = fit.reference;
    source.corners = fit.corners;
    source.mirrored = fit.mirrored;
    if (!fit::ReadTargetPatches(source, patches, scan, error)) {
        if (scan.notFound)
            error += "; give --corners";
        for (const std::string &file : options.files) {
            std::string ignored;
            if (fit.chart.empty() && fit.reference.empty() && file != "-" && error.compare(0, file.size() + 1, file + ":") == 0 &&
                imageio::OpenImageReader(file, ignored)) {
                error += "; --chart LAYOUT --reference REF SCAN measures a scan";
                break;
            }
        }
        return false;
    }
    if (!scan.layoutChoice.empty() && !options.quiet)
        std::printf("%s\n", scan.layoutChoice.c_str());
    const measure::ChartResult &chart = scan.chart;
    if (scan.found) {
        report.chartFound = true;
        report.chartPlacement = scan.placement;
        report.chartTilt = scan.tilt;
        report.chartCorners = fit::CornersArgument(scan.corners);
    }
    report.flagged = chart.flagged;
    report.flagReasons = chart.flagReasons;
    report.referenceCount = chart.referenceCount;
    report.referencesUnused = chart.referencesUnused;
    report.cellCount = chart.cellCount;
    report.cellsWithoutReference = chart.cellsWithoutReference;
    if (!fit.saveMeasurements.empty() && !measure::WriteTi3(fit.saveMeasurements, patches, error))
        return false;
    return true;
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


// What a user checks when the result is no profile of the target.
std::string RefusalHint(const Options &options) {
    if (!options.fit.chart.empty() || !options.fit.reference.empty()) {
        std::string hint = "check the chart layout (--chart), the reference file (--reference), the corners "
                           "(--corners, from the chart's top left) and the scan's orientation";
        if (!options.fit.diagnostic.empty())
            hint += " in " + options.fit.diagnostic + ", which shows where each patch was measured";
        return hint + "; --force writes the profile anyway";
    }
    return "check that the measurements and the reference colours are of the same target and match by patch "
           "name; --force writes the profile anyway";
}

} // namespace

int RunFit(const Options &options) {
    // The diagnostic and the plot draw text; whichever way the fit ends, the
    // caches that drawing leaves are freed.
    struct DrawingCaches {
        ~DrawingCaches() { plot::ReleaseDrawingCaches(); }
    } drawingCaches;
    const Options::FitOptions &fitOptions = options.fit;
    const auto start = std::chrono::steady_clock::now();
    fit::FitReport report;
    std::string error;
    if (!colour::ParseSpace(fitOptions.space, report.space)) {
        Report("unknown space '" + fitOptions.space + "'");
        return kExitUsage;
    }
    report.depth = fitOptions.depth == "8"    ? fit::Depth::Eight
                   : fitOptions.depth == "16" ? fit::Depth::Sixteen
                                              : fit::Depth::Both;
    report.positive = options.positive;
    report.measurements = options.files;
    report.profilePath = options.output.empty() ? DefaultProfilePath(options.files[0]) : options.output;

    // An output over an input would destroy the measurements it came from.
    for (const std::string &output :
         {report.profilePath, fitOptions.report, fitOptions.plot, fitOptions.saveMeasurements,
          fitOptions.diagnostic, fitOptions.patches}) {
        if (output.empty() || output == "-")
            continue;
        for (const std::string &input : options.files)
            if (imageio::SameFile(input, output) ||
                (!fitOptions.reference.empty() && imageio::SameFile(fitOptions.reference, output))) {
                Report(output + ": is an input of the fit; not overwritten");
                return kExitFailure;
            }
    }

    // A profile already at the path may be the good one a user keeps: it is
    // replaced only when asked.
    if (report.profilePath != "-" && !fitOptions.force && imageio::PathExists(report.profilePath)) {
        Report(report.profilePath + ": exists; nothing was fitted (give --force to replace it)");
        return kExitFailure;
    }
    for (const std::string &output :
         {report.profilePath, fitOptions.report, fitOptions.plot, fitOptions.saveMeasurements,
          fitOptions.diagnostic, fitOptions.patches}) {
        if (output.empty() || output == "-")
            continue;
        if (!CheckWritable(output, error)) {
            Report(error);
            return kExitFailure;
        }
    }

    std::vector<measure::Patch> patches;
    fit::TargetScan target;
    if (!ReadPatches(options, patches, report, target, error)) {
        Report(error);
        return kExitFailure;
    }
    // The picture of where the chart was measured comes before the fit: it
    // is what to look at when the fit goes wrong.
    if (!fitOptions.diagnostic.empty()) {
        const std::string caption = options.files[0] + ": " + target.layoutName + ", " +
                                    (report.chartFound ? "found " + report.chartPlacement + ", tilted " +
                                                             fit::FormatFixed(report.chartTilt, 2) + "\u00b0"
                                                       : std::string("corners given")) +
                                    "; --corners " + fit::CornersArgument(target.corners);
        if (!fit::WriteChartDiagnostic(fitOptions.diagnostic, target.scan, target.layout, target.corners,
                                       target.chart, report.space, caption,
                                       error)) {
            Report(error);
            return kExitFailure;
        }
    }
    target.scan = imageio::Image(); // the fit needs the patches only
    report.patches = patches.size();

    fit::FitOptions settings;
    settings.space = report.space;
    settings.depth = report.depth;
    settings.terms = fitOptions.terms;
    settings.folds = fitOptions.folds;
    settings.threads = options.threads;
    const bool showProgress = !options.quiet && isatty(STDERR_FILENO);
    if (showProgress)
        settings.progress = [](const std::string &line) {
            std::fprintf(stderr, "\rtintara fit: %-40s", line.c_str());
            std::fflush(stderr);
        };
    bool fitted = fit::Fit(patches, settings, report.result, error);
    if (showProgress)
        std::fprintf(stderr, "\r%60s\r", "");
    if (!fitted) {
        Report(error);
        return kExitFailure;
    }

    // A result that cannot be a profile of this target is not written as one.
    fit::GateFacts facts;
    facts.crossValidatedMean = fit::JudgedCrossValidatedMean(report.result, report.depth);
    facts.pass = fit::JudgedPass(report.depth);
    facts.patches = patches.size();
    facts.flagged = report.flagged.size();
    facts.referenceCount = report.referenceCount;
    facts.referencesUnused = report.referencesUnused;
    facts.cellCount = report.cellCount;
    facts.cellsWithoutReference = report.cellsWithoutReference;
    report.problems = fit::JudgeFit(facts);
    report.refused = !report.problems.empty() && !fitOptions.force;
    report.spaceWarning = fit::SpaceCoverageText(fit::CheckSpaceCoverage(patches, report.space));

    // The first figures go into the profile's comments; they are checked
    // against the written file below.
    colour::SpaceConverter converter(report.space);
    fit::ExactPipeline inMemory;
    inMemory.Load(report.result.profile);
    report.writtenErrors = inMemory.Errors(patches, converter);
    report.written = {fit::Summarise(report.writtenErrors.eight),
                      fit::Summarise(report.writtenErrors.sixteen)};
    fit::ExactPipeline written;
    fit::PassErrors check = report.writtenErrors;
    if (report.refused) {
        written.Load(report.result.profile);
    } else {
        const std::string text =
            fit::ProfileText(report.result.profile, report.space, fit::ProfileComments(report));
        if (!fit::WriteProfile(report.profilePath, text, error)) {
            Report(error);
            return kExitFailure;
        }
        // Every figure from here on comes from an engine activated on the file.
        if (report.profilePath == "-" || !written.Activate(report.profilePath)) {
            if (report.profilePath != "-") {
                Report(report.profilePath + ": the written profile does not load");
                return kExitFailure;
            }
            written.Load(report.result.profile);
        }
        check = written.Errors(patches, converter);
        if (check.eight != report.writtenErrors.eight || check.sixteen != report.writtenErrors.sixteen) {
            Report(report.profilePath + ": the written profile corrects differently from the fitted one");
            return kExitFailure;
        }
    }
    report.worst = fit::WorstPatches(patches, check, kWorstShown);
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::FILE *terminal = report.profilePath == "-" ? stderr : stdout;
    if (!options.quiet || terminal == stderr)
        std::fputs(fit::ReportText(report).c_str(), terminal);
    // The outputs besides the profile describe the fit, refused or not:
    // they are what shows a user what went wrong.
    int status = kExitOk;
    if (!fitOptions.report.empty() && !imageio::WriteWholeFile(fitOptions.report, fit::ReportJson(report), error)) {
        Report(error);
        status = kExitFailure;
    }
    if (!fitOptions.patches.empty()) {
        std::vector<fit::PatchResult> results = fit::CorrectPatches(written, patches, converter);
        fit::AddCrossValidated(results, report.result.crossValidatedErrors);
        fit::AddFlags(results, report.flagged, report.flagReasons);
        const std::string table =
            fit::IsJsonPath(fitOptions.patches) ? fit::PatchResultsJson(results) : fit::PatchResultsCsv(results);
        if (!imageio::WriteWholeFile(fitOptions.patches, table, error)) {
            Report(error);
            status = kExitFailure;
        }
    }
    if (!fitOptions.plot.empty()) {
        // The pass of the scan's depth; both for measurements of unknown depth.
        std::vector<fit::PlotPass> passes;
        if (target.chart.bitsPerSample != 16) {
            passes.push_back({"8-bit pass", {}, check.eight});
            written.Correct8(patches, passes.back().corrected);
        }
        if (target.chart.bitsPerSample != 8) {
            passes.push_back({"16-bit pass", {}, check.sixteen});
            written.Correct16(patches, passes.back().corrected);
        }
        const std::string depth =
            target.chart.bitsPerSample ? " of a " + std::to_string(target.chart.bitsPerSample) + "-bit scan" : "";
        if (!fit::WritePlot(fitOptions.plot, patches, target.fromChart ? &target.layout : nullptr, passes,
                            report.space, "tintara fit: " + (report.refused ? std::string("(not written)") : report.profilePath) + depth, error)) {
            Report(error);
            status = kExitFailure;
        }
    }
    if (report.refused) {
        std::string message = "no profile written: ";
        for (std::size_t i = 0; i < report.problems.size(); ++i)
            message += (i ? "; " : "") + report.problems[i];
        Report(message + "; " + RefusalHint(options));
        return kExitFailure;
    }
    for (const std::string &problem : report.problems)
        Report("warning: written with --force, though it is no profile of this target: " + problem);
    if (!report.spaceWarning.empty() && !options.quiet)
        Report("warning: " + report.spaceWarning);
    std::fprintf(stderr, "%s\n", fit::VerdictLine(report).c_str());
    return status;
}

} // namespace tintara::cli
