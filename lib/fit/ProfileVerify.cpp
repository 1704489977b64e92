/*
 * Checks a profile by correcting patches with an engine activated on it, then reports the errors
 * as text or JSON. VerifyProfile comes first and fills a Verification with the rows and their
 * summary; both reports then read it without changing it. They take their worst patches from the
 * same ranking, so for the same limit they list the same patches in the same order.
 */
#include "fit/ProfileVerify.h"

#include <algorithm>
#include <cstdio>

#include "fit/ExactPipeline.h"
#include "base/JsonText.h"
#include "base/NumberText.h"
#include "fit/FitReport.h"
#include "fit/PatchResults.h"

namespace tintara::fit {

// When activation fails, verification keeps what it held before, so a caller must look at the
// return value before reporting.
bool VerifyProfile(const std::string &profilePath, const std::vector<measure::Patch> &patches,
                   colour::Space space, Verification &verification, std::string &error) {
    ExactPipeline pipeline;
    if (!pipeline.Activate(profilePath)) {
        error = profilePath + ": the engine does not load this profile";
        return false;
    }
    colour::SpaceConverter converter(space);
    verification.patches = CorrectPatches(pipeline, patches, converter);
    // Computed from the rows just stored, so the patches have to be assigned first.
    verification.stats = SummarisePatches(verification.patches);
    return true;
}

namespace {

// The order mean, median, p95, max must match the heading line in VerificationText; the maximum
// has two decimals, the others three.
std::string StatsText(const base::ErrorStats &s) {
    return base::FormatFixed(s.mean, 3) + "  " + base::FormatFixed(s.median, 3) + "  " + base::FormatFixed(s.p95, 3) + "  " + base::FormatFixed(s.max, 2);
}
} // namespace

namespace {

// The worst patches, the text's and the JSON's: by the sum of both passes' dE00.
std::vector<const PatchResult *> WorstPatches(const Verification &verification, std::size_t worst) {
    std::vector<const PatchResult *> order;
    for (const PatchResult &r : verification.patches)
        order.push_back(&r);
    // Largest sum first: 1.0 + 1.2 = 2.2 ranks above 0.5 + 1.5 = 2.0. The stable sort keeps equal
    // sums in patch order, so the list is repeatable.
    std::stable_sort(order.begin(), order.end(), [](const PatchResult *a, const PatchResult *b) {
        return a->error8 + a->error16 > b->error8 + b->error16;
    });
    // Only ever shortens: resizing to a larger worst would append null pointers, which the callers
    // dereference.
    if (order.size() > worst)
        order.resize(worst);
    return order;
}

} // namespace

std::string VerificationJson(const std::string &profilePath, const std::vector<std::string> &measurements,
                             colour::Space space, const Verification &verification, std::size_t worst,
                             const std::string &scanWarning) {
    std::string j = "{\n  \"profile\": " + base::JsonString(profilePath) + ",\n  \"measurements\": [";
    for (std::size_t i = 0; i < measurements.size(); ++i)
        j += (i ? ", " : "") + base::JsonString(measurements[i]);
    j += "],\n  \"space\": " + base::JsonString(colour::SpaceName(space)) + ",\n";
    j += "  \"patches\": " + std::to_string(verification.patches.size()) + ",\n";
    j += "  \"dE00\": " + PassStatsJson(verification.stats) + ",\n  \"worst\": [";
    const std::vector<const PatchResult *> order = WorstPatches(verification, worst);
    // The separator is made a std::string because two string literals cannot be joined with +.
    for (std::size_t i = 0; i < order.size(); ++i)
        j += std::string(i ? ", " : "") + "{\"name\": " + base::JsonString(order[i]->name) +
             ", \"8bit\": " + base::FormatNumber(order[i]->error8, 6) +
             ", \"16bit\": " + base::FormatNumber(order[i]->error16, 6) + "}";
    j += "],\n";
    if (!scanWarning.empty())
        j += "  \"scan_warning\": " + base::JsonString(scanWarning) + ",\n";
    // PatchResultsJson ends its array with a newline, so the closing brace lands on its own line.
    return j + "  \"patch_results\": " + PatchResultsJson(verification.patches) + "}\n";
}

std::string VerificationText(const std::string &profilePath, const std::vector<std::string> &measurements,
                             colour::Space space, const Verification &verification, std::size_t worst) {
    std::string sources;
    for (const std::string &m : measurements)
        sources += (sources.empty() ? "" : ", ") + m;
    std::string text = "tintara verify: " + profilePath + " on " + std::to_string(verification.patches.size()) +
                       " patches of " + sources + ", space " + colour::SpaceName(space) + "\n";
    text += "dE00          mean  median  p95    max\n";
    text += "8-bit pass    " + StatsText(verification.stats.eight) + "\n";
    text += "16-bit pass   " + StatsText(verification.stats.sixteen) + "\n";
    const std::vector<const PatchResult *> order = WorstPatches(verification, worst);
    // With worst at 0 or no patches the whole line is dropped, heading included.
    if (!order.empty()) {
        text += "worst patches (dE00 8-bit, 16-bit):";
        for (const PatchResult *r : order)
            text += " " + r->name + " " + base::FormatFixed(r->error8, 2) + "/" + base::FormatFixed(r->error16, 2);
        text += "\n";
    }
    return text;
}

} // namespace tintara::fit
