// tintara: colour-corrects scanned images with a scanner profile.
#include <cstdio>
#include <exception>

#include "CommandLine.h"
#include "filecorrect/CorrectorFactory.h"
#include "imageio/AtomicOutput.h"

namespace tintara::cli {

namespace {

int Run(int argc, char **argv) {
    ProgramRequest request;
    std::string error;
    if (!ParseCommandLine(argc, argv, request, error)) {
        std::fprintf(stderr, "tintara: %s (see tintara --help)\n", error.c_str());
        return kExitUsage;
    }
    switch (request.kind) {
    case ProgramRequest::Kind::Usage:
        std::fputs(UsageText().c_str(), stderr);
        return kExitUsage;
    case ProgramRequest::Kind::Help:
        std::fputs(HelpText(request.helpTopic).c_str(), stdout);
        return kExitOk;
    case ProgramRequest::Kind::Version:
        std::printf("%s\n", filecorrect::SoftwareText().c_str());
        return kExitOk;
    case ProgramRequest::Kind::Command:
        break;
    }
    // Interrupted, the program says so in one line, whatever it was doing;
    // what it was writing is removed.
    imageio::RemoveTemporariesOnSignal("tintara: interrupted\n");
    return request.invocation.run();
}

} // namespace

} // namespace tintara::cli

int main(int argc, char **argv) {
    // Exceptions that leave a command end here as a message and a failure code; uncaught, they
    // would terminate the program.
    try {
        return tintara::cli::Run(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tintara: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "tintara: unexpected error\n");
    }
    return tintara::cli::kExitFailure;
}
