// tintara fit: the fit workflow of lib/fit with the program's words: the
// report on the terminal, the refusals with the flags that answer them.
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "Commands.h"
#include "filecorrect/ProgressBar.h"
#include "fit/FitWorkflow.h"

namespace tintara::cli {

namespace {

void Report(const std::string &message) { std::fprintf(stderr, "tintara: %s\n", message.c_str()); }

// What the user can do about the outcome, in the program's flags.
std::string RemedyText(fit::FitRemedy remedy, const Options &options) {
    switch (remedy) {
    case fit::FitRemedy::None:
    case fit::FitRemedy::NameSpace: // verify's
        break;
    case fit::FitRemedy::Replace:
        return " (give --replace to replace it)";
    case fit::FitRemedy::GiveCorners:
        return options.fit.diagnostic.empty()
                   ? "; give --corners"
                   : "; give --corners (read them off " + options.fit.diagnostic +
                         ", which shows the scan with a pixel grid and the fields tried)";
    case fit::FitRemedy::CheckReference:
        return std::string("; check that the reference file (--reference) is this chart's and the layout "
                           "(--chart) its layout") +
               (options.fit.diagnostic.empty() ? ""
                                               : " (" + options.fit.diagnostic + " shows the field found)") +
               "; if that field is not the chart, give --corners";
    case fit::FitRemedy::MeasureScan:
        return "; --chart LAYOUT --reference REF SCAN measures a scan";
    case fit::FitRemedy::CheckChart: {
        std::string hint =
            "; check the chart layout (--chart), the reference file (--reference), the corners "
            "(--corners, from the chart's top left) and the scan's orientation";
        if (!options.fit.diagnostic.empty())
            hint += " in " + options.fit.diagnostic + ", which shows where each patch was measured";
        return hint + "; --force writes the profile anyway";
    }
    case fit::FitRemedy::ScanToTiff:
        return "; scan to TIFF, or give --force";
    case fit::FitRemedy::CheckTarget:
        return "; check that the measurements and the reference colours are of the same target and match by "
               "patch name; --force writes the profile anyway";
    }
    return "";
}

fit::FitRequest Request(const Options &options) {
    const Options::FitOptions &fit = options.fit;
    fit::FitRequest request;
    request.source.files = options.files;
    request.source.rgbScale = fit.rgbScale;
    request.source.chart = fit.chart;
    request.source.reference = fit.reference;
    request.source.corners = fit.corners;
    request.source.mirrored = fit.mirrored;
    request.profilePath = options.output;
    request.space = fit.space;
    request.depth = fit.depth;
    request.positive = options.positive;
    request.terms = fit.terms;
    request.folds = fit.folds;
    request.threads = options.threads;
    request.report = fit.report;
    request.plot = fit.plot;
    request.diagnostic = fit.diagnostic;
    request.saveMeasurements = fit.saveMeasurements;
    request.patches = fit.patches;
    request.replace = fit.replace;
    request.force = fit.force;
    return request;
}

} // namespace

int RunFit(const Options &options) {
    fit::FitRequest request = Request(options);
    // The program's one progress bar, made when the fit knows its count of
    // pieces, and gone (its line cleared) before anything else is said.
    std::unique_ptr<filecorrect::ProgressBar> bar;
    if (!options.quiet && isatty(STDERR_FILENO))
        request.progress = [&bar](std::size_t done, std::size_t total) {
            if (!bar)
                bar = std::make_unique<filecorrect::ProgressBar>(true, "tintara fit", total);
            bar->Update(done);
        };
    const fit::FitOutcome outcome = fit::RunFitWorkflow(request);
    bar.reset();
    if (outcome.status == fit::FitStatus::Failed) {
        Report(outcome.error + RemedyText(outcome.remedy, options));
        return kExitFailure;
    }
    const fit::FitReport &report = outcome.report;
    const bool toStandardOutput = report.profilePath == fit::kProfileNotWritten;
    if (toStandardOutput && outcome.status == fit::FitStatus::Written) {
        std::fputs(outcome.profileText.c_str(), stdout);
        std::fflush(stdout);
    }
    if (!options.quiet || toStandardOutput)
        std::fputs(outcome.reportText.c_str(), toStandardOutput ? stderr : stdout);
    for (const std::string &error : outcome.outputErrors)
        Report(error);
    if (outcome.status == fit::FitStatus::Refused) {
        std::string message = "no profile written: ";
        for (std::size_t i = 0; i < report.problems.size(); ++i)
            message += (i ? "; " : "") + report.problems[i];
        Report(message + RemedyText(outcome.remedy, options));
        return kExitFailure;
    }
    for (const std::string &problem : report.problems)
        Report("warning: written with --force, though it is no profile of this target: " + problem);
    if (!report.spaceWarning.empty() && !options.quiet)
        Report("warning: " + report.spaceWarning);
    if (!report.scanWarning.empty() && !options.quiet)
        Report("warning: " + report.scanWarning);
    std::fprintf(stderr, "%s\n", fit::VerdictLine(report).c_str());
    return outcome.outputErrors.empty() ? kExitOk : kExitFailure;
}

} // namespace tintara::cli
