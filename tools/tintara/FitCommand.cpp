// tintara fit: the fit workflow of lib/fit with the program's words: the
// report on the terminal, the refusals with the flags that answer them.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

#include "CommandRow.h"
#include "SharedOptions.h"
#include "filecorrect/ProgressBar.h"
#include "fit/FitWorkflow.h"

namespace tintara::cli {

namespace {

// The workflow's request, with what only the program asks for.
struct FitCommandRequest : RequestBase {
    // What the options fill in for the workflow. RunFit copies it before adding the progress
    // callback, so the request stays as parsed.
    fit::FitRequest fit;
    // Kept outside the workflow's request because it only governs what this program prints: the
    // progress bar, the report and some of the warnings.
    bool quiet = false;
};

// Standard error, because the profile itself may be going to standard output.
void Report(const std::string &message) { std::fprintf(stderr, "tintara: %s\n", message.c_str()); }

// What the user can do about the outcome, in the program's flags.
std::string RemedyText(fit::FitRemedy remedy, const FitCommandRequest &options) {
    // The texts attach directly to a message, so each brings its own leading space or semicolon.
    // Those that mention the diagnostic image do so only if --diagnostic named one; otherwise they
    // would point to a file that was not asked for. Cases without advice give an empty string.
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
        // The explicit std::string lets the pieces be joined with +. With a diagnostic named
        // "d.png" the middle reads " (d.png shows the field found)"; without one it is empty and
        // the sentence still holds together.
        return std::string("; check that the reference file (--reference) is this chart's and the layout "
                           "(--chart) its layout") +
               (options.fit.diagnostic.empty() ? ""
                                               : " (" + options.fit.diagnostic + " shows the field found)") +
               "; if that field is not the chart, give --corners";
    case fit::FitRemedy::MeasureScan:
        return "; --chart LAYOUT --reference REF SCAN measures a scan";
    case fit::FitRemedy::CheckChart: {
        // Built in steps because the diagnostic part belongs between the list of things to check
        // and the advice on --force.
        std::string hint =
            "; check the chart layout (--chart), the reference file (--reference), the corners "
            "(--corners, from the chart's top left) and the scan's orientation";
        if (!options.fit.diagnostic.empty())
            hint += " in " + options.fit.diagnostic + ", which shows where each patch was measured";
        return hint + "; --force writes the profile anyway";
    }
    case fit::FitRemedy::ScanToTiff:
        return "; scan to TIFF, or give --force";
    case fit::FitRemedy::FollowIcc:
        return "; --terms with more terms may follow it closer; --force writes the profile anyway";
    case fit::FitRemedy::InputIcc:
        return "; give the scanner's RGB input profile (--from-icc), or fit the measurements of a target "
               "scanned with it";
    case fit::FitRemedy::CheckTarget:
        return "; check that the measurements and the reference colours are of the same target and match by "
               "patch name; --force writes the profile anyway";
    }
    return "";
}

int RunFit(const FitCommandRequest &options) {
    // A copy, since options is const and the progress callback has to be set on the request.
    fit::FitRequest request = options.fit;
    // The program's one progress bar, made when the fit knows its count of
    // pieces, and gone (its line cleared) before anything else is said.
    std::unique_ptr<filecorrect::ProgressBar> bar;
    // The bar is drawn only on a terminal; in a log file its redrawn line would be clutter.
    // Otherwise the callback is not set here and bar stays null.
    if (!options.quiet && isatty(STDERR_FILENO))
        request.progress = [&bar](std::size_t done, std::size_t total) {
            // The total is known only when the first report arrives, so the bar is made at that
            // point and reused for later ones. The callback holds bar by reference, which is valid
            // because bar outlives the call to RunFitWorkflow.
            if (!bar)
                bar = std::make_unique<filecorrect::ProgressBar>(true, "tintara fit", total);
            bar->Update(done);
        };
    const fit::FitOutcome outcome = fit::RunFitWorkflow(request);
    // Does nothing if no bar was made, for example when standard error is not a terminal.
    bar.reset();
    // A failed run has no report worth reading, so this returns before anything of it is used. A
    // refusal is different: the report is printed first and the refusal is explained further down.
    if (outcome.status == fit::FitStatus::Failed) {
        Report(outcome.error + RemedyText(outcome.remedy, options));
        return kExitFailure;
    }
    const fit::FitReport &report = outcome.report;
    // The report's path holds a marker instead of a file name when the profile was not written to
    // a file. The marker alone does not mean success, hence the added test of the status before
    // the profile text is printed.
    const bool toStandardOutput = report.profilePath == fit::kProfileNotWritten;
    if (toStandardOutput && outcome.status == fit::FitStatus::Written) {
        std::fputs(outcome.profileText.c_str(), stdout);
        // Flushed so that the profile is out before the report and messages follow on standard
        // error; otherwise the two could appear out of order where both streams end in the same
        // place.
        std::fflush(stdout);
    }
    // When standard output carries the profile, the report moves to standard error, so that a
    // redirected profile contains nothing but the profile.
    if (!options.quiet || toStandardOutput)
        std::fputs(outcome.reportText.c_str(), toStandardOutput ? stderr : stdout);
    // Trouble with the extra outputs does not stop the run: each error is named here, and together
    // they turn the exit status at the end into a failure.
    for (const std::string &error : outcome.outputErrors)
        Report(error);
    if (outcome.status == fit::FitStatus::Refused) {
        std::string message = "no profile written: ";
        // The problems are joined with "; " from the second on, so two of them read "no profile
        // written: A; B", with the remedy appended once after the last.
        for (std::size_t i = 0; i < report.problems.size(); ++i)
            message += (i ? "; " : "") + report.problems[i];
        Report(message + RemedyText(outcome.remedy, options));
        return kExitFailure;
    }
    // Failed and refused runs have returned by now, so problems still present belong to a profile
    // that was written because of --force. These warnings ignore --quiet, unlike the two that
    // follow.
    for (const std::string &problem : report.problems)
        Report("warning: written with --force, though it is no profile of this target: " + problem);
    // The flag to try is named only if the wider space would hold all the colours; otherwise the
    // warning stands alone, as following the advice would not cure it.
    if (!report.spaceWarning.empty() && !options.quiet)
        Report("warning: " + report.spaceWarning +
               (report.widerSpaceHoldsAll
                    ? std::string(" (give --space ") + colour::SpaceName(report.widerSpace) + ")"
                    : std::string()));
    if (!report.scanWarning.empty() && !options.quiet)
        Report("warning: " + report.scanWarning);
    // The verdict comes last and goes to standard error even with --quiet, which promises errors
    // and this one line.
    std::fprintf(stderr, "%s\n", fit::VerdictLine(report).c_str());
    return outcome.outputErrors.empty() ? kExitOk : kExitFailure;
}

bool CheckFit(FitCommandRequest &command, std::vector<std::string> operands, std::string &error) {
    fit::FitRequest &request = command.fit;
    fit::TargetSource &target = request.source;
    // Sorts the command line into one of three ways to fit: samples of an ICC profile, a scan to
    // be measured, or measurement files. Each branch refuses options that belong to another, so
    // that none is silently ignored. The operands are stored first because the tests below count
    // them.
    target.files = std::move(operands);
    // Tested first because --from-icc replaces the other sources; a --reference given with it
    // would otherwise look like a request to measure a scan.
    if (!target.icc.empty()) {
        if (!target.files.empty() || !target.chart.empty()) {
            error = "--from-icc samples an ICC profile in place of measurements: give no measurements, scan or "
                    "--chart with it";
            return false;
        }
        // A scale of 0 stands for --rgb-scale not given, so any other value shows that the option
        // was used.
        if (!target.reference.empty() || !target.corners.empty() || !request.saveMeasurements.empty() ||
            target.mirrored || !request.diagnostic.empty() || target.rgbScale != 0) {
            error = "--reference, --corners, --mirrored, --diagnostic, --save-measurements and --rgb-scale do not "
                    "go with --from-icc";
            return false;
        }
        return true;
    }
    // A reference alone measures a scan of the chart it names (--chart auto).
    if (target.MeasuresAScan()) {
        // Reached with an empty reference only when --chart was given by itself, since a reference
        // alone is enough to choose this branch.
        if (target.reference.empty()) {
            error = "--chart needs the reference file (--reference REF)";
            return false;
        }
        if (target.files.size() != 1) {
            error = "--chart takes one scan";
            return false;
        }
        // Mirroring is only accepted along with corners given by hand; when the chart is searched
        // for in the scan, the flag is refused.
        if (target.mirrored && target.corners.empty()) {
            error = "--mirrored goes with --corners";
            return false;
        }
    } else {
        // Here neither a chart nor a reference was named, so the operands are measurement files
        // and options that describe a scan have nothing to act on. --rgb-scale is not in the list
        // and stays allowed.
        if (!target.corners.empty() || !request.saveMeasurements.empty() || target.mirrored ||
            !request.diagnostic.empty()) {
            error = "--corners, --mirrored, --diagnostic and --save-measurements go with --chart or --reference";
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
    using R = FitCommandRequest;
    using W = fit::FitRequest;
    // Built on the first call and kept, so the returned reference stays valid. The nested On calls
    // lead from the command's request to the workflow's and on to its source, which lets options
    // made for TargetSource be used here unchanged. The handlers written out in place are for
    // values that need their own parsing; they return false with error set to refuse a value.
    static const CommandRow row = MakeCommandRow<R>({
        "fit",
        "make a profile from measurements of a colour target",
        "usage: tintara fit [options] MEASUREMENTS...\n"
        "       tintara fit [--chart LAYOUT] --reference REF [options] SCAN\n"
        "       tintara fit --from-icc PROFILE.icc [options]\n",
        "Fits a profile to measurements of a colour target: CGATS files (.ti3,\n"
        "CGATS.17, IT8) holding device RGB and reference XYZ or Lab of each patch,\n"
        "or the uncorrected scan of a chart. Reports CIEDE2000 through the\n"
        "engine's 8-bit and 16-bit passes, cross-validated and on the training\n"
        "patches, beside the plain least-squares fit.\n"
        "A scan is measured in the chart's true geometry (its gaps, its grey\n"
        "scale); without --corners the chart is found in the scan, whichever way\n"
        "it lies. Without --chart (or with auto) the layout is the one whose\n"
        "patches the reference names, among colorchecker24, it8 and the chart\n"
        "recognition files installed with Argyll; the choice is printed. With\n"
        "--from-icc the patches are samples of an RGB input ICC profile, and the\n"
        "report says how closely the profile follows the ICC on colours not\n"
        "fitted.\n",
        {
            On(&R::fit, Text({"-o", "--output"}, "FILE",
                             "the profile to write (default: beside the first\ninput, as NAME.ini)", &W::profilePath)),
            {{{"--terms"}, "T|auto", "the number of regression terms, or chosen by\n5-fold cross-validation (default: auto)"},
             [](R &request, const std::string &text, std::string &error) {
                 if (text == "auto") {
                     // Zero is the stored form of "auto": it leaves the number of terms to
                     // cross-validation.
                     request.fit.terms = 0;
                     return true;
                 }
                 // Digits only, since strtol by itself would accept leading spaces, a sign or
                 // trailing letters such as "12x". At most three digits means at most 999, so the
                 // conversion cannot overflow and the cast loses nothing.
                 if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) {
                     error = "--terms needs a term count or 'auto'";
                     return false;
                 }
                 request.fit.terms = static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10));
                 return true;
             }},
            {{{"--folds"}, "K", "folds of the cross-validation (default: 5)"},
             [](R &request, const std::string &text, std::string &error) {
                 // The length test goes with the range: a padded value such as "005" has three
                 // characters and is refused whatever its number.
                 if (ParseWhole(text, 2, 99, request.fit.folds) && text.size() <= 2)
                     return true;
                 error = "--folds needs a whole number from 2 to 99";
                 return false;
             }},
            {{{"--space"}, "S", "the corrected RGB's space: srgb, adobe-rgb or\nprophoto (default: srgb)"},
             [](R &request, const std::string &text, std::string &error) {
                 // ParseSpace stores the space in the request itself; the refusal lists the known
                 // names from the colour library rather than repeating them here.
                 if (!colour::ParseSpace(text, request.fit.space)) {
                     error = "unknown space '" + text + "' (" + colour::SpaceNames() + ")";
                     return false;
                 }
                 return true;
             }},
            {{{"--depth"}, "D", "optimise for the 8-bit pass, the 16-bit pass or\nboth (8, 16, both; default: both)"},
             [](R &request, const std::string &text, std::string &error) {
                 // Exact words only, so "16-bit" is refused. Without the option the request keeps
                 // its initial depth.
                 if (text == "8")
                     request.fit.depth = fit::Depth::Eight;
                 else if (text == "16")
                     request.fit.depth = fit::Depth::Sixteen;
                 else if (text == "both")
                     request.fit.depth = fit::Depth::Both;
                 else {
                     error = "--depth needs 8, 16 or both";
                     return false;
                 }
                 return true;
             }},
            On(&R::fit, On(&W::positive, PositiveOption())),
            On(&R::fit, On(&W::source, RgbScaleOption())),
            On(&R::fit, Text({"--report"}, "FILE", "the report as JSON", &W::report)),
            On(&R::fit, Text({"--plot"}, "FILE", "a PNG of the patches in sRGB: reference | corrected", &W::plot)),
            On(&R::fit, On(&W::source, ChartOption())),
            On(&R::fit, On(&W::source, Text({"--from-icc"}, "FILE",
                                            "sample an RGB input ICC profile (v2 or v4) in\nplace of measurements",
                                            &fit::TargetSource::icc))),
            On(&R::fit, On(&W::source, ReferenceOption())),
            On(&R::fit, On(&W::source, CornersOption())),
            On(&R::fit, On(&W::source, MirroredOption())),
            On(&R::fit, Text({"--diagnostic"}, "FILE", "a PNG of the scan with each sampled area named", &W::diagnostic)),
            On(&R::fit, Text({"--save-measurements"}, "FILE", "what was read from the scan, as .ti3", &W::saveMeasurements)),
            On(&R::fit, Text({"--patches"}, "FILE",
                             "each patch's colours and dE00 through both passes,\ncross-validated too, as CSV (or JSON "
                             "for a .json name)",
                             &W::patches)),
            On(&R::fit, Flag({"--replace"},
                              "replace an existing profile at the output path; the\nnew one is still written only if it "
                              "passes the checks",
                              &W::replace)),
            On(&R::fit, Flag({"--force"},
                              "write a profile that fails the checks (an error no\nreal fit has, a reference or layout "
                              "that does not\nmatch), with a warning in it; it replaces an\nexisting one only with --replace",
                              &W::force)),
            On(&R::fit, On(&W::threads, ThreadsOption("fit the folds, term counts and starts on N worker\nthreads (default: all "
                                          "cores; the profile is the\nsame whatever N)"))),
            Flag({"-q", "--quiet"}, "only errors and the one-line verdict", &R::quiet),
            TraceOption<R>(),
        },
        CheckFit,
        RunFit,
    });
    return row;
}

} // namespace tintara::cli
