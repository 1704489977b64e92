// tintara: colour-corrects scanned images with a scanner profile.
#include <cstdio>
#include <exception>

#include "CommandLine.h"
#include "Commands.h"
#include "filecorrect/CorrectorFactory.h"
#include "imageio/AtomicOutput.h"

namespace tintara::cli {

namespace {

int Run(int argc, char **argv) {
    Options options;
    std::string error;
    if (!ParseCommandLine(argc, argv, options, error)) {
        std::fprintf(stderr, "tintara: %s (see tintara --help)\n", error.c_str());
        return kExitUsage;
    }
    switch (options.command) {
    case Command::Help:
        std::fputs(HelpText(options.helpTopic).c_str(), stdout);
        return kExitOk;
    case Command::Version:
        std::printf("%s\n", filecorrect::SoftwareText().c_str());
        return kExitOk;
    case Command::Info:
        return RunInfo(options);
    case Command::Lint:
        return RunLint(options);
    case Command::Icc:
        return RunIcc(options);
    case Command::Compare:
        return RunCompare(options);
    case Command::Correct:
        imageio::RemoveTemporariesOnSignal();
        return RunCorrect(options);
    case Command::Fit:
        imageio::RemoveTemporariesOnSignal();
        return RunFit(options);
    case Command::Verify:
        imageio::RemoveTemporariesOnSignal();
        return RunVerify(options);
    }
    return kExitUsage;
}

} // namespace

} // namespace tintara::cli

int main(int argc, char **argv) {
    try {
        return tintara::cli::Run(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tintara: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "tintara: unexpected error\n");
    }
    return tintara::cli::kExitFailure;
}
