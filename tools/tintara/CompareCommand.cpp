// tintara compare: how differently two profiles correct the same colours.
#include <cstdio>

#include "CommandRow.h"
#include "ProfileGuard.h"
#include "SharedOptions.h"
#include "profile/compare/EngineColours.h"
#include "profile/compare/ProfileCompare.h"

namespace tintara::cli {

namespace {

struct CompareRequest : RequestBase {
    std::optional<colour::Space> space; // of the corrected RGB; none: each profile's own
    unsigned worst = 5; // how many of the most different colours to list
    bool acceptProfileErrors = false;
    bool json = false;
    std::vector<std::string> profiles; // two
};

int RunCompare(const CompareRequest &options) {
    // Both profiles are checked before any comparison, and the first one that is not usable ends
    // the command with a failure status.
    for (const std::string &profile : options.profiles)
        if (!ProfileUsable(profile, options.acceptProfileErrors))
            return kExitFailure;
    compare::CompareSettings settings;
    settings.space = SpaceSetting(options.space);
    settings.worst = options.worst;
    compare::Comparison result;
    std::string error;
    if (!compare::CompareProfiles(options.profiles[0], options.profiles[1], settings, result, error)) {
        // The hint depends on whether --space was given, which is why the request keeps an
        // optional rather than a default space: an unset one still means that each profile's own
        // space applies.
        std::fprintf(stderr, "tintara: %s%s\n", error.c_str(), SpaceHint(options.space.has_value(), options.profiles).c_str());
        return kExitFailure;
    }
    // Either form of the result goes to standard output, while errors go to standard error, so the
    // JSON can be piped on its own.
    if (options.json)
        std::fputs(compare::ComparisonJson(options.profiles[0], options.profiles[1], result).c_str(), stdout);
    else
        compare::PrintComparison(stdout, options.profiles[0], options.profiles[1], result);
    return kExitOk;
}

bool CheckCompare(CompareRequest &request, std::vector<std::string> operands, std::string &error) {
    request.profiles = std::move(operands);
    // RunCompare reads profiles[0] and profiles[1] without a check of its own, so this count is
    // what keeps those accesses in range. The order given is kept: the first operand is A, the
    // second B.
    if (request.profiles.size() != 2) {
        error = "compare takes two profiles";
        return false;
    }
    return true;
}

} // namespace

const CommandRow &CompareCommand() {
    using R = CompareRequest;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The captureless functions at the end tie the row to CompareRequest: CheckCompare
    // takes over the operands, RunCompare does the work.
    static const CommandRow row = MakeCommandRow<R>({
        "compare",
        "how differently two profiles correct",
        "usage: tintara compare [--space S] [--worst N] [--json] A.ini B.ini\n",
        "How far apart two profiles correct the same colours: CIEDE2000 mean,\n"
        "95th percentile and maximum, and the N colours that differ most.\n",
        {
            On(&R::space, SpaceOption("the colour space of the corrected RGB (default:\nthe space each profile "
                                      "records, else srgb)",
                                      "colour space")),
            Whole({"--worst"}, "N", "list the N most different colours (default 5)", 0, 1000, &R::worst,
                  "--worst needs a whole number from 0 to 1000"),
            On(&R::json, JsonOption("print the differences as one JSON document (see\ndocs/profile-tools.md)")),
            On(&R::acceptProfileErrors, AcceptProfileErrorsOption()),
            TraceOption<R>(),
        },
        CheckCompare,
        RunCompare,
    });
    return row;
}

} // namespace tintara::cli
