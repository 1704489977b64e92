// tintara info: what the engine makes of each profile.
#include <cstdio>

#include "CommandRow.h"
#include "ProfileGuard.h"
#include "SharedOptions.h"
#include "profile/info/ProfileInfo.h"
#include "profile/plot/PictureFile.h"
#include "profile/plot/ProfilePlot.h"

namespace tintara::cli {

namespace {

struct InfoRequest : RequestBase {
    std::string plot; // --plot FILE.png|FILE.svg
    bool acceptProfileErrors = false;
    bool json = false;
    std::vector<std::string> profiles;
};

int RunInfo(const InfoRequest &options) {
    int status = kExitOk;
    bool first = true;
    if (options.json)
        std::printf("{\"profiles\": [\n");
    for (const std::string &path : options.profiles) {
        if (!first)
            std::printf(options.json ? ",\n" : "\n");
        first = false;
        // info shows what the engine makes of any file, refused or not, so
        // a profile the check refuses still gets its report, with the
        // check's verdict under the status, and the refusal as the other
        // commands give it.
        // Read once: the report and the check are of the same bytes.
        const ProfileBytes profile = ReadProfileBytes(path);
        const lint::ProfileCheck check(profile);
        const std::string refusal = RefusalText(check, options.acceptProfileErrors);
        std::string verdict;
        if (!refusal.empty())
            verdict = "refused: " + check.Refusal(options.acceptProfileErrors);
        else if (check.FirstError())
            verdict = "errors accepted: " + check.Refusal(false);
        info::ProfileInfo info = info::ExamineProfile(profile);
        if (options.json)
            std::fputs(info::ProfileInfoJson(path, info, verdict).c_str(), stdout);
        else
            info::PrintProfileInfo(stdout, path, info, verdict);
        // The check names a file that is no profile (a folder, an image)
        // where the engine only says that it refuses it.
        if (!refusal.empty() && (!info.refused || check.NotAProfile()))
            std::fprintf(stderr, "tintara: %s\n", refusal.c_str());
        if (info.refused || !refusal.empty())
            status = kExitFailure;
    }
    if (options.json)
        std::printf("\n]}\n");
    if (!options.plot.empty() && status == kExitOk) {
        std::string error;
        if (!plot::PlotProfile(options.profiles.front(), options.plot, error)) {
            std::fprintf(stderr, "tintara: %s\n", error.c_str());
            status = kExitFailure;
        }
        plot::ReleaseDrawingCaches();
    }
    return status;
}

bool CheckInfo(InfoRequest &request, std::vector<std::string> operands, std::string &error) {
    request.profiles = std::move(operands);
    if (request.profiles.empty()) {
        error = "no profile given";
        return false;
    }
    if (!request.plot.empty() && request.profiles.size() != 1) {
        error = "--plot draws one profile";
        return false;
    }
    return true;
}

} // namespace

const CommandRow &InfoCommand() {
    using R = InfoRequest;
    static const CommandRow row = MakeCommandRow<R>({
        "info",
        "show what a profile holds",
        "usage: tintara info [--json] [--accept-profile-errors] [--trace] PROFILE...\n"
        "       tintara info --plot FILE.png|FILE.svg PROFILE\n",
        "Prints what the correction engine makes of each profile: the number of\n"
        "matrix entries N and terms T with the name of the model, the 3 x T\n"
        "matrix, the three input polynomials, the control points of each tone\n"
        "curve, and whether the profile is refused and why.\n",
        {
            Text({"--plot"}, "FILE",
                 "also draw the profile: input and tone tables as curves,\nthe matrix, and a colour chart before and "
                 "after it",
                 &R::plot),
            On(&R::json, JsonOption("print the reports as one JSON document,\n{\"profiles\": [...]} (see docs/tintara.md)")),
            On(&R::acceptProfileErrors, AcceptProfileErrorsOption()),
            TraceOption<R>(),
        },
        CheckInfo,
        RunInfo,
    });
    return row;
}

} // namespace tintara::cli
