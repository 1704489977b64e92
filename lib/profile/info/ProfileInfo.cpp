#include "profile/info/ProfileInfo.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "engine/IntListReader.h"
#include "engine/ModelNames.h"
#include "engine/NumberText.h"
#include "engine/ProfileReader.h"
#include "engine/TermCounts.h"
#include "engine/TintaraEngine.h"

namespace tintara::info {

namespace {

// The loader's limits: number values are read into 130 bytes, at most 10
// points a channel.
constexpr std::size_t kNumberValueBuffer = 130;
constexpr std::int32_t kMaxReadPoints = 10;
const char *const kChannelNames[3] = {"red", "green", "blue"};
const char kChannelKeys[3][2] = {"R", "G", "B"};
const char *const kCoefSections[3] = {"CoefR", "CoefG", "CoefB"};

double ReadNumber(const char *section, char letter, int index, const char *defaultText,
                  const std::string &path) {
    char key[16];
    std::snprintf(key, sizeof key, "%c%d", letter, index);
    char value[kNumberValueBuffer];
    ReadProfileString(section, key, defaultText, value, sizeof value, path.c_str());
    return TextToDouble(value);
}

bool OpensAsRegularFile(const std::string &path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || (info.st_mode & S_IFMT) != S_IFREG)
        return false;
    std::FILE *file = std::fopen(path.c_str(), "r");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

CurveInfo ReadCurve(const std::string &path, std::int32_t channel, std::int32_t count) {
    CurveInfo curve;
    curve.count = count;
    if (count <= 0)
        return curve;
    curve.used = count > kMaxReadPoints ? kMaxReadPoints : count;
    std::int32_t values[2 * kMaxReadPoints] = {};
    ReadIntList("CurvePoint", kChannelKeys[channel], values, 2 * curve.used, path.c_str());
    curve.points.push_back({0, 0});
    for (std::int32_t i = 0; i < curve.used; ++i)
        curve.points.push_back({values[2 * i], values[2 * i + 1]});
    curve.points.push_back({255, 255});
    CPolyCurve poly;
    curve.rebuilt = poly.SetPoints(curve.points.data(), static_cast<std::int32_t>(curve.points.size()));
    return curve;
}

// The shortest text that reads back as the same single-precision value.
std::string FloatText(float value) {
    char text[32];
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (static_cast<float>(std::strtod(text, nullptr)) == value)
            break;
    }
    return text;
}

} // namespace

const char *ModelName(std::int32_t terms) { return tintara::ModelName(terms); }

std::vector<std::string> TermNames(std::int32_t terms) {
    const std::vector<std::string> linear = {"r", "g", "b"};
    const std::vector<std::string> cross = {"rg", "rb", "gb"};
    const std::vector<std::string> squares = {"r^2", "g^2", "b^2"};
    const std::vector<std::string> cubic = {"r^2g", "r^2b", "g^2b", "rg^2", "rb^2",
                                            "gb^2", "r^3",  "g^3",  "b^3"};
    const std::vector<std::string> fourth = {"r^4", "g^4", "b^4"};
    const std::vector<std::string> squareProducts = {"r^2g^2", "r^2b^2", "g^2b^2"};
    const std::vector<std::string> quartic = {"r^3g", "rg^3",  "rgb^2", "r^3b", "rg^2b",
                                              "rb^3", "r^2gb", "g^3b",  "gb^3"};
    std::vector<std::string> names;
    auto add = [&names](const std::vector<std::string> &part) {
        names.insert(names.end(), part.begin(), part.end());
    };
    switch (terms) {
    case 1:
    case 2:
    case 3:
        names.assign(linear.begin(), linear.begin() + terms);
        return names;
    case 4:
        add(linear);
        break;
    case 6:
    case 7:
    case 8:
        add(linear);
        add(cross);
        if (terms == 8)
            names.push_back("rgb");
        break;
    case 9:
    case 10:
    case 11:
    case 14:
        add(linear);
        add(cross);
        add(squares);
        if (terms >= 11)
            names.push_back("rgb");
        if (terms == 14)
            add({"r^3", "g^3", "b^3"});
        break;
    case 20:
    case 23:
    case 26:
    case 35:
        add(linear);
        add(cross);
        add(squares);
        names.push_back("rgb");
        add(cubic);
        if (terms >= 26)
            add(squareProducts);
        if (terms == 35)
            add(quartic);
        if (terms >= 23)
            add(fourth);
        break;
    default:
        return names;
    }
    if (terms != 6 && terms != 9)
        names.push_back("1");
    return names;
}

ProfileInfo ExamineProfile(const std::string &path) {
    ProfileInfo info;
    info.opens = OpensAsRegularFile(path);
    if (!info.opens) {
        info.refused = true;
        info.reason = "the file does not open";
        return info;
    }
    std::int32_t count = 0;
    while (count < kMatrixCountLimit) {
        double value = ReadNumber("Matrix", 'T', count, "0", path);
        if (!(value > 0.0 || value < 0.0))
            break;
        ++count;
    }
    info.entries = count;
    info.entryLimitReached = count >= kMatrixCountLimit;
    info.terms = count / 3;
    for (std::int32_t i = 0; i < count; ++i)
        info.matrix.push_back(static_cast<float>(ReadNumber("Matrix", 'T', i, "1", path)));
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 6; ++k)
            info.coef[c][k] =
                static_cast<float>(ReadNumber(kCoefSections[c], kChannelKeys[c][0], k, "1", path));
    std::int32_t counts[3] = {0, 0, 0};
    ReadIntList("CurvePoint", "Count", counts, 3, path.c_str());
    for (int c = 0; c < 3; ++c)
        info.curves[c] = ReadCurve(path, c, counts[c]);
    char space[kRecordedSpaceBuffer];
    ReadProfileString(kToolSection, kSpaceKey, "", space, sizeof space, path.c_str());
    info.space = space;

    if (info.entryLimitReached) {
        info.refused = true;
        info.reason = std::to_string(kMatrixCountLimit) +
                      " or more [Matrix] entries: the longest model has 35 terms (105 to 107 entries)";
    } else if (count > 0 && !IsSupportedTermCount(info.terms)) {
        info.refused = true;
        info.reason = "N = " + std::to_string(count) +
                      " [Matrix] entries give T = " + std::to_string(info.terms) +
                      " terms, which no model has (T must be one of " + SupportedTermCountsText() + ")";
    } else if (count == 0) {
        info.reason =
            "no [Matrix] entries (T0 missing or zero): every channel sum is 0 and every pixel comes out "
            "black";
    }

    // The engine's own verdict is the one that counts.
    CTintaraEngine engine;
    engine.SetTintaraFileName(path.c_str());
    if (!engine.IsReady() && !info.refused) {
        info.refused = true;
        info.reason = "the engine does not accept it";
    }
    return info;
}

void PrintProfileInfo(std::FILE *out, const std::string &path, const ProfileInfo &info, const std::string &check) {
    std::fprintf(out, "profile  %s\n", path.c_str());
    if (info.refused)
        std::fprintf(out, "status   refused: %s\n", info.reason.c_str());
    else if (!info.reason.empty())
        std::fprintf(out, "status   accepted, but %s\n", info.reason.c_str());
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
    std::fprintf(out, "terms    T = %d%s%s\n", static_cast<int>(t), *model ? ": " : "", *model ? model : "");
    if (t > 0 && n % 3 != 0)
        std::fprintf(out, "         %d entr%s after the first 3 x T never read\n", static_cast<int>(n % 3),
                     n % 3 == 1 ? "y" : "ies");

    std::vector<std::string> names = TermNames(t);
    if (!names.empty()) {
        std::fprintf(out, "\nmatrix (3 x %d): the weight of each term in the red, green and blue sums\n",
                     static_cast<int>(t));
        std::fprintf(out, "  %-8s %16s %16s %16s\n", "term", "red", "green", "blue");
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

std::string SupportedTermCountsText() {
    std::string list;
    for (std::int32_t t : kSupportedTermCounts)
        list += (list.empty() ? "" : ", ") + std::to_string(t);
    return list;
}

} // namespace tintara::info
