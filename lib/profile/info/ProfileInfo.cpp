/*
 * Examines a profile with the engine's own readers and prints the findings as text. The bytes go
 * through a throwaway engine first for the verdict, then the same bytes are read again for the
 * matrix, polynomials and curves, so a refused profile that opened is still described. Everything
 * lands in one plain ProfileInfo, which the printer reads without touching the profile again. A
 * non-empty reason on a profile that is not refused is a warning, and the status line depends on
 * that convention.
 */
#include "profile/info/ProfileInfo.h"

#include <cstdlib>
#include <cstring>

#include "EngineFace.h"
#include "base/NumberText.h"

namespace tintara::info {

namespace {

const char *const kChannelNames[3] = {"red", "green", "blue"};

// Rebuilds one channel's curve to learn whether its points are usable. With a count of 12 and a
// limit of 10, used is 10, 20 integers are read and 12 points result, the two fixed ends included.
// A count of zero or less leaves used at 0, no points at all and rebuilt false.
CurveInfo ReadCurve(const ProfileSource &source, std::int32_t channel, std::int32_t count) {
    CurveInfo curve;
    curve.count = count;
    if (count <= 0)
        return curve;
    curve.used = count > kMaxCurvePoints ? kMaxCurvePoints : count;
    std::int32_t values[2 * kMaxCurvePoints] = {};
    ReadIntList(kCurveSection, kCurveKeys[channel], values, 2 * curve.used, source);
    curve.points.push_back({0, 0});
    for (std::int32_t i = 0; i < curve.used; ++i)
        curve.points.push_back({values[2 * i], values[2 * i + 1]});
    curve.points.push_back({255, 255});
    // Scratch only: the table is dropped and just the success of building it is kept.
    std::uint8_t table[256];
    curve.rebuilt = ToneTableFromPoints(curve.points.data(), curve.points.size(), table);
    return curve;
}

// The shortest text that reads back as the same single-precision value.
std::string FloatText(float value) {
    // Tries six digits first and adds one until the text survives the round trip, compared after
    // narrowing to float because the parsed double carries more precision. A third stops at eight
    // digits, 0.33333334; nine are enough for any finite float.
    std::string text;
    for (int digits = 6; digits <= 9; ++digits) {
        text = base::FormatNumber(static_cast<double>(value), digits);
        double back = 0;
        if (base::ParseNumber(text, back) && static_cast<float>(back) == value)
            break;
    }
    return text;
}

} // namespace

ProfileInfo ExamineProfile(const std::string &path) { return ExamineProfile(ReadProfileBytes(path)); }

ProfileInfo ExamineProfile(const ProfileBytes &profile) {
    ProfileInfo info;
    info.opens = profile.opened;
    // The engine's own verdict is the one that counts, in its words.
    Engine engine;
    const Activation activation = engine.Activate(profile);
    if (!activation.Accepted()) {
        info.refused = true;
        info.reason = RefusalText(activation);
    }
    // Nothing can be read from a profile that did not open, so the remaining fields keep their
    // defaults.
    if (!info.opens)
        return info;
    const ProfileSource source = profile.Source();
    const std::int32_t count = CountMatrixEntries(source, kMatrixCountLimit);
    info.entries = count;
    info.entryLimitReached = count >= kMatrixCountLimit;
    // The division drops a remainder: N = 32 gives T = 10, yet all 32 entries are stored below.
    info.terms = count / 3;
    for (std::int32_t i = 0; i < count; ++i)
        info.matrix.push_back(static_cast<float>(ReadProfileNumber(kMatrixSection, kMatrixLetter, i, "1", source)));
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < kCoefCount; ++k)
            info.coef[c][k] = static_cast<float>(ReadProfileNumber(kCoefSections[c], kCoefLetters[c], k, "1", source));
    // One key holds the counts of all three curves, so it is read before any of them.
    std::int32_t counts[3] = {0, 0, 0};
    ReadIntList(kCurveSection, kCurveCountKey, counts, 3, source);
    for (int c = 0; c < 3; ++c)
        info.curves[c] = ReadCurve(source, c, counts[c]);
    info.space = RecordedSpaceText(source);
    if (!info.refused && count == 0)
        info.reason =
            "no [Matrix] entries (T0 missing or zero): every channel sum is 0 and every pixel comes out "
            "black";
    return info;
}

void PrintProfileInfo(std::FILE *out, const std::string &path, const ProfileInfo &info, const std::string &check) {
    std::fprintf(out, "profile  %s\n", path.c_str());
    if (info.refused || !info.reason.empty())
        std::fprintf(out, "status   %s\n", StatusText(info).c_str());
    else
        std::fprintf(out, "status   accepted%s\n", check.empty() ? "" : " by the engine alone");
    if (!info.refused && !check.empty())
        std::fprintf(out, "check    %s\n", check.c_str());
    if (!info.opens)
        return;

    if (!info.space.empty())
        std::fprintf(out, "space    %s\n", info.space.c_str());
    const std::int32_t n = info.entries;
    const std::int32_t t = info.terms;
    std::fprintf(out, "entries  N = %d%s\n", static_cast<int>(n), info.entryLimitReached ? " or more" : "");
    const char *model = ModelName(t);
    // An N of 0 takes the plain branch, since the status already warns of the empty matrix. An N
    // of 1 or 2 also gives T = 0 but does not take it on that account.
    if (*model || n == 0)
        std::fprintf(out, "terms    T = %d%s%s\n", static_cast<int>(t), *model ? ": " : "", model);
    else
        std::fprintf(out, "terms    T = %d, which no model has (T is one of %s)\n", static_cast<int>(t),
                     SupportedTermCountsText().c_str());
    if (t > 0 && n % 3 != 0)
        std::fprintf(out, "         %d entr%s after the first 3 x T never read\n", static_cast<int>(n % 3),
                     n % 3 == 1 ? "y" : "ies");

    std::vector<std::string> names = TermNames(t);
    if (!names.empty()) {
        std::fprintf(out, "\nmatrix (3 x %d): the weight of each term in the red, green and blue sums\n",
                     static_cast<int>(t));
        std::fprintf(out, "  %-8s %16s %16s %16s\n", "term", "red", "green", "blue");
        // The matrix is stored channel by channel, T weights each, so term k sits at k, T + k and
        // 2T + k. The highest index, 3T - 1, stays below N because T is N / 3 rounded down.
        for (std::int32_t k = 0; k < t; ++k)
            std::fprintf(out, "  %-8s %16s %16s %16s\n", names[k].c_str(), FloatText(info.matrix[k]).c_str(),
                         FloatText(info.matrix[t + k]).c_str(), FloatText(info.matrix[2 * t + k]).c_str());
    }

    std::fprintf(out, "\ninput polynomials: coefficients of x^0 to x^5\n");
    for (int c = 0; c < 3; ++c) {
        std::fprintf(out, "  %-6s", kChannelNames[c]);
        for (int k = 0; k < 6; ++k)
            std::fprintf(out, " %14s", FloatText(info.coef[c][k]).c_str());
        std::fprintf(out, "\n");
    }

    std::fprintf(out, "\ntone curves: control points (x, y), with the fixed (0, 0) and (255, 255)\n");
    for (int c = 0; c < 3; ++c) {
        const CurveInfo &curve = info.curves[c];
        std::fprintf(out, "  %-6s", kChannelNames[c]);
        // Has to come before the test of rebuilt, which is false here too and would otherwise
        // blame a shared x.
        if (curve.used == 0) {
            std::fprintf(out, " no points: the table is not rebuilt (identity on a fresh engine)\n");
            continue;
        }
        for (const CtrlPoint &point : curve.points)
            std::fprintf(out, " (%d, %d)", static_cast<int>(point.x), static_cast<int>(point.y));
        if (curve.count > curve.used)
            std::fprintf(out, "  [Count %d, limited to %d]", static_cast<int>(curve.count),
                         static_cast<int>(curve.used));
        if (!curve.rebuilt)
            std::fprintf(out, "  [two points share an x: the table is not rebuilt]");
        std::fprintf(out, "\n");
    }
}

} // namespace tintara::info
