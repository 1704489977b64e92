// tintara icc: a profile as an ICC input profile, or the check of one.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "CommandRow.h"
#include "ProfileGuard.h"
#include "SharedOptions.h"
#include "base/Paths.h"
#include "profile/icc/ExportFidelity.h"
#include "profile/icc/IccExport.h"
#include "imageio/AtomicOutput.h"
#include "profile/compare/EngineColours.h"
#include "profile/compare/IccCheck.h"

namespace tintara::cli {

namespace {

// A default doubles as the mark of an option not given: an empty check means export, an empty
// output means a name made from the profile, and a clutPoints of 0 leaves the export's own setting
// alone.
struct IccRequest : RequestBase {
    bool positive = false;
    std::optional<colour::Space> space; // of the corrected RGB; none: the recorded one
    unsigned clutPoints = 0;  // --clut N; 0: the default
    unsigned version = 4;     // --version 2|4
    std::string output;       // empty: beside the profile
    std::string check;        // --check OUT.icc: measure instead of write
    // Whole accepts 1 to 255 for it, so a step of 0 cannot come from the command line.
    unsigned gridStep = 1;    // --check: the 8-bit grid's step
    bool json = false;        // --check: as JSON
    bool acceptProfileErrors = false;
    std::string profile;
};

// Compares the file in options.check with the engine and prints the figures to standard output.
// The status says only whether the comparison could be made: large differences still end in
// kExitOk, so a script has to read the figures.
int Check(const IccRequest &options, const std::string &profile) {
    compare::IccCheckSettings settings;
    settings.space = SpaceSetting(options.space);
    settings.gridStep = options.gridStep;
    compare::IccCheckResult result;
    std::string error;
    if (!compare::CheckIcc(options.check, profile, settings, result, error)) {
        std::fprintf(stderr, "tintara: %s%s\n", error.c_str(), SpaceHint(options.space.has_value(), {profile}).c_str());
        return kExitFailure;
    }
    if (options.json)
        std::fputs(compare::IccCheckJson(options.check, profile, result).c_str(), stdout);
    else
        compare::PrintIccCheck(stdout, options.check, profile, result);
    return kExitOk;
}

// Builds the export in memory, measures it and only then writes it, so a failure in any step
// before the output is created leaves an existing target as it was.
int RunIcc(const IccRequest &options) {
    const std::string &profile = options.profile;
    if (!ProfileUsable(profile, options.acceptProfileErrors))
        return kExitFailure;
    // Leaves before the export settings are filled, so --positive, --clut and --version play no
    // part in a check. ProfileUsable comes first for both ways.
    if (!options.check.empty())
        return Check(options, profile);
    icc::ExportSettings settings;
    settings.positive = options.positive;
    settings.version = options.version;
    // --clut takes 2 to 255, so 0 can only mean that it was not given; the value ExportSettings
    // starts with then stays.
    if (options.clutPoints != 0)
        settings.clutPoints = options.clutPoints;
    std::string error;
    // Fills settings.space, which is handed to both ExportIcc and MeasureExport, so the export is
    // measured in the space it was made for.
    if (!compare::ResolveSpace(SpaceSetting(options.space), profile, settings.space, error)) {
        std::fprintf(stderr, "tintara: %s%s\n", error.c_str(), SpaceHint(options.space.has_value(), {profile}).c_str());
        return kExitFailure;
    }
    std::vector<std::uint8_t> bytes;
    if (!icc::ExportIcc(profile, settings, bytes, error)) {
        std::fprintf(stderr, "tintara: %s\n", error.c_str());
        return kExitFailure;
    }
    const std::string target = options.output.empty() ? base::ReplaceExtension(profile, ".icc") : options.output;
    // A profile whose name ends in .icc would otherwise be replaced by its
    // own export.
    std::error_code ignored;
    // Compares the files themselves, not the spelling of the paths, so a link to the profile is
    // caught too. With an error code, equivalent returns false on failure instead of throwing,
    // which lets a target that does not exist yet through.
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
    // A measurement that cannot be made stops the command before anything is written, unlike a
    // rough result.
    if (!icc::MeasureExport(bytes, iccName, profile, settings.space, fidelity, error)) {
        std::fprintf(stderr, "tintara: %s\n", error.c_str());
        return kExitFailure;
    }
    imageio::AtomicOutput output;
    // The order counts: || stops at the first failure, so Commit is reached only after Create has
    // succeeded and fwrite has taken every byte.
    if (!output.Create(target, error) || std::fwrite(bytes.data(), 1, bytes.size(), output.File()) != bytes.size() ||
        !output.Commit(error)) {
        // A short fwrite puts no text in error, so an empty error selects the message built from
        // the target's name.
        std::fprintf(stderr, "tintara: %s\n", error.empty() ? (target + ": cannot write").c_str() : error.c_str());
        return kExitFailure;
    }
    // Goes to standard error, so with "-o -" the ICC bytes on standard output stay unmixed. The
    // status remains kExitOk.
    if (fidelity.rough) {
        std::fprintf(stderr, "tintara: warning: %s\n", icc::RoughMessage(iccName, profile, fidelity).c_str());
        // General advice, given only when the measurement named no cause of its own.
        if (fidelity.causes.empty() && settings.version == 2)
            std::fprintf(stderr, "  hint: version 2 holds the output stage in its colour table: --version 4 keeps it "
                                 "in curves and follows closely; a finer table (--clut 65) helps somewhat\n");
        else if (fidelity.causes.empty())
            std::fprintf(stderr, "  hint: a finer colour table (--clut 33) may follow the regression more closely\n");
    }
    return kExitOk;
}

// Stores the one operand as the profile and refuses options that contradict each other; on false,
// error holds the message.
bool CheckIccRequest(IccRequest &request, std::vector<std::string> operands, std::string &error) {
    if (operands.size() != 1) {
        error = operands.empty() ? "no profile given" : "icc takes one profile";
        return false;
    }
    request.profile = operands.front();
    if (!request.check.empty() && !request.output.empty()) {
        error = "--check reads an ICC profile and writes none: no -o with it";
        return false;
    }
    if (request.json && request.check.empty()) {
        error = "--json is for the figures of --check; the export writes an ICC profile";
        return false;
    }
    return true;
}

} // namespace

const CommandRow &IccCommand() {
    using R = IccRequest;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const CommandRow row = MakeCommandRow<R>({
        "icc",
        "export a profile as an ICC profile, or check one",
        "usage: tintara icc [--positive] [--space S] [--clut N] [--version 2|4] [-o OUT.icc] PROFILE\n"
        "       tintara icc --check OUT.icc [--space S] [--grid-step N] [--json] PROFILE\n",
        "Writes an ICC input profile, version 4 or 2 (scanner RGB to the XYZ D50\n"
        "connection space) that does what the profile does, followed by its\n"
        "colour space.\n"
        "With --check, measures how far an ICC profile applied by Little CMS\n"
        "lies from the engine.\n",
        {
            On(&R::positive, PositiveOption()),
            On(&R::positive, ReflectiveOption()),
            On(&R::space, SpaceOption("srgb, adobe-rgb or prophoto (default: the space the\nprofile records, else srgb)",
                                      "colour space")),
            Whole({"--clut"}, "N", "grid points a side of the colour table (default 17;\nwith --version 2, 41)", 2,
                  255, &R::clutPoints, "--clut needs a whole number of grid points from 2 to 255"),
            {{{"--version"}, "N", "the ICC version to write: 4 (default) or 2, for\napplications that read no version 4"},
             [](R &request, const std::string &text, std::string &error) {
                 if (text != "2" && text != "4") {
                     error = "--version needs 2 or 4 (the ICC versions written)";
                     return false;
                 }
                 // Only "2" and "4" get this far, so anything but "2" is 4; forms such as "4.0" or
                 // "04" were refused above.
                 request.version = text == "2" ? 2u : 4u;
                 return true;
             }},
            Text({"-o", "--output"}, "FILE",
                 "the ICC profile to write ('-': standard output;\ndefault: beside the profile, as NAME.icc)",
                 &R::output),
            Text({"--check"}, "FILE", "compare FILE with the engine instead of writing", &R::check),
            Whole({"--grid-step"}, "N", "--check: the 8-bit grid's step (default 1: every colour)", 1, 255,
                  &R::gridStep, "--grid-step needs a whole number from 1 to 255"),
            On(&R::json, JsonOption("--check: print the figures as one JSON document\n(see docs/profile-tools.md)")),
            On(&R::acceptProfileErrors, AcceptProfileErrorsOption()),
            TraceOption<R>(),
        },
        CheckIccRequest,
        RunIcc,
    });
    return row;
}

} // namespace tintara::cli
