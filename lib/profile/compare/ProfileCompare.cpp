/*
 * Corrects one set of scanner colours with two profiles and measures how far apart the results
 * are. CompareProfiles resolves a space and loads an engine for each profile, runs copies of the
 * same input through both 16-bit passes, and takes the differences in CIELAB, where results from
 * different RGB spaces can be compared. The input, both outputs, both Lab lists and the deltas
 * keep one colour order, which lets an index from the summary find everything about a colour.
 * PrintComparison and ComparisonJson present the filled Comparison.
 */
#include "profile/compare/ProfileCompare.h"

#include <cstdio>

#include "base/JsonText.h"
#include "base/NumberText.h"
#include "profile/compare/EngineColours.h"

namespace tintara::compare {

namespace {
// Fixed, so that two runs with the same settings compare the same colours.
constexpr std::uint32_t kColourSeed = 20240613;
}

bool CompareProfiles(const std::string &pathA, const std::string &pathB, const CompareSettings &settings,
                     Comparison &result, std::string &error) {
    ProfileEngine engineA, engineB;
    // The same settings.space goes to both calls: a given name applies to A and B alike, while an
    // empty one lets each profile resolve to its own space.
    if (!ResolveSpace(settings.space, pathA, result.spaceA, error) ||
        !ResolveSpace(settings.space, pathB, result.spaceB, error) || !engineA.Load(pathA, error) ||
        !engineB.Load(pathB, error))
        return false;

    std::vector<std::uint16_t> input = RandomColours16(settings.randomColours, kColourSeed);
    // The grid follows the random colours, widened so that 255 becomes 65535. With the default
    // settings the indices 0 to 99999 are random, 100000 is the grid's black, and 100000 + 5832
    // colours are compared in all.
    for (std::uint8_t sample : GridColours8(settings.gridStep))
        input.push_back(static_cast<std::uint16_t>(sample * 257));
    // Each engine corrects its own copy in place, leaving input intact for the report.
    std::vector<std::uint16_t> outA = input, outB = input;
    engineA.Pass16(outA);
    engineB.Pass16(outB);
    colour::SpaceConverter converterA(result.spaceA), converterB(result.spaceB);
    std::vector<double> labA = LabOf16(converterA, outA), labB = LabOf16(converterB, outB);
    std::vector<double> deltas = DeltaE00s(labA, labB);
    result.stats = Summarise(deltas, settings.worst);
    // Index i counts colours, so sample c of a colour is at 3 * i + c in each packed list, while
    // deltas has one entry per colour.
    for (std::size_t i : result.stats.worst) {
        ColourPair pair;
        for (int c = 0; c < 3; ++c) {
            pair.input[c] = input[3 * i + c];
            pair.outputA[c] = outA[3 * i + c];
            pair.outputB[c] = outB[3 * i + c];
            pair.labA[c] = labA[3 * i + c];
            pair.labB[c] = labB[3 * i + c];
        }
        pair.delta = deltas[i];
        result.worst.push_back(pair);
    }
    return true;
}

void PrintComparison(std::FILE *out, const std::string &pathA, const std::string &pathB, const Comparison &result) {
    std::fprintf(out, "A        %s (%s)\n", pathA.c_str(), colour::SpaceName(result.spaceA));
    std::fprintf(out, "B        %s (%s)\n", pathB.c_str(), colour::SpaceName(result.spaceB));
    std::fprintf(out, "colours  %zu, through each engine's 16-bit pass\n", result.stats.count);
    std::fprintf(out, "dE00     mean %.4f  p95 %.4f  max %.4f\n", result.stats.mean, result.stats.p95,
                 result.stats.max);
    if (result.worst.empty())
        return;
    std::fprintf(out, "\nmost different (scanner RGB 0..65535 -> A, B; CIELAB D50 of A and B)\n");
    for (const ColourPair &p : result.worst)
        std::fprintf(out,
                     "  %5u %5u %5u -> %5u %5u %5u | %5u %5u %5u   Lab %6.2f %7.2f %7.2f | %6.2f %7.2f %7.2f   "
                     "dE00 %.4f\n",
                     p.input[0], p.input[1], p.input[2], p.outputA[0], p.outputA[1], p.outputA[2], p.outputB[0],
                     p.outputB[1], p.outputB[2], p.labA[0], p.labA[1], p.labA[2], p.labB[0], p.labB[1], p.labB[2],
                     p.delta);
}

namespace {

std::string Triple(const std::uint16_t *values) {
    return "[" + std::to_string(values[0]) + ", " + std::to_string(values[1]) + ", " + std::to_string(values[2]) + "]";
}

// The overload is picked by element type: double triples are Lab values written through
// FormatNumber, while the 16-bit samples above are printed as whole numbers.
std::string Triple(const double *values) {
    return "[" + base::FormatNumber(values[0], 6) + ", " + base::FormatNumber(values[1], 6) + ", " +
           base::FormatNumber(values[2], 6) + "]";
}

} // namespace

std::string ComparisonJson(const std::string &pathA, const std::string &pathB, const Comparison &result) {
    std::string j = "{\"a\": {\"profile\": " + base::JsonString(pathA) +
                    ", \"space\": " + base::JsonString(colour::SpaceName(result.spaceA)) + "},\n";
    j += " \"b\": {\"profile\": " + base::JsonString(pathB) +
         ", \"space\": " + base::JsonString(colour::SpaceName(result.spaceB)) + "},\n";
    j += " \"dE00\": " + DeltaStatsJson(result.stats) + ",\n \"most_different\": [";
    for (std::size_t i = 0; i < result.worst.size(); ++i) {
        const ColourPair &p = result.worst[i];
        // The separator comes before each entry and drops its comma for the first, so the array
        // never ends in a trailing comma.
        j += std::string(i ? ",\n  " : "\n  ") + "{\"input\": " + Triple(p.input) + ", \"a\": " + Triple(p.outputA) +
             ", \"b\": " + Triple(p.outputB) + ", \"lab_a\": " + Triple(p.labA) + ", \"lab_b\": " + Triple(p.labB) +
             ", \"dE00\": " + base::FormatNumber(p.delta, 6) + "}";
    }
    return j + "]}\n";
}

} // namespace tintara::compare
