#include "profile/icc/ExportFidelity.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "EngineFace.h"
#include "base/NumberText.h"
#include "profile/compare/EngineColours.h"
#include "profile/compare/IccCheck.h"

namespace tintara::icc {

namespace {

// A twentieth of what `icc --check` takes by default and a coarse grid:
// a few hundredths of a second, and enough to see the steps.
constexpr std::size_t kSampleColours = 50000;
constexpr unsigned kSampleGridStep = 15;
// A step of the 16-bit stages, in codes, that is worth naming: larger than
// the 257 codes an entry rising by 2 makes, which the bundled profiles have
// and the ICC follows closely.
constexpr int kNotableStep = 384;
constexpr std::size_t kCausesNamed = 2;

const char *const kChannels[3] = {"red", "green", "blue"};

struct Cause {
    int step; // codes
    std::string text;
};

// The step of the engine's 16-bit stage between table entries h and h + 1:
// the input stage where the high byte moves on (the low byte going from
// 255 to 0), the output stage where the sum crosses a multiple of 256.
int InputStep(const std::uint8_t *table, int h) {
    return InputValue16(static_cast<std::uint16_t>((h + 1) << 8), table) -
           InputValue16(static_cast<std::uint16_t>((h << 8) | 0xFF), table);
}

int ToneStep(const std::uint8_t *table, int h) {
    // Half a code inside each side, so that no rounding of the sum crosses
    // the boundary.
    return OutputSample16(((h + 1) * 256 + 0.5) / 65535.0, table) -
           OutputSample16((h * 256 + 255 + 0.5) / 65535.0, table);
}

// The fall around entries at, at + 1: from where it starts falling to
// where it stops (level stretches inside it included, at its ends not).
void FallingRun(const std::uint8_t *table, int at, int &from, int &to) {
    from = at;
    while (from > 0 && table[from - 1] > table[from])
        --from;
    to = at + 1;
    while (to < 255 && table[to + 1] <= table[to])
        ++to;
    while (to > at + 1 && table[to] == table[to - 1])
        --to;
}

std::string Clamps(const std::uint8_t *table) {
    std::string text;
    if (table[0] == 0 && table[1] == 0) {
        int last = 1;
        while (last < 255 && table[last + 1] == 0)
            ++last;
        text = "stays at 0 up to input " + std::to_string(last);
    }
    if (table[255] == 255 && table[254] == 255) {
        int first = 254;
        while (first > 0 && table[first - 1] == 255)
            --first;
        text += (text.empty() ? "" : " and ") + std::string("saturates at 255 from input ") + std::to_string(first);
    }
    return text;
}

void AddCause(const std::uint8_t *table, bool input, int channel, std::vector<Cause> &causes) {
    // A curve that swings both falls and rises steeply: both are named.
    // Where an input table clamps, the rest of it climbs steeply.
    int largest = 0, largestRise = 0, riseAt = 0, largestFall = 0, fallAt = 0;
    for (int h = 0; h < 255; ++h) {
        int step = std::abs(input ? InputStep(table, h) : ToneStep(table, h));
        largest = std::max(largest, step);
        int &record = table[h + 1] < table[h] ? largestFall : largestRise;
        if (step > record) {
            record = step;
            (table[h + 1] < table[h] ? fallAt : riseAt) = h;
        }
    }
    if (largest < kNotableStep)
        return;
    std::string text = std::string("the ") + kChannels[channel] + (input ? " input table " : " tone curve ");
    if (largestFall >= kNotableStep) {
        int from = 0, to = 0;
        FallingRun(table, fallAt, from, to);
        text += "falls between " + std::to_string(from) + " and " + std::to_string(to);
    }
    if (largestRise >= kNotableStep) {
        const std::string clamps = input ? Clamps(table) : "";
        text += largestFall >= kNotableStep ? " and " : "";
        text += !clamps.empty() ? clamps
                                : "rises " + std::to_string(table[riseAt + 1] - table[riseAt]) +
                                      " levels at once from " + std::to_string(riseAt) + " to " +
                                      std::to_string(riseAt + 1);
    }
    causes.push_back({largest, text});
}

std::string Number(double value) { return base::FormatNumber(value, 3); }

} // namespace

bool StepCauses(const std::string &profilePath, std::vector<std::string> &causes, std::string &error) {
    compare::ProfileEngine loaded;
    if (!loaded.Load(profilePath, error))
        return false;
    const Engine &engine = loaded.Engine();
    const std::uint8_t *linear[3] = {engine.InputTable(0), engine.InputTable(1), engine.InputTable(2)};
    const std::uint8_t *tone[3] = {engine.ToneTable(0), engine.ToneTable(1), engine.ToneTable(2)};
    std::vector<Cause> found;
    for (int c = 0; c < 3; ++c) {
        AddCause(tone[c], false, c, found);
        AddCause(linear[c], true, c, found);
    }
    std::stable_sort(found.begin(), found.end(), [](const Cause &a, const Cause &b) { return a.step > b.step; });
    causes.clear();
    for (std::size_t i = 0; i < found.size() && i < kCausesNamed; ++i)
        causes.push_back(found[i].text);
    return true;
}

bool MeasureExport(const std::vector<std::uint8_t> &iccBytes, const std::string &iccName,
                   const std::string &profilePath, colour::Space space, Fidelity &fidelity, std::string &error) {
    compare::IccCheckSettings settings;
    settings.space = colour::SpaceName(space);
    settings.randomColours = kSampleColours;
    settings.gridStep = kSampleGridStep;
    compare::IccCheckResult result;
    if (!compare::CheckIccBytes(iccBytes, iccName, profilePath, settings, result, error))
        return false;
    fidelity.mean = std::max(result.random16.mean, result.grid16.mean);
    fidelity.max = std::max(result.random16.max, result.grid16.max);
    fidelity.rough = fidelity.mean > kRoughMean || fidelity.max > kRoughMax;
    fidelity.causes.clear();
    return !fidelity.rough || StepCauses(profilePath, fidelity.causes, error);
}

std::string RoughMessage(const std::string &iccName, const std::string &profilePath, const Fidelity &fidelity) {
    std::string text = iccName + " follows " + profilePath + " only roughly: mean " + Number(fidelity.mean) +
                       ", max " + Number(fidelity.max) + " dE00 against the 16-bit pass";
    if (fidelity.causes.empty())
        return text + " (no table of the profile explains it)";
    text += " (";
    for (std::size_t i = 0; i < fidelity.causes.size(); ++i)
        text += (i ? "; " : "") + fidelity.causes[i];
    return text + (fidelity.causes.size() > 1 ? "; ICC curves smooth over the steps these make)"
                                              : "; ICC curves smooth over the steps this makes)");
}

} // namespace tintara::icc
