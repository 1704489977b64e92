// tintara verify: the verify workflow of lib/fit with the program's words:
// the check for a scanner that has drifted since the profile was made.
#include <cstdio>

#include "Commands.h"
#include "ProfileGuard.h"
#include "fit/NumberFormat.h"
#include "fit/VerifyWorkflow.h"

namespace tintara::cli {

namespace {

void Report(const std::string &message) { std::fprintf(stderr, "tintara: %s\n", message.c_str()); }

} // namespace

int RunVerify(const Options &options) {
    const Options::FitOptions &fit = options.fit;
    fit::VerifyRequest request;
    request.profilePath = options.files[0];
    if (!ProfileUsable(request.profilePath, options.acceptProfileErrors))
        return kExitFailure;
    request.source.files.assign(options.files.begin() + 1, options.files.end());
    request.source.rgbScale = fit.rgbScale;
    request.source.chart = fit.chart;
    request.source.reference = fit.reference;
    request.source.corners = fit.corners;
    request.source.mirrored = fit.mirrored;
    colour::Space space;
    if (!options.space.empty() && colour::ParseSpace(options.space, space))
        request.space = space;
    request.patches = fit.patches;
    request.maxMean = options.maxMean;
    request.judged = options.verifyDepth;

    const fit::VerifyOutcome outcome = fit::RunVerifyWorkflow(request);
    const fit::TargetScan &target = outcome.target;
    if (target.found)
        std::printf("chart found %s, tilted %.2f\u00b0: --corners %s\n", target.placement.c_str(),
                    target.tilt, fit::CornersArgument(target.corners).c_str());
    std::fputs(outcome.text.c_str(), stdout);
    switch (outcome.status) {
    case fit::VerifyStatus::Within:
        return kExitOk;
    case fit::VerifyStatus::AboveLimit:
        Report(request.profilePath + ": mean dE00 " + fit::FormatNumber(outcome.judgedMean, 3) + " (" +
               (request.judged == fit::Depth::Eight ? "8" : "16") + "-bit pass) is above --max-mean " +
               fit::FormatNumber(request.maxMean, 6) +
               ": the scanner may have drifted since the profile was made; fit a new one");
        return kExitFailure;
    case fit::VerifyStatus::Failed:
        break;
    }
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

} // namespace tintara::cli
