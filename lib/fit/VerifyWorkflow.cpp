/*
 * Checks a profile against a target from start to finish: settles the colour space, reads the
 * patches, verifies them, words the report, writes the optional table and judges the mean. The
 * outcome starts as Failed, and the status changes only at the very end, so each early return
 * reports a failure. Text and JSON are filled before the table is written and survive a failed
 * write.
 */
#include "fit/VerifyWorkflow.h"

#include "fit/PatchResults.h"
#include "imageio/AtomicOutput.h"
#include "colour/RecordedSpace.h"

namespace tintara::fit {

namespace {

// Shared by the text and the JSON, so both reports get the same limit.
constexpr std::size_t kWorstShown = 5;

} // namespace

VerifyOutcome RunVerifyWorkflow(const VerifyRequest &request) {
    VerifyOutcome outcome;
    const std::string &profile = request.profilePath;
    // The space the profile records is the one it was fitted for.
    if (request.space) {
        // A space given in the request wins, and the profile's record is then not read at all.
        outcome.space = *request.space;
    } else {
        const colour::RecordedSpace recorded = colour::RecordedSpaceOf(profile);
        // Stops here instead of falling back to a default, since figures worked out for the wrong
        // space would mean nothing.
        if (recorded.Unknown()) {
            outcome.error = profile + ": records the unknown colour space '" + recorded.text + "'";
            outcome.remedy = FitRemedy::NameSpace;
            return outcome;
        }
        outcome.space = recorded.space;
    }
    for (const std::string &input : request.source.files)
        if (!request.patches.empty() && request.patches != "-" &&
            (imageio::SameFile(input, request.patches) || imageio::SameFile(profile, request.patches))) {
            outcome.error = request.patches + ": is an input; not overwritten";
            return outcome;
        }
    std::vector<measure::Patch> patches;
    // The result is kept in a variable so that the scan's pixels are released on failure as well
    // as on success.
    const bool read = ReadTargetPatches(request.source, patches, outcome.target, outcome.error);
    outcome.target.scan = imageio::Image(); // the patches are all that is needed
    if (!read) {
        // Other read errors carry no remedy. When a field was seen but its colours did not fit,
        // giving corners would not help, so the reference is pointed to.
        if (outcome.target.notFound)
            outcome.remedy = outcome.target.fieldSeen ? FitRemedy::CheckReference : FitRemedy::GiveCorners;
        return outcome;
    }
    Verification &verification = outcome.verification;
    if (!VerifyProfile(profile, patches, outcome.space, verification, outcome.error))
        return outcome;
    // Must come before the reports and the table, which are built from verification.
    AddFlags(verification.patches, outcome.target.chart.flagged, outcome.target.chart.flagReasons);
    outcome.scanWarning = CorrectedScanWarning(outcome.target, false);
    outcome.text = VerificationText(profile, request.source.files, outcome.space, verification, kWorstShown);
    if (!outcome.scanWarning.empty())
        outcome.text += "warning: " + outcome.scanWarning + "\n";
    outcome.json = VerificationJson(profile, request.source.files, outcome.space, verification, kWorstShown,
                                    outcome.scanWarning);
    if (!request.patches.empty()) {
        const std::string table = IsJsonPath(request.patches) ? PatchResultsJson(verification.patches)
                                                              : PatchResultsCsv(verification.patches);
        if (!imageio::WriteWholeFile(request.patches, table, outcome.error))
            return outcome;
    }
    outcome.judgedMean =
        request.judged == Depth::Eight ? verification.stats.eight.mean : verification.stats.sixteen.mean;
    // The comparison is strict: a mean of 1.5 against a limit of 1.5 is Within. A limit of 0 still
    // counts as a limit; only negative values switch it off.
    outcome.status = request.maxMean >= 0 && outcome.judgedMean > request.maxMean ? VerifyStatus::AboveLimit
                                                                                  : VerifyStatus::Within;
    return outcome;
}

} // namespace tintara::fit
