/*
 * Collects the best throughput of each benchmark while the runs are reported, then prints a
 * closing table of ratios from what was collected. The name builders are the link between the two
 * halves: a benchmark registered under one of these names is found again by building the same
 * name. ReportRuns must therefore have seen the runs before PrintTable is called. A rate that was
 * not recorded reads as zero throughout, and the table is built around that.
 */
#include "RatioReport.h"

#include <algorithm>
#include <cstdio>

namespace tintara::bench {

namespace {

// The floors the fast pass must reach: against Little CMS of the same depth
// and against the reference, for single-thread runs.
struct Goal {
    int depth;
    int t;
    double overLittleCms;
    double overReference;
};
constexpr Goal kGoals[] = {
    {8, 4, 3.0, 4.0},
    {8, 35, 0.7, 3.0},
    {16, 4, 5.0, 4.0},
    {16, 35, 1.5, 3.0},
};

const Goal *GoalFor(int depth, int t) {
    // Only the lowest and highest of the registered term counts have goals; for T = 10 or 20 this
    // yields null and the table's last column stays blank.
    for (const Goal &goal : kGoals)
        if (goal.depth == depth && goal.t == t)
            return &goal;
    return nullptr;
}

} // namespace

// PassName(8, "fast", 4) gives "Pass8/fast/T:4". Changing the format is harmless only while
// registration and table both go through here.
std::string PassName(int depth, const std::string &kind, int t) {
    return "Pass" + std::to_string(depth) + "/" + kind + "/T:" + std::to_string(t);
}

// Named for the path Little CMS takes: its matrix-shaper code for 8-bit RGB,
// the table its optimiser precalculates for 16-bit.
std::string LittleCmsName(int depth) {
    return std::string(depth == 8 ? "LittleCMS/matrix-shaper/" : "LittleCMS/precalculated-table/") +
           std::to_string(depth);
}

std::string FloorName(const std::string &floor, int depth) {
    return "Floor/" + floor + "/" + std::to_string(depth);
}

void RatioReporter::ReportRuns(const std::vector<Run> &runs) {
    for (const Run &run : runs) {
        // Single repetitions and the "max" aggregate both count, so mean, median and the like
        // cannot enter the table.
        const bool best = run.run_type == Run::RT_Iteration ||
                          (run.run_type == Run::RT_Aggregate && run.aggregate_name == kBestStatistic);
        if (!best || run.error_occurred)
            continue;
        const auto counter = run.counters.find(kRateCounter);
        if (counter == run.counters.end())
            continue;
        const std::string name = run.run_name.function_name;
        double &rate = best_[name];
        // Stored in millions: 12,000,000 pixels in 10 ms is 1.2e9 a second, kept as 1200. The
        // entry starts at zero, so the first rate always replaces it.
        rate = std::max(rate, counter->second.value / 1e6);
    }
    ConsoleReporter::ReportRuns(runs);
}

double RatioReporter::Best(const std::string &name) const {
    const auto found = best_.find(name);
    return found == best_.end() ? 0.0 : found->second;
}

void RatioReporter::PrintTable(const std::vector<int> &termCounts, const std::string &fastTarget) const {
    if (best_.empty())
        return; // nothing ran (a listing, or a filter that matched nothing)
    std::printf("\nThroughput in MPix/s, best of the repetitions; fast pass on %s, single thread.\n",
                fastTarget.c_str());
    std::printf("%-12s %9s %9s %9s %9s %9s %10s %10s  %s\n", "case", "fast", "reference", "LittleCMS",
                "fast/ref", "fast/lcms", "fast/memcpy", "fast/lookup", "targets (fast/lcms, fast/ref)");
    for (int depth : {8, 16}) {
        const double lcms = Best(LittleCmsName(depth));
        const double memcpyRate = Best(FloorName("memcpy", depth));
        const double lookup = Best(FloorName("lookup", depth));
        for (int t : termCounts) {
            const double fast = Best(PassName(depth, "fast", t));
            const double reference = Best(PassName(depth, "reference", t));
            // Without a fast rate there is nothing to compare, so a filtered-out case gets no row.
            if (fast <= 0.0)
                continue;
            // A missing denominator gives 0 rather than a division by zero, so a goal whose
            // reference or Little CMS run was filtered out prints NOT MET.
            auto ratio = [fast](double other) { return other > 0.0 ? fast / other : 0.0; };
            char label[32];
            std::snprintf(label, sizeof label, "%d-bit T=%d", depth, t);
            std::string verdict;
            if (const Goal *goal = GoalFor(depth, t)) {
                // Both floors must hold. At 8 bits and T = 4, fast 1200 against Little CMS 300 and
                // reference 240 gives 4.0 and 5.0, which meets 3.0 and 4.0.
                const bool met =
                    ratio(lcms) >= goal->overLittleCms && ratio(reference) >= goal->overReference;
                char text[64];
                std::snprintf(text, sizeof text, ">= %.1f, >= %.1f: %s", goal->overLittleCms,
                              goal->overReference, met ? "met" : "NOT MET");
                verdict = text;
            }
            std::printf("%-12s %9.1f %9.1f %9.1f %9.2f %9.2f %10.3f %10.3f  %s\n", label, fast, reference,
                        lcms, ratio(reference), ratio(lcms), ratio(memcpyRate), ratio(lookup),
                        verdict.c_str());
        }
        std::printf("%-12s %9s floors: memcpy %.1f, one lookup a sample %.1f; Little CMS %.1f (%s)\n", "", "",
                    memcpyRate, lookup, lcms,
                    depth == 8 ? "its matrix-shaper path" : "a precalculated table, not its matrix-shaper path");
    }
}

} // namespace tintara::bench
