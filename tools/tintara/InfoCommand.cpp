// tintara info: what the engine makes of each profile.
#include <cstdio>

#include "Commands.h"
#include "profile/info/ProfileInfo.h"
#include "profile/plot/ProfilePlot.h"

namespace tintara::cli {

int RunInfo(const Options &options) {
    int status = kExitOk;
    bool first = true;
    for (const std::string &path : options.files) {
        if (!first)
            std::printf("\n");
        first = false;
        info::ProfileInfo info = info::ExamineProfile(path);
        info::PrintProfileInfo(stdout, path, info);
        if (info.refused)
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
