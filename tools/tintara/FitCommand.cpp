// tintara fit: a profile from measurements of a colour target, written only
// when the fit succeeded, and judged through an engine activated on the file
// as written.
#include <charconv>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <unistd.h>

#include "CommandRow.h"
#include "SharedOptions.h"
#include "base/ErrorStats.h"
#include "fit/ChartDiagnostic.h"
#include "fit/ExactPipeline.h"
#include "fit/FitGate.h"
#include "fit/FitPlot.h"
#include "fit/FitReport.h"
#include "fit/Fitter.h"
#include "fit/PatchResults.h"
#include "fit/SpaceCoverage.h"
#include "base/NumberText.h"
#include "base/Paths.h"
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

struct FitRequest : RequestBase {
    std::string output;     // the profile; empty: beside the first input
    std::int32_t terms = 0; // 0: auto
    int folds = 5;          // of the cross-validation
    colour::Space space = colour::Space::Srgb;
    fit::Depth depth = fit::Depth::Both;
    bool positive = false;
    fit::TargetSource target; // the measurements, or the one scan with a chart
    std::string report;       // --report FILE.json
    std::string plot;         // --plot FILE.png
    std::string diagnostic;   // --diagnostic FILE.png: where the chart was measured
    std::string saveMeasurements;
    std::string patches;      // --patches FILE.csv|FILE.json
    bool force = false;       // replace an existing profile, write one that fails the checks
    unsigned threads = 0;     // 0: the default
    bool quiet = false;
};


void Report(const std::string &message) { std::fprintf(stderr, "tintara: %s\n", message.c_str()); }

// The patches, from the files or the chart scan, with the program's hints
// on the mistakes it can name.
bool ReadPatches(const FitRequest &options, std::vector<measure::Patch> &patches, fit::FitReport &report,
                 fit::TargetScan &scan, std::string &error) {
    if (!fit::ReadTargetPatches(options.target, patches, scan, error)) {
        if (scan.notFound)
            error += "; give --corners";
        for (const std::string &file : options.target.files) {
            std::string ignored;
            if (options.target.chart.empty() && file != "-" && error.compare(0, file.size() + 1, file + ":") == 0 &&
                imageio::OpenImageReader(file, ignored)) {
                error += "; --chart LAYOUT --reference REF SCAN measures a scan";
                break;
            }
        }
        return false;
    }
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
    if (!options.saveMeasurements.empty() && !measure::WriteTi3(options.saveMeasurements, patches, error))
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
std::string RefusalHint(const FitRequest &options) {
    if (!options.target.chart.empty()) {
        std::string hint = "check the chart layout (--chart), the reference file (--reference), the corners "
                           "(--corners, from the chart's top left) and the scan's orientation";
        if (!options.diagnostic.empty())
            hint += " in " + options.diagnostic + ", which shows where each patch was measured";
        return hint + "; --force writes the profile anyway";
    }
    return "check that the measurements and the reference colours are of the same target and match by patch "
           "name; --force writes the profile anyway";
}

int RunFit(const FitRequest &options) {
    // The diagnostic and the plot draw text; whichever way the fit ends, the
    // caches that drawing leaves are freed.
    struct DrawingCaches {
        ~DrawingCaches() { plot::ReleaseDrawingCaches(); }
    } drawingCaches;
    const auto start = std::chrono::steady_clock::now();
    fit::FitReport report;
    std::string error;
    report.space = options.space;
    report.depth = options.depth;
    report.positive = options.positive;
    report.measurements = options.target.files;
    report.profilePath = options.output.empty() ? base::ReplaceExtension(options.target.files[0], ".ini") : options.output;

    // An output over an input would destroy the measurements it came from.
    for (const std::string &output :
         {report.profilePath, options.report, options.plot, options.saveMeasurements,
          options.diagnostic, options.patches}) {
        if (output.empty() || output == "-")
            continue;
        for (const std::string &input : options.target.files)
            if (imageio::SameFile(input, output) ||
                (!options.target.reference.empty() && imageio::SameFile(options.target.reference, output))) {
                Report(output + ": is an input of the fit; not overwritten");
                return kExitFailure;
            }
    }

    // A profile already at the path may be the good one a user keeps: it is
    // replaced only when asked.
    if (report.profilePath != "-" && !options.force && imageio::PathExists(report.profilePath)) {
        Report(report.profilePath + ": exists; nothing was fitted (give --force to replace it)");
        return kExitFailure;
    }
    for (const std::string &output :
         {report.profilePath, options.report, options.plot, options.saveMeasurements,
          options.diagnostic, options.patches}) {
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
    if (!options.diagnostic.empty()) {
        const std::string caption = options.target.files[0] + ": " + options.target.chart + ", " +
                                    (report.chartFound ? "found " + report.chartPlacement + ", tilted " +
                                                             base::FormatFixed(report.chartTilt, 2) + "\u00b0"
                                                       : std::string("corners given")) +
                                    "; --corners " + fit::CornersArgument(target.corners);
        if (!fit::WriteChartDiagnostic(options.diagnostic, target.scan, target.layout, target.corners,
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
    settings.terms = options.terms;
    settings.folds = options.folds;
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
    report.refused = !report.problems.empty() && !options.force;
    report.spaceWarning = fit::SpaceCoverageText(fit::CheckSpaceCoverage(patches, report.space));

    // The first figures go into the profile's comments; they are checked
    // against the written file below.
    colour::SpaceConverter converter(report.space);
    fit::ExactPipeline inMemory;
    inMemory.Load(report.result.profile);
    report.writtenErrors = inMemory.Errors(patches, converter);
    report.written = {base::Summarise(report.writtenErrors.eight),
                      base::Summarise(report.writtenErrors.sixteen)};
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
    if (!options.report.empty() && !imageio::WriteWholeFile(options.report, fit::ReportJson(report), error)) {
        Report(error);
        status = kExitFailure;
    }
    if (!options.patches.empty()) {
        std::vector<fit::PatchResult> results = fit::CorrectPatches(written, patches, converter);
        fit::AddCrossValidated(results, report.result.crossValidatedErrors);
        fit::AddFlags(results, report.flagged, report.flagReasons);
        const std::string table =
            fit::IsJsonPath(options.patches) ? fit::PatchResultsJson(results) : fit::PatchResultsCsv(results);
        if (!imageio::WriteWholeFile(options.patches, table, error)) {
            Report(error);
            status = kExitFailure;
        }
    }
    if (!options.plot.empty()) {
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
        if (!fit::WritePlot(options.plot, patches, target.fromChart ? &target.layout : nullptr, passes,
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

bool CheckFit(FitRequest &request, std::vector<std::string> operands, std::string &error) {
    fit::TargetSource &target = request.target;
    target.files = std::move(operands);
    if (!target.chart.empty()) {
        if (target.reference.empty()) {
            error = "--chart needs the reference file (--reference REF)";
            return false;
        }
        if (target.files.size() != 1) {
            error = "--chart takes one scan";
            return false;
        }
        if (target.mirrored && target.corners.empty()) {
            error = "--mirrored goes with --corners";
            return false;
        }
    } else {
        if (!target.reference.empty() || !target.corners.empty() || !request.saveMeasurements.empty() ||
            target.mirrored || !request.diagnostic.empty()) {
            error = "--reference, --corners, --mirrored, --diagnostic and --save-measurements go with --chart";
            return false;
        }
        if (target.files.empty()) {
            error = "no measurements given";
            return false;
        }
    }
    return true;
}

} // namespace

const CommandRow &FitCommand() {
    using R = FitRequest;
    static const CommandRow row = MakeCommandRow<R>({
        "fit",
        "make a profile from measurements of a colour target",
        "usage: tintara fit [options] MEASUREMENTS...\n"
        "       tintara fit --chart LAYOUT --reference REF [options] SCAN\n",
        "Fits a profile to measurements of a colour target: CGATS files (.ti3,\n"
        "CGATS.17, IT8) holding device RGB and reference XYZ or Lab of each patch,\n"
        "or the uncorrected scan of a chart. Reports CIEDE2000 through the\n"
        "engine's 8-bit and 16-bit passes, cross-validated and on the training\n"
        "patches, beside the plain least-squares fit.\n",
        {
            Text({"-o", "--output"}, "FILE", "the profile to write (default: beside the first\ninput, as NAME.ini)",
                 &R::output),
            {{{"--terms"}, "T|auto", "the number of regression terms, or chosen by\n5-fold cross-validation (default: auto)"},
             [](R &request, const std::string &text, std::string &error) {
                 if (text == "auto") {
                     request.terms = 0;
                     return true;
                 }
                 if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) {
                     error = "--terms needs a term count or 'auto'";
                     return false;
                 }
                 request.terms = static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10));
                 return true;
             }},
            {{{"--folds"}, "K", "folds of the cross-validation (default: 5)"},
             [](R &request, const std::string &text, std::string &error) {
                 if (ParseWhole(text, 2, 99, request.folds) && text.size() <= 2)
                     return true;
                 error = "--folds needs a whole number from 2 to 99";
                 return false;
             }},
            {{{"--space"}, "S", "the corrected RGB's space: srgb, adobe-rgb or\nprophoto (default: srgb)"},
             [](R &request, const std::string &text, std::string &error) {
                 if (!colour::ParseSpace(text, request.space)) {
                     error = "unknown space '" + text + "' (" + colour::SpaceNames() + ")";
                     return false;
                 }
                 return true;
             }},
            {{{"--depth"}, "D", "optimise for the 8-bit pass, the 16-bit pass or\nboth (8, 16, both; default: both)"},
             [](R &request, const std::string &text, std::string &error) {
                 if (text == "8")
                     request.depth = fit::Depth::Eight;
                 else if (text == "16")
                     request.depth = fit::Depth::Sixteen;
                 else if (text == "both")
                     request.depth = fit::Depth::Both;
                 else {
                     error = "--depth needs 8, 16 or both";
                     return false;
                 }
                 return true;
             }},
            On(&R::positive, PositiveOption()),
            On(&R::target, RgbScaleOption()),
            Text({"--report"}, "FILE", "the report as JSON", &R::report),
            Text({"--plot"}, "FILE", "a PNG of the patches in sRGB: reference | corrected", &R::plot),
            On(&R::target, ChartOption()),
            On(&R::target, ReferenceOption()),
            On(&R::target, CornersOption()),
            On(&R::target, MirroredOption()),
            Text({"--diagnostic"}, "FILE", "a PNG of the scan with each sampled area named", &R::diagnostic),
            Text({"--save-measurements"}, "FILE", "what was read from the scan, as .ti3", &R::saveMeasurements),
            Text({"--patches"}, "FILE",
                 "each patch's colours and dE00 through both passes,\ncross-validated too, as CSV (or JSON for "
                 "a .json name)",
                 &R::patches),
            Flag({"--force"},
                 "replace an existing profile at the output path, and\nwrite one that is no profile of the target "
                 "(an\nerror no real fit has, a reference or layout that\ndoes not match), with a warning in it",
                 &R::force),
            On(&R::threads, ThreadsOption("fit the folds, term counts and starts on N worker\nthreads (default: all "
                                          "cores; the profile is the\nsame whatever N)")),
            Flag({"-q", "--quiet"}, "only errors and the one-line verdict", &R::quiet),
            TraceOption<R>(),
        },
        CheckFit,
        RunFit,
        true,
    });
    return row;
}

} // namespace tintara::cli
