// tintara info: what the engine makes of each profile.
#include <cstdio>

#include "Commands.h"
#include "ProfileGuard.h"
#include "profile/info/ProfileInfo.h"
#include "profile/plot/PictureFile.h"
#include "profile/plot/ProfilePlot.h"

namespace tintara::cli {

int RunInfo(const Options &options) {
    int status = kExitOk;
    bool first = true;
    for (const std::string &path : options.files) {
        if (!first)
            std::printf("\n");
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
        info::PrintProfileInfo(stdout, path, info, verdict);
        if (!refusal.empty() && !info.refused)
            std::fprintf(stderr, "tintara: %s\n", refusal.c_str());
        if (info.refused || !refusal.empty())
            status = kExitFailure;
    }
    if (!options.plot.empty() && status == kExitOk) {
        std::string error;
        if (!plot::PlotProfile(options.files.front(), options.plot, error)) {
            std::fprintf(stderr, "tintara: %s\n", error.c_str());
            status = kExitFailure;
        }
        plot::ReleaseDrawingCaches();
    }
    return status;
}

} // namespace tintara::cli
