/*
 * Finds the chart layouts that a set of reference patches can belong to. ChooseChartLayouts
 * gathers the built-in layouts and the readable installed files, keeps those whose named boxes are
 * all matched by references, and returns the ones leaving the fewest references unused, without
 * repeats. References that are all numbers are matched by count instead of by name.
 */
#include "measure/ChartChoice.h"

#include "measure/ChartFile.h"
#include "measure/PatchNames.h"

#include <cmath>
#include <set>

namespace tintara::measure {

namespace {

// The same chart: the same names in the same boxes, to a thousandth of the
// field.
bool SameLayout(const std::vector<ChartBox> &a, const std::vector<ChartBox> &b) {
    // Boxes are compared index by index, so the same boxes listed in another order count as a
    // different layout.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (NormalisePatchName(a[i].name) != NormalisePatchName(b[i].name) || std::fabs(a[i].u0 - b[i].u0) > 1e-3 ||
            std::fabs(a[i].u1 - b[i].u1) > 1e-3 || std::fabs(a[i].v0 - b[i].v0) > 1e-3 ||
            std::fabs(a[i].v1 - b[i].v1) > 1e-3)
            return false;
    return true;
}

} // namespace

bool ChooseChartLayouts(const std::vector<Patch> &references, const std::vector<std::string> &installedFiles,
                        std::vector<LayoutChoice> &choices, std::string &error) {
    choices.clear();
    // An empty reference list is not numbered, and a single name that is no number turns this off
    // for the whole set.
    bool numbered = !references.empty();
    std::set<std::string> names;
    for (const Patch &p : references) {
        numbered = numbered && IsPatchNumber(p.name);
        names.insert(NormalisePatchName(p.name));
    }
    std::vector<LayoutChoice> all;
    for (const char *builtIn : {"colorchecker24", "it8"}) {
        LayoutChoice c;
        c.name = builtIn;
        std::string ignored;
        if (ParseChartLayout(builtIn, c.layout, ignored))
            all.push_back(c);
    }
    for (const std::string &path : installedFiles) {
        LayoutChoice c;
        c.name = path;
        std::string ignored;
        if (ReadChartFile(path, c.layout, ignored))
            all.push_back(c);
    }
    // One more than any possible remainder, so the first fitting layout always replaces it.
    std::size_t best = references.size() + 1;
    std::vector<LayoutChoice> fitting;
    for (LayoutChoice &c : all) {
        const std::vector<ChartBox> boxes = LayoutBoxes(c.layout);
        std::size_t named = 0, matched = 0;
        std::set<std::string> used;
        for (const ChartBox &b : boxes) {
            if (b.name.empty())
                continue;
            ++named;
            // For numbered references the third named box looks for "3", whatever its own name is.
            const std::string key = numbered ? std::to_string(named) : NormalisePatchName(b.name);
            // A key counts once, so a layout with two boxes of the same name falls short of named
            // and is dropped.
            if (names.count(key) && used.insert(key).second)
                ++matched;
        }
        if (named == 0 || matched != named || (numbered && named != references.size()))
            continue;
        // Matched keys are distinct reference names, so this cannot go below zero: 30 references
        // and 24 matched boxes leave 6.
        c.unused = references.size() - matched;
        if (c.unused < best)
            best = c.unused;
        fitting.push_back(c);
    }
    for (const LayoutChoice &c : fitting) {
        if (c.unused != best)
            continue;
        bool repeated = false;
        // The first of several equal layouts stays, which gives built-in ones precedence over
        // files.
        for (const LayoutChoice &kept : choices)
            repeated = repeated || SameLayout(LayoutBoxes(kept.layout), LayoutBoxes(c.layout));
        if (!repeated)
            choices.push_back(c);
    }
    if (choices.empty()) {
        error = "no chart layout known here has patches named as the reference's (" +
                std::to_string(references.size()) + " patches" +
                (references.empty() ? std::string() : ", such as " + references.front().name) +
                "); the layouts tried are colorchecker24, it8" +
                (installedFiles.empty() ? std::string() : " and the chart files in " + std::string(InstalledChartFolder()));
        return false;
    }
    return true;
}

bool ChooseChartLayouts(const std::vector<Patch> &references, std::vector<LayoutChoice> &choices, std::string &error) {
    return ChooseChartLayouts(references, InstalledChartFiles(), choices, error);
}

} // namespace tintara::measure
