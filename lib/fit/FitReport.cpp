/*
 * Turns a finished FitReport into the texts a fit gives out: comment lines for the profile, a
 * one-line verdict, the terminal report and its JSON form. These functions only read the report,
 * so what matters is that its fields are filled first. RunFitWorkflow sets the trials, problems,
 * warnings and written figures before ProfileComments, then worst (from WorstPatches) and seconds
 * before ReportText and ReportJson. The comments, the verdict and the JSON index trials by chosen
 * unchecked, so a report of a failed fit must not be passed to them.
 */
#include "fit/FitReport.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "filecorrect/CorrectorFactory.h"
#include "fit/FitGate.h"
#include "EngineFace.h"
#include "base/JsonText.h"
#include "base/NumberText.h"

namespace tintara::fit {

namespace {


// "2027-01-03": the day, in UTC, so that it is the same wherever it is read.
std::string TodayUtc() {
    const std::time_t now = std::time(nullptr);
    std::tm day{};
#if defined(_WIN32)
    // The two platforms take these arguments in opposite order, and both fill the caller's own
    // struct rather than a shared static one as gmtime does.
    gmtime_s(&day, &now);
#else
    gmtime_r(&now, &day);
#endif
    // The date takes 10 characters and a terminating zero, so 16 leaves room to spare.
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &day);
    return text;
}

// The order mean, median, p95, max must stay that of the heading in ReportText, which is the only
// label these columns have.
std::string StatsText(const base::ErrorStats &s) {
    return base::FormatFixed(s.mean, 3) + " " + base::FormatFixed(s.median, 3) + " " + base::FormatFixed(s.p95, 3) + " " + base::FormatFixed(s.max, 2);
}


// Shared by the statistics, seconds, tilt and worst patches, so that one precision holds for the
// numbers with fractions in the JSON written here.
std::string JsonNumber(double value) { return base::FormatNumber(value, 6); }

std::string JsonStats(const base::ErrorStats &s) {
    return "{\"mean\": " + JsonNumber(s.mean) + ", \"median\": " + JsonNumber(s.median) +
           ", \"p95\": " + JsonNumber(s.p95) + ", \"max\": " + JsonNumber(s.max) + "}";
}

// Passes on to the public function at the end, so the report and other callers of PassStatsJson
// get the same object.
std::string JsonPass(const PassStats &s) { return PassStatsJson(s); }

// A null or empty model name leaves just the count, "T = 10", with no empty brackets after it.
std::string ModelText(std::int32_t terms) {
    const char *name = ModelName(terms);
    return "T = " + std::to_string(terms) + (name && *name ? std::string(" (") + name + ")" : std::string());
}

} // namespace

// The switch has no default, which lets a compiler warn when a Depth is added and not handled;
// Both leaves by break to the final return. The strings are literals, so callers need not free or
// copy them.
const char *DepthName(Depth depth) {
    switch (depth) {
    case Depth::Eight:
        return "8";
    case Depth::Sixteen:
        return "16";
    case Depth::Both:
        break;
    }
    return "both";
}

// Both error lists must be in the order of patches and at least as long, as they are indexed by
// the patch's position without a check.
std::vector<WorstPatch> WorstPatches(const std::vector<measure::Patch> &patches, const PassErrors &errors,
                                     std::size_t count) {
    std::vector<WorstPatch> all;
    for (std::size_t i = 0; i < patches.size(); ++i)
        all.push_back({patches[i].name, errors.eight[i], errors.sixteen[i]});
    // Sorting by the sum ranks as the mean of the two passes would: 4 and 2 come before 3 and 2.5.
    // Being stable, it leaves equal patches in their measured order, so the list repeats from run
    // to run.
    std::stable_sort(all.begin(), all.end(), [](const WorstPatch &a, const WorstPatch &b) {
        return a.eight + a.sixteen > b.eight + b.sixteen;
    });
    // With fewer patches than count the list is simply shorter, never padded.
    if (all.size() > count)
        all.resize(count);
    return all;
}

// Called before the profile exists as a file, since its lines become part of that file. The
// figures therefore come from the engine in memory, and the workflow then fails if the written
// file gives other errors.
std::vector<std::string> ProfileComments(const FitReport &report) {
    std::vector<std::string> lines;
    std::string sources;
    for (const std::string &m : report.measurements)
        sources += (sources.empty() ? "" : ", ") + m;
    // The day is part of the text, so the same fit made on another day gives a different profile
    // file.
    lines.push_back("Fitted by " + filecorrect::SoftwareText() + " (tintara fit) on " + TodayUtc() + " to " +
                    std::to_string(report.patches) + " patches of " + sources);
    const FittedProfile &profile = report.result.profile;
    const TermsTrial &chosen = report.result.trials[report.result.chosen];
    // Describes the chosen trial. Both needs wording of its own, as DepthName would give "both-bit
    // pass".
    lines.push_back(std::string("Model: ") + ModelText(profile.terms) + ", " +
                    (chosen.refinementKept ? "refined to CIEDE2000" : "plain least squares") + ", for the " +
                    (report.depth == Depth::Both ? std::string("8-bit and 16-bit passes")
                                                 : std::string(DepthName(report.depth)) + "-bit pass") +
                    (report.positive ? ", positive engine" : "") + ", colour space " +
                    colour::SpaceName(report.space));
    // The first cross-validated pair belongs to the refined fit even when the plain one was kept;
    // the figures in brackets are the plain fit's, so both can be compared whichever was written.
    lines.push_back("Mean dE00 on the training patches: 8-bit " + base::FormatFixed(report.written.eight.mean, 3) +
                    ", 16-bit " + base::FormatFixed(report.written.sixteen.mean, 3) + "; cross-validated: 8-bit " +
                    base::FormatFixed(chosen.crossValidated.eight.mean, 3) + ", 16-bit " +
                    base::FormatFixed(chosen.crossValidated.sixteen.mean, 3) + " (plain least squares: 8-bit " +
                    base::FormatFixed(chosen.baselineCrossValidated.eight.mean, 3) + ", 16-bit " +
                    base::FormatFixed(chosen.baselineCrossValidated.sixteen.mean, 3) + ")");
    if (report.target.fromIcc)
        for (const std::string &line : IccComments(report.target.icc, report.iccFollow))
            lines.push_back(line);
    for (const std::string &problem : report.problems)
        lines.push_back("WARNING: written with --force, though it is no profile of this target: " + problem);
    if (!report.spaceWarning.empty())
        lines.push_back("WARNING: " + report.spaceWarning);
    if (!report.scanWarning.empty())
        lines.push_back("WARNING: " + report.scanWarning);
    return lines;
}

std::string VerdictLine(const FitReport &report) {
    // The label and the figure both go through JudgedPass, so a fit for both depths shows the
    // 16-bit mean, the same number JudgeFit held against its limit.
    const Depth pass = JudgedPass(report.depth);
    const std::string figures = std::to_string(report.result.profile.terms) + " terms, cross-validated mean dE00 " +
                                base::FormatFixed(JudgedCrossValidatedMean(report.result, report.depth), 2) + " (" +
                                (pass == Depth::Eight ? "8" : "16") + "-bit pass)";
    // Tested first, so a refused fit never names a profile path. Past this point, problems that
    // remain were overridden by force.
    if (report.refused)
        return "tintara fit: no profile written (" + figures + "): it fails the checks";
    return "tintara fit: wrote " + report.profilePath + ": " + figures +
           (report.problems.empty() ? "" : ", though it fails the checks (--force)");
}

std::string ReportText(const FitReport &report) {
    std::string text;
    text += "tintara fit: " + std::to_string(report.patches) + " patches, space " +
            colour::SpaceName(report.space) + ", fitted for depth " + DepthName(report.depth) + "\n";
    text += "dE00 (mean median p95 max)  8-bit pass                16-bit pass\n";
    // Each trial takes five lines: its term count, then the refined and the plain fit, each on the
    // training patches and cross-validated.
    for (std::size_t i = 0; i < report.result.trials.size(); ++i) {
        const TermsTrial &t = report.result.trials[i];
        // The bracket opened by "(chosen" is closed by exactly one of the next two pieces: "T = 10
        // (chosen)" when refinement was kept, "T = 10 (chosen, plain fit kept)" when not, and a
        // bare "T = 10" for the other trials.
        text += "T = " + std::to_string(t.terms) + (i == report.result.chosen ? " (chosen" : "") +
                (i == report.result.chosen && !t.refinementKept ? ", plain fit kept)" : "") +
                (i == report.result.chosen && t.refinementKept ? ")" : "") + "\n";
        // The padding after each label lines the numbers up across these four rows; a longer label
        // means widening all of them.
        text += "  refined, training         " + StatsText(t.training.eight) + "   " +
                StatsText(t.training.sixteen) + "\n";
        text += "  refined, cross-validated  " + StatsText(t.crossValidated.eight) + "   " +
                StatsText(t.crossValidated.sixteen) + "\n";
        text += "  baseline, training        " + StatsText(t.baselineTraining.eight) + "   " +
                StatsText(t.baselineTraining.sixteen) + "\n";
        text += "  baseline, cross-validated " + StatsText(t.baselineCrossValidated.eight) + "   " +
                StatsText(t.baselineCrossValidated.sixteen) + "\n";
    }
    // These are the final profile's own training figures, given for a refused fit too, with its
    // path left out.
    text += (report.refused ? "profile not written, " : "written profile " + report.profilePath + ", ") +
            ModelText(report.result.profile.terms) + ", training  " + StatsText(report.written.eight) + "   " +
            StatsText(report.written.sixteen) + "\n";
    text += "worst patches (dE00 8-bit, 16-bit):";
    for (const WorstPatch &w : report.worst)
        text += " " + w.name + " " + base::FormatFixed(w.eight, 2) + "/" + base::FormatFixed(w.sixteen, 2);
    text += "\n";
    const TargetScan &target = report.target;
    const measure::ChartResult &chart = target.chart;
    // Names and reasons are parallel lists; a name beyond the end of the reasons is printed alone.
    if (!chart.flagged.empty()) {
        text += "patches with a high spread in the scan:\n";
        for (std::size_t i = 0; i < chart.flagged.size(); ++i)
            text += "  " + chart.flagged[i] +
                    (i < chart.flagReasons.size() ? ": " + chart.flagReasons[i] : std::string()) + "\n";
    }
    if (!target.layoutChoice.empty())
        text += target.layoutChoice + "\n";
    // Prints the corners as an argument, so that a later run can be given the same placement
    // instead of searching for it.
    if (target.found)
        text += "chart found " + target.placement + ", tilted " + base::FormatFixed(target.tilt, 2) +
                "\u00b0: --corners " + CornersArgument(target.corners) + "\n";
    // Without references there is no match to describe. The number measured is a difference of
    // unsigned counts, so cells without a reference must be among cellCount: 288 cells with 10
    // unmatched give 278.
    if (chart.referenceCount > 0)
        text += "chart: " + std::to_string(chart.cellCount - chart.cellsWithoutReference) + " of " +
                std::to_string(chart.cellCount) + " cells measured against the reference; " +
                std::to_string(chart.referencesUnused) + " of its " + std::to_string(chart.referenceCount) +
                " patches unused\n";
    if (target.fromIcc)
        text += IccReportText(target.icc, report.iccFollow);
    // The same sentences serve both cases; the prefix tells whether they stopped the profile or
    // were overridden.
    for (const std::string &problem : report.problems)
        text += (report.refused ? "refused: " : "warning: ") + problem + "\n";
    if (!report.spaceWarning.empty())
        text += "warning: " + report.spaceWarning + "\n";
    if (!report.scanWarning.empty())
        text += "warning: " + report.scanWarning + "\n";
    return text;
}

// Builds the object by hand, in a fixed key order. Text values go through base::JsonString for
// quoting and escaping, so a new one must as well, and whoever adds a key has to mind the commas
// around the optional ones.
std::string ReportJson(const FitReport &report) {
    const FitResult &r = report.result;
    std::string j = "{\n";
    j += "  \"measurements\": [";
    for (std::size_t i = 0; i < report.measurements.size(); ++i)
        j += (i ? ", " : "") + base::JsonString(report.measurements[i]);
    j += "],\n";
    j += "  \"profile\": " + base::JsonString(report.profilePath) + ",\n";
    j += "  \"patches\": " + std::to_string(report.patches) + ",\n";
    j += "  \"space\": " + base::JsonString(colour::SpaceName(report.space)) + ",\n";
    j += "  \"depth\": " + base::JsonString(DepthName(report.depth)) + ",\n";
    // Starts from a std::string because two character pointers cannot be joined with +; the same
    // holds for the other places that wrap their first piece.
    j += std::string("  \"positive\": ") + (report.positive ? "true" : "false") + ",\n";
    j += "  \"terms\": " + std::to_string(r.profile.terms) + ",\n";
    j += std::string("  \"refined\": ") + (r.trials[r.chosen].refinementKept ? "true" : "false") + ",\n";
    j += "  \"seconds\": " + JsonNumber(report.seconds) + ",\n";
    j += "  \"trials\": [\n";
    for (std::size_t i = 0; i < r.trials.size(); ++i) {
        const TermsTrial &t = r.trials[i];
        j += "    {\"terms\": " + std::to_string(t.terms) +
             ", \"model\": " + base::JsonString(ModelName(t.terms)) +
             ", \"refinement_kept\": " + (t.refinementKept ? "true" : "false") + ",\n";
        j += "     \"training\": " + JsonPass(t.training) + ",\n";
        j += "     \"cross_validated\": " + JsonPass(t.crossValidated) + ",\n";
        j += "     \"baseline_training\": " + JsonPass(t.baselineTraining) + ",\n";
        j += "     \"baseline_cross_validated\": " + JsonPass(t.baselineCrossValidated) + "}";
        // The comma goes between trials and not after the last, as JSON allows no trailing one.
        j += i + 1 < r.trials.size() ? ",\n" : "\n";
    }
    j += "  ],\n";
    j += "  \"written\": " + JsonPass(report.written) + ",\n";
    j += "  \"worst_patches\": [";
    for (std::size_t i = 0; i < report.worst.size(); ++i)
        j += std::string(i ? ", " : "") + "{\"name\": " + base::JsonString(report.worst[i].name) +
             ", \"8bit\": " + JsonNumber(report.worst[i].eight) +
             ", \"16bit\": " + JsonNumber(report.worst[i].sixteen) + "}";
    j += "],\n";
    const TargetScan &target = report.target;
    const measure::ChartResult &chart = target.chart;
    // An empty list is still written, so readers find the key for measurement files as well. A
    // flag without a reason gets an empty string.
    j += "  \"flagged_patches\": [";
    for (std::size_t i = 0; i < chart.flagged.size(); ++i)
        j += std::string(i ? ", " : "") + "{\"name\": " + base::JsonString(chart.flagged[i]) +
             ", \"reason\": " + base::JsonString(i < chart.flagReasons.size() ? chart.flagReasons[i] : "") + "}";
    // No comma yet: chart_found, when present, brings its own in front, and the one added after it
    // serves both cases.
    j += "]";
    if (target.found)
        j += ",\n  \"chart_found\": {\"placement\": " + base::JsonString(target.placement) +
             ", \"tilt\": " + JsonNumber(target.tilt) + ", \"corners\": " + base::JsonString(CornersArgument(target.corners)) + "}";
    j += ",\n";
    // Written even when no chart was read, unlike the chart line in ReportText.
    j += "  \"references\": " + std::to_string(chart.referenceCount) +
         ", \"references_unused\": " + std::to_string(chart.referencesUnused) +
         ", \"cells\": " + std::to_string(chart.cellCount) +
         ", \"cells_without_reference\": " + std::to_string(chart.cellsWithoutReference) + ",\n";
    // The key is left out altogether for fits to measurements.
    if (target.fromIcc)
        j += "  \"icc\": " + IccJson(target.icc, report.iccFollow) + ",\n";
    j += std::string("  \"written_to_file\": ") + (report.refused ? "false" : "true") + ",\n";
    j += "  \"problems\": [";
    for (std::size_t i = 0; i < report.problems.size(); ++i)
        j += std::string(i ? ", " : "") + base::JsonString(report.problems[i]);
    j += "],\n";
    // Two ways of saying nothing: space_warning is always there and null when empty, while
    // scan_warning is absent. As the last key, scan_warning carries its comma in front, so the
    // object ends properly either way.
    j += "  \"space_warning\": " + (report.spaceWarning.empty() ? std::string("null") : base::JsonString(report.spaceWarning));
    if (!report.scanWarning.empty())
        j += ",\n  \"scan_warning\": " + base::JsonString(report.scanWarning);
    j += "\n}\n";
    return j;
}

// Stands outside the unnamed namespace because the header offers it to other callers; changing a
// key here changes their JSON together with the report's.
std::string PassStatsJson(const PassStats &s) {
    return "{\"8bit\": " + JsonStats(s.eight) + ", \"16bit\": " + JsonStats(s.sixteen) + "}";
}

} // namespace tintara::fit
