// tintara info's report as JSON: the names and shapes of the Python
// module's profile_info dict, so that a tool reads both alike.
#include "profile/info/ProfileInfo.h"

#include "base/JsonText.h"
#include "base/NumberText.h"

namespace tintara::info {

namespace {

// Indexed by channel, in the order of the matrix, coef and curves arrays.
const char *const kChannels[3] = {"red", "green", "blue"};

// A float as stored: nine digits give it back exactly.
std::string Number(float value) { return base::FormatNumber(value, 9); }

// A count of 0 gives "[]" without reading through the pointer, so an empty vector's data() may be
// passed.
std::string Numbers(const float *values, std::size_t count) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i)
        text += (i ? ", " : "") + Number(values[i]);
    return text + "]";
}

std::string Bool(bool value) { return value ? "true" : "false"; }

// Lets a reader tell "none" from text. The reason does not go through here and stays an empty
// string when there is none.
std::string TextOrNull(const std::string &text) { return text.empty() ? "null" : base::JsonString(text); }

} // namespace

// The refusal is tested first because both cases share the reason field, which is a cause in one
// and a warning in the other.
std::string StatusText(const ProfileInfo &info) {
    if (info.refused)
        return "refused: " + info.reason;
    if (!info.reason.empty())
        return "accepted, but " + info.reason;
    return "accepted";
}

// Writes every key even for a profile that did not open, with the defaults in place, so the
// object's shape never varies. Unlike the printed report, it gives the check for a refused profile
// as well.
std::string ProfileInfoJson(const std::string &path, const ProfileInfo &info, const std::string &check) {
    std::string j = "{\"profile\": " + base::JsonString(path) + ", \"status\": " + base::JsonString(StatusText(info)) +
                    ", \"check\": " + TextOrNull(check) + ",\n";
    j += " \"opens\": " + Bool(info.opens) + ", \"refused\": " + Bool(info.refused) +
         ", \"reason\": " + base::JsonString(info.reason) + ", \"space\": " + TextOrNull(info.space) + ",\n";
    const char *model = ModelName(info.terms);
    j += " \"entries\": " + std::to_string(info.entries) +
         ", \"entry_limit_reached\": " + Bool(info.entryLimitReached) + ", \"terms\": " + std::to_string(info.terms) +
         ", \"model\": " + TextOrNull(model) + ",\n \"term_names\": [";
    const std::vector<std::string> names = TermNames(info.terms);
    for (std::size_t i = 0; i < names.size(); ++i)
        j += (i ? ", " : "") + base::JsonString(names[i]);
    j += "],\n \"matrix\": {";
    const std::size_t t = info.terms > 0 ? static_cast<std::size_t>(info.terms) : 0;
    // Splits the matrix only when three full rows exist; otherwise each channel gets an empty
    // list. With N = 32, T is 10: red takes entries 0 to 9, green 10 to 19, blue 20 to 29, and the
    // last two appear only in matrix_entries.
    const bool whole = t > 0 && info.matrix.size() >= 3 * t;
    for (int c = 0; c < 3; ++c)
        j += std::string(c ? ", " : "") + "\"" + kChannels[c] + "\": " +
             (whole ? Numbers(info.matrix.data() + c * t, t) : "[]");
    j += "},\n \"matrix_entries\": " + Numbers(info.matrix.data(), info.matrix.size()) + ",\n \"coefficients\": {";
    for (int c = 0; c < 3; ++c)
        j += std::string(c ? ", " : "") + "\"" + kChannels[c] + "\": " + Numbers(info.coef[c], 6);
    j += "},\n \"curves\": {";
    for (int c = 0; c < 3; ++c) {
        const CurveInfo &curve = info.curves[c];
        j += std::string(c ? ",\n  " : "") + "\"" + kChannels[c] + "\": {\"count\": " + std::to_string(curve.count) +
             ", \"used\": " + std::to_string(curve.used) + ", \"points\": [";
        // Includes the fixed end points, so a curve with used 2 lists four pairs, while one with
        // used 0 lists none.
        for (std::size_t i = 0; i < curve.points.size(); ++i)
            j += std::string(i ? ", " : "") + "[" + std::to_string(curve.points[i].x) + ", " +
                 std::to_string(curve.points[i].y) + "]";
        j += "], \"rebuilt\": " + Bool(curve.rebuilt) + "}";
    }
    return j + "}}";
}

} // namespace tintara::info
