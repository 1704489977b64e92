// What the engine makes of a profile, worked out with the engine's own
// readers: the model, the matrix, the input polynomials, the tone-curve
// points, and whether (and why) the profile is refused.
#ifndef TINTARA_PROFILE_INFO_PROFILEINFO_H
#define TINTARA_PROFILE_INFO_PROFILEINFO_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "EngineFace.h"

namespace tintara::info {

struct CurveInfo {
    std::int32_t count = 0;        // as the Count key gives it
    std::int32_t used = 0;         // after the limit of 10; 0 when none
    std::vector<CtrlPoint> points; // (0, 0), the points read, (255, 255)
    bool rebuilt = false;          // the table is interpolated through them
};

struct ProfileInfo {
    bool opens = false;
    bool refused = false;
    std::string reason;       // why refused, or a warning when not
    std::int32_t entries = 0; // N as counted
    bool entryLimitReached = false;
    std::int32_t terms = 0;    // T = N / 3
    std::vector<float> matrix; // the N entries as stored
    float coef[3][6] = {};     // input polynomials, x^0 to x^5
    CurveInfo curves[3];       // red, green, blue
    // The colour space the corrected RGB is in, as the profile records it
    // (key Space of section Tintara, which the engine never reads: "srgb",
    // "adobe-rgb", "prophoto"); empty when not recorded.
    std::string space;
};

// Reads the profile at path as activation does.
ProfileInfo ExamineProfile(const std::string &path);
// The same of bytes already read, so that what is shown is what was applied.
ProfileInfo ExamineProfile(const ProfileBytes &profile);

// The report of `tintara info`. check, when not empty, is what the tools'
// profile check says of a profile the engine takes ("refused: ..."): it
// follows the status, which then no longer reads as plain acceptance.
void PrintProfileInfo(std::FILE *out, const std::string &path, const ProfileInfo &info,
                      const std::string &check = "");

// "accepted", "accepted, but ..." or "refused: ...": the report's status.
std::string StatusText(const ProfileInfo &info);

// The report as one JSON object, with the names and shapes of the Python
// module's profile_info: profile, status, check (null when none), opens,
// refused, reason, space (null when none recorded), entries,
// entry_limit_reached, terms, model (null when T has none), term_names,
// matrix ({"red": [...T weights], "green": ..., "blue": ...}),
// matrix_entries, coefficients ({"red": [x^0..x^5], ...}) and curves
// ({"red": {"count", "used", "points": [[x, y], ...], "rebuilt"}, ...}).
std::string ProfileInfoJson(const std::string &path, const ProfileInfo &info, const std::string &check = "");

} // namespace tintara::info

#endif
