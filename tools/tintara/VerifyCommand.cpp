// tintara verify: the errors of an existing profile on another scan or set
// of measurements of a target, through an engine activated on the file: the
// check for a scanner that has drifted since the profile was made.
#include <charconv>
#include <cstdio>

#include "CommandRow.h"
#include "ProfileGuard.h"
#include "SharedOptions.h"
#include "base/NumberText.h"
#include "fit/VerifyWorkflow.h"

namespace tintara::cli {

namespace {

// The workflow's request, with what only the program asks for.
struct VerifyCommandRequest : RequestBase {
    // The options and CheckVerify fill this part, and the workflow receives it alone; the two
    // flags below stay with the command.
    fit::VerifyRequest verify;
    bool acceptProfileErrors = false;
    bool json = false;
};

void Report(const std::string &message) { std::fprintf(stderr, "tintara: %s\n", message.c_str()); }

// Prints the results on standard output and everything else on standard error, then turns the
// workflow's status into the exit code. An exceeded limit and a failed run both exit with
// kExitFailure; only the message tells them apart.
int RunVerify(const VerifyCommandRequest &options) {
    const fit::VerifyRequest &request = options.verify;
    // Checked before the workflow runs, so a refused profile produces no results; ProfileUsable
    // has already printed the reason.
    if (!ProfileUsable(request.profilePath, options.acceptProfileErrors))
        return kExitFailure;

    const fit::VerifyOutcome outcome = fit::RunVerifyWorkflow(request);
    const fit::TargetScan &target = outcome.target;
    if (options.json) {
        // The placement and layout lines are left out here, because standard output must hold one
        // JSON document and nothing else.
        std::fputs(outcome.json.c_str(), stdout);
    } else {
        // The corners are printed in the form --corners takes, so they can be given back on a
        // later run.
        if (target.found)
            std::printf("chart found %s, tilted %.2f\u00b0: --corners %s\n", target.placement.c_str(),
                        target.tilt, fit::CornersArgument(target.corners).c_str());
        if (!target.layoutChoice.empty())
            std::printf("%s\n", target.layoutChoice.c_str());
        std::fputs(outcome.text.c_str(), stdout);
    }
    // Reported in both output modes and before the status is looked at, so it also accompanies a
    // failed run.
    if (!outcome.scanWarning.empty())
        Report("warning: " + outcome.scanWarning);
    switch (outcome.status) {
    case fit::VerifyStatus::Within:
        return kExitOk;
    // The full results are already printed at this point; this adds the reason for the failing
    // exit code.
    case fit::VerifyStatus::AboveLimit:
        Report(request.profilePath + ": mean dE00 " + base::FormatNumber(outcome.judgedMean, 3) + " (" +
               (request.judged == fit::Depth::Eight ? "8" : "16") + "-bit pass) is above --max-mean " +
               base::FormatNumber(request.maxMean, 6) +
               ": the scanner may have drifted since the profile was made; fit a new one");
        return kExitFailure;
    // The only status that leaves the switch, so the code below deals with failed runs alone.
    case fit::VerifyStatus::Failed:
        break;
    }
    // Stays empty when the remedy is none of the three below, and the error is then printed by
    // itself.
    std::string hint;
    if (outcome.remedy == fit::FitRemedy::GiveCorners)
        hint = "; give --corners";
    else if (outcome.remedy == fit::FitRemedy::CheckReference)
        hint = "; check that the reference file (--reference) is this chart's and the layout (--chart) its "
               "layout; "
               "if that field is not the chart, give --corners";
    else if (outcome.remedy == fit::FitRemedy::NameSpace)
        hint = std::string(" (give --space ") + colour::SpaceNames() + ")";
    Report(outcome.error + hint);
    return kExitFailure;
}

// Splits the operands into profile and input files, then checks them against the options, which
// must already be in the request: whether a scan is measured decides which files are valid.
bool CheckVerify(VerifyCommandRequest &command, std::vector<std::string> operands, std::string &error) {
    fit::VerifyRequest &request = command.verify;
    fit::TargetSource &target = request.source;
    if (operands.empty()) {
        error = "no profile given";
        return false;
    }
    request.profilePath = operands.front();
    // Given p.ini a.txt b.txt, the profile is p.ini and the files are a.txt and b.txt. The empty
    // case was refused above, so begin() + 1 is valid; a lone profile leaves no files, which both
    // branches below refuse.
    target.files.assign(operands.begin() + 1, operands.end());
    if (target.MeasuresAScan()) {
        if (target.reference.empty()) {
            error = "--chart needs the reference file (--reference REF)";
            return false;
        }
        if (target.files.size() != 1) {
            error = "--chart takes one scan after the profile";
            return false;
        }
    } else {
        // Corners place a chart in a scan and mean nothing for measurement files, so they are
        // refused instead of being silently ignored.
        if (!target.corners.empty()) {
            error = "--corners goes with --chart or --reference";
            return false;
        }
        if (target.files.empty()) {
            error = "no measurements given after the profile";
            return false;
        }
    }
    return true;
}

} // namespace

const CommandRow &VerifyCommand() {
    using R = VerifyCommandRequest;
    using W = fit::VerifyRequest;
    // Shared options are lifted in two steps: On(&W::source, ...) takes an option of the target
    // source to the workflow's request, and On(&R::verify, ...) takes that to the command's. The
    // value of --chart thus lands in verify.source.chart, where CheckVerify reads it.
    static const CommandRow row = MakeCommandRow<R>({
        "verify",
        "the errors of a profile on another scan of a target",
        "usage: tintara verify [options] PROFILE MEASUREMENTS...\n"
        "       tintara verify [--chart LAYOUT] --reference REF [options] PROFILE SCAN\n",
        "Corrects the patches of a colour target with the profile, through the\n"
        "engine's 8-bit and 16-bit passes, and reports CIEDE2000 against the\n"
        "references: mean, median, 95th percentile and maximum, and the worst\n"
        "patches. Run it on a new scan of the target to see whether the scanner\n"
        "has drifted since the profile was fitted. A scan's chart is found and\n"
        "its layout chosen as the fit does it.\n",
        {
            On(&R::verify, On(&W::space, SpaceOption("the corrected RGB's space (default: the space the\nprofile records, else srgb)",
                                      "space"))),
            {{{"--depth"}, "D", "the pass --max-mean judges: 8 or 16 (default: 16)"},
             [](R &request, const std::string &text, std::string &error) {
                 // An exact text match, so "08" is refused; anything past this test that is not
                 // "8" must be "16".
                 if (text != "8" && text != "16") {
                     error = "--depth needs 8 or 16";
                     return false;
                 }
                 request.verify.judged = text == "8" ? fit::Depth::Eight : fit::Depth::Sixteen;
                 return true;
             }},
            {{{"--max-mean"}, "X", "exit 1 when the mean dE00 of that pass is above X"},
             [](R &request, const std::string &text, std::string &error) {
                 double value = -1;
                 const char *end = text.data() + text.size();
                 // from_chars ignores the locale and stops at the first character it cannot use:
                 // "2,5" stops at the comma, and ptr != end then refuses it.
                 const auto [ptr, ec] = std::from_chars(text.data(), end, value);
                 // Written as !(value >= 0) because from_chars accepts "nan", for which value < 0
                 // would be false; "inf" is caught by the upper bound. "1e3" gives exactly 1000
                 // and passes.
                 if (text.empty() || ec != std::errc() || ptr != end || !(value >= 0) || value > 1000) {
                     error = "--max-mean needs a number of dE00 from 0 to 1000";
                     return false;
                 }
                 request.verify.maxMean = value;
                 return true;
             }},
            On(&R::verify, Text({"--patches"}, "FILE",
                                "each patch's colours and dE00 through both passes,\nas CSV (or JSON for a .json name)",
                                &W::patches)),
            On(&R::verify, On(&W::source, ChartOption())),
            On(&R::verify, On(&W::source, ReferenceOption())),
            On(&R::verify, On(&W::source, CornersOption())),
            On(&R::verify, On(&W::source, MirroredOption())),
            On(&R::verify, On(&W::source, RgbScaleOption())),
            On(&R::json, JsonOption("print the errors as one JSON document (see\ndocs/profile-tools.md)")),
            On(&R::acceptProfileErrors, AcceptProfileErrorsOption()),
            TraceOption<R>(),
        },
        CheckVerify,
        RunVerify,
    });
    return row;
}

} // namespace tintara::cli
