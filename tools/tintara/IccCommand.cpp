// tintara icc: a profile as an ICC input profile, or the check of one.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Commands.h"
#include "ProfileGuard.h"
#include "profile/icc/ExportFidelity.h"
#include "profile/icc/IccExport.h"
#include "imageio/AtomicOutput.h"
#include "profile/compare/EngineColours.h"
#include "profile/compare/IccCheck.h"

namespace tintara::cli {

namespace {

// NAME.icc beside NAME.ini.
std::string DefaultOutput(const std::string &profile) {
    std::size_t slash = profile.find_last_of('/');
    std::size_t dot = profile.find_last_of('.');
    // A dot before the last slash belongs to a directory: "v1.2/film" gives "v1.2/film.icc".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return profile + ".icc";
    return profile.substr(0, dot) + ".icc";
}

// Measures an existing ICC file against the profile and writes no file. A check that could be made
// returns kExitOk however large the differences it prints, so a script cannot judge the match by
// the exit status.
int Check(const Options &options, const std::string &profile) {
    compare::IccCheckSettings settings;
    settings.space = options.space;
    settings.gridStep = options.gridStep;
    compare::IccCheckResult result;
    std::string error;
    if (!compare::CheckIcc(options.iccCheck, profile, settings, result, error)) {
        std::fprintf(stderr, "tintara: %s%s\n", error.c_str(), SpaceHint(options).c_str());
        return kExitFailure;
    }
    compare::PrintIccCheck(stdout, options.iccCheck, profile, result);
    return kExitOk;
}

} // namespace

int RunIcc(const Options &options) {
    const std::string &profile = options.files.front();
    if (!ProfileUsable(profile, options.acceptProfileErrors))
        return kExitFailure;
    // The check leaves here, so --positive, --version, --clut and -o have no effect on it.
    if (!options.iccCheck.empty())
        return Check(options, profile);
    icc::ExportSettings settings;
    settings.positive = options.positive;
    settings.version = options.iccVersion;
    if (options.clutPoints != 0)
        settings.clutPoints = options.clutPoints;
    std::string error;
    // Settled before the export because the export and its measurement must both use the same
    // space.
    if (!compare::ResolveSpace(options.space, profile, settings.space, error)) {
        std::fprintf(stderr, "tintara: %s%s\n", error.c_str(), SpaceHint(options).c_str());
        return kExitFailure;
    }
    std::vector<std::uint8_t> bytes;
    if (!icc::ExportIcc(profile, settings, bytes, error)) {
        std::fprintf(stderr, "tintara: %s\n", error.c_str());
        return kExitFailure;
    }
    const std::string target = options.output.empty() ? DefaultOutput(profile) : options.output;
    // A profile whose name ends in .icc would otherwise be replaced by its
    // own export.
    std::error_code ignored;
    // Compares the files themselves, not the spelling of their paths, so "./a.icc" matches
    // "a.icc". A target that does not exist yet sets the error code instead of throwing, and
    // counts as different.
    if (target != "-" && std::filesystem::equivalent(target, profile, ignored)) {
        std::fprintf(stderr, "tintara: %s: the ICC profile would replace the profile itself; name another with -o\n",
                     target.c_str());
        return kExitFailure;
    }
    // Measured before it is written, so that what is written has been
    // looked at; a rough result is only a warning: the ICC is still the
    // closest one this form holds.
    const std::string iccName = target == "-" ? "the ICC profile" : target;
    icc::Fidelity fidelity;
    // Fails only when the measurement cannot be made; a rough match is recorded in fidelity and
    // told after the file is in place.
    if (!icc::MeasureExport(bytes, iccName, profile, settings.space, fidelity, error)) {
        std::fprintf(stderr, "tintara: %s\n", error.c_str());
        return kExitFailure;
    }
    imageio::AtomicOutput output;
    // The order of the tests matters: Commit runs only after every byte was accepted, so a short
    // write is not put in place at the target.
    if (!output.Create(target, error) || std::fwrite(bytes.data(), 1, bytes.size(), output.File()) != bytes.size() ||
        !output.Commit(error)) {
        // fwrite puts no text in error, so a short write gets its message here. The temporary
        // string lives until the fprintf call ends, which keeps its c_str() valid.
        std::fprintf(stderr, "tintara: %s\n", error.empty() ? (target + ": cannot write").c_str() : error.c_str());
        return kExitFailure;
    }
    // The file is already written and the status stays kExitOk. The hints are given only when no
    // cause was named: version 2 is pointed to version 4 first, version 4 to a finer table.
    if (fidelity.rough) {
        std::fprintf(stderr, "tintara: warning: %s\n", icc::RoughMessage(iccName, profile, fidelity).c_str());
        if (fidelity.causes.empty() && settings.version == 2)
            std::fprintf(stderr, "  hint: version 2 holds the output stage in its colour table: --version 4 keeps it "
                                 "in curves and follows closely; a finer table (--clut 65) helps somewhat\n");
        else if (fidelity.causes.empty())
            std::fprintf(stderr, "  hint: a finer colour table (--clut 33) may follow the regression more closely\n");
    }
    return kExitOk;
}

} // namespace tintara::cli
