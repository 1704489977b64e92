// tintara verify: the errors of an existing profile on another scan or set
// of measurements of a target, through an engine activated on the file: the
// check for a scanner that has drifted since the profile was made.
#include <charconv>
#include <cstdio>

#include "CommandRow.h"
#include "ProfileGuard.h"
#include "SharedOptions.h"
#include "base/NumberText.h"
#include "fit/PatchResults.h"
#include "fit/ProfileVerify.h"
#include "fit/TargetPatches.h"
#include "imageio/AtomicOutput.h"
#include "imageio/ImageIO.h"
#include "profile/info/ProfileInfo.h"

namespace tintara::cli {

namespace {

constexpr std::size_t kWorstShown = 5;

struct VerifyRequest : RequestBase {
    std::optional<colour::Space> space; // of the corrected RGB; none: the recorded one
    bool eight = false;       // --max-mean judges the 8-bit pass, else the 16-bit one
    double maxMean = -1;      // --max-mean X; below 0: none
    std::string patches;      // --patches FILE.csv|FILE.json
    std::string profile;
    fit::TargetSource target; // the measurements, or the one scan with a chart
    bool acceptProfileErrors = false;
};

void Report(const std::string &message) { std::fprintf(stderr, "tintara: %s\n", message.c_str()); }

int RunVerify(const VerifyRequest &options) {
    const std::string &profile = options.profile;
    const std::vector<std::string> &measurements = options.target.files;
    std::string error;
    if (!ProfileUsable(profile, options.acceptProfileErrors))
        return kExitFailure;
    // The space the profile records is the one it was fitted for.
    colour::Space space = options.space.value_or(colour::Space::Srgb);
    const std::string recorded = options.space ? "" : info::ExamineProfile(profile).space;
    if (!recorded.empty() && !colour::ParseSpace(recorded, space)) {
        Report(profile + ": records the unknown colour space '" + recorded + "' (give --space " +
               colour::SpaceNames() + ")");
        return kExitFailure;
    }
    std::vector<std::string> inputs = measurements;
    inputs.insert(inputs.begin(), profile);
    for (const std::string &input : inputs)
        if (!options.patches.empty() && options.patches != "-" && imageio::SameFile(input, options.patches)) {
            Report(options.patches + ": is an input; not overwritten");
            return kExitFailure;
        }

    std::vector<measure::Patch> patches;
    fit::TargetScan target;
    if (!fit::ReadTargetPatches(options.target, patches, target, error)) {
        Report(error + (target.notFound ? "; give --corners" : ""));
        return kExitFailure;
    }
    if (target.found)
        std::printf("chart found %s, tilted %.2f\u00b0: --corners %s\n", target.placement.c_str(), target.tilt,
                    fit::CornersArgument(target.corners).c_str());
    const measure::ChartResult &chart = target.chart;
    fit::Verification verification;
    if (!fit::VerifyProfile(profile, patches, space, verification, error)) {
        Report(error);
        return kExitFailure;
    }
    fit::AddFlags(verification.patches, chart.flagged, chart.flagReasons);
    std::fputs(fit::VerificationText(profile, measurements, space, verification, kWorstShown).c_str(), stdout);
    if (!options.patches.empty()) {
        const std::string table = fit::IsJsonPath(options.patches) ? fit::PatchResultsJson(verification.patches)
                                                                   : fit::PatchResultsCsv(verification.patches);
        if (!imageio::WriteWholeFile(options.patches, table, error)) {
            Report(error);
            return kExitFailure;
        }
    }
    if (options.maxMean >= 0) {
        const bool eight = options.eight;
        const double mean = eight ? verification.stats.eight.mean : verification.stats.sixteen.mean;
        if (mean > options.maxMean) {
            Report(profile + ": mean dE00 " + base::FormatNumber(mean, 3) + " (" + (eight ? "8" : "16") +
                   "-bit pass) is above --max-mean " + base::FormatNumber(options.maxMean, 6) +
                   ": the scanner may have drifted since the profile was made; fit a new one");
            return kExitFailure;
        }
    }
    return kExitOk;
}

bool CheckVerify(VerifyRequest &request, std::vector<std::string> operands, std::string &error) {
    fit::TargetSource &target = request.target;
    if (operands.empty()) {
        error = "no profile given";
        return false;
    }
    request.profile = operands.front();
    target.files.assign(operands.begin() + 1, operands.end());
    if (!target.chart.empty()) {
        if (target.reference.empty()) {
            error = "--chart needs the reference file (--reference REF)";
            return false;
        }
        if (target.files.size() != 1) {
            error = "--chart takes one scan after the profile";
            return false;
        }
    } else {
        if (!target.reference.empty() || !target.corners.empty()) {
            error = "--reference and --corners go with --chart";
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
    using R = VerifyRequest;
    static const CommandRow row = MakeCommandRow<R>({
        "verify",
        "the errors of a profile on another scan of a target",
        "usage: tintara verify [options] PROFILE MEASUREMENTS...\n"
        "       tintara verify --chart LAYOUT --reference REF [options] PROFILE SCAN\n",
        "Corrects the patches of a colour target with the profile, through the\n"
        "engine's 8-bit and 16-bit passes, and reports CIEDE2000 against the\n"
        "references: mean, median, 95th percentile and maximum, and the worst\n"
        "patches. Run it on a new scan of the target to see whether the scanner\n"
        "has drifted since the profile was fitted.\n",
        {
            On(&R::space, SpaceOption("the corrected RGB's space (default: the space the\nprofile records, else srgb)",
                                      "space")),
            {{{"--depth"}, "D", "the pass --max-mean judges: 8 or 16 (default: 16)"},
             [](R &request, const std::string &text, std::string &error) {
                 if (text != "8" && text != "16") {
                     error = "--depth needs 8 or 16";
                     return false;
                 }
                 request.eight = text == "8";
                 return true;
             }},
            {{{"--max-mean"}, "X", "exit 1 when the mean dE00 of that pass is above X"},
             [](R &request, const std::string &text, std::string &error) {
                 double value = -1;
                 const char *end = text.data() + text.size();
                 const auto [ptr, ec] = std::from_chars(text.data(), end, value);
                 if (text.empty() || ec != std::errc() || ptr != end || !(value >= 0) || value > 1000) {
                     error = "--max-mean needs a number of dE00 from 0 to 1000";
                     return false;
                 }
                 request.maxMean = value;
                 return true;
             }},
            Text({"--patches"}, "FILE", "each patch's colours and dE00 through both passes,\nas CSV (or JSON for a .json name)",
                 &R::patches),
            On(&R::target, ChartOption()),
            On(&R::target, ReferenceOption()),
            On(&R::target, CornersOption()),
            On(&R::target, MirroredOption()),
            On(&R::target, RgbScaleOption()),
            On(&R::acceptProfileErrors, AcceptProfileErrorsOption()),
            TraceOption<R>(),
        },
        CheckVerify,
        RunVerify,
        true,
    });
    return row;
}

} // namespace tintara::cli
