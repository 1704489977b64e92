// tintara verify: the errors of an existing profile on another scan or set
// of measurements of a target, through an engine activated on the file: the
// check for a scanner that has drifted since the profile was made.
#include <cstdio>

#include "Commands.h"
#include "ProfileGuard.h"
#include "fit/NumberFormat.h"
#include "fit/PatchResults.h"
#include "fit/ProfileVerify.h"
#include "fit/TargetPatches.h"
#include "imageio/AtomicOutput.h"
#include "imageio/ImageIO.h"
#include "profile/info/ProfileInfo.h"

namespace tintara::cli {

namespace {

constexpr std::size_t kWorstShown = 5;

void Report(const std::string &message) { std::fprintf(stderr, "tintara: %s\n", message.c_str()); }


} // namespace

int RunVerify(const Options &options) {
    const std::string &profile = options.files[0];
    const std::vector<std::string> measurements(options.files.begin() + 1, options.files.end());
    std::string error;
    if (!ProfileUsable(profile, options.acceptProfileErrors))
        return kExitFailure;
    // The space the profile records is the one it was fitted for.
    std::string spaceName = options.space;
    if (spaceName.empty())
        spaceName = info::ExamineProfile(profile).space;
    colour::Space space = colour::Space::Srgb;
    if (!spaceName.empty() && !colour::ParseSpace(spaceName, space)) {
        Report(profile + ": records the unknown colour space '" + spaceName + "' (give --space " +
               colour::SpaceNames() + ")");
        return kExitFailure;
    }
    const Options::FitOptions &fit = options.fit;
    for (const std::string &input : options.files)
        if (!fit.patches.empty() && fit.patches != "-" && imageio::SameFile(input, fit.patches)) {
            Report(fit.patches + ": is an input; not overwritten");
            return kExitFailure;
        }

    fit::TargetSource source;
    source.files = measurements;
    source.rgbScale = fit.rgbScale;
    source.chart = fit.chart;
    source.reference = fit.reference;
    source.corners = fit.corners;
    source.mirrored = fit.mirrored;
    std::vector<measure::Patch> patches;
    fit::TargetScan target;
    if (!fit::ReadTargetPatches(source, patches, target, error)) {
        Report(error + (target.notFound ? "; give --corners" : ""));
        return kExitFailure;
    }
    if (!target.layoutChoice.empty())
        std::printf("%s\n", target.layoutChoice.c_str());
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
    if (!fit.patches.empty()) {
        const std::string table = fit::IsJsonPath(fit.patches) ? fit::PatchResultsJson(verification.patches)
                                                               : fit::PatchResultsCsv(verification.patches);
        if (!imageio::WriteWholeFile(fit.patches, table, error)) {
            Report(error);
            return kExitFailure;
        }
    }
    if (options.maxMean >= 0) {
        const bool eight = options.verifyDepth == "8";
        const double mean = eight ? verification.stats.eight.mean : verification.stats.sixteen.mean;
        if (mean > options.maxMean) {
            Report(profile + ": mean dE00 " + fit::FormatNumber(mean, 3) + " (" + (eight ? "8" : "16") +
                   "-bit pass) is above --max-mean " + fit::FormatNumber(options.maxMean, 6) +
                   ": the scanner may have drifted since the profile was made; fit a new one");
            return kExitFailure;
        }
    }
    return kExitOk;
}

} // namespace tintara::cli
