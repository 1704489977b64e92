/*
 * Brings patch names to one spelling, so that names from different files can be compared as plain
 * strings. Blanks at the ends go, ASCII letters become capitals and leading zeros of each run of
 * digits are dropped; IsPatchNumber tests the result.
 */
#include "measure/PatchNames.h"

namespace tintara::measure {

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
} // namespace

std::string NormalisePatchName(const std::string &name) {
    std::size_t begin = 0, end = name.size();
    while (begin < end && IsBlank(name[begin]))
        ++begin;
    while (end > begin && IsBlank(name[end - 1]))
        --end;
    std::string out;
    for (std::size_t i = begin; i < end; ++i) {
        const char c = name[i];
        // Only zeros at the start of a run are dropped: a01 becomes A1 and GS00 becomes GS0, while
        // 100 stays.
        const bool startsRun = IsDigit(c) && (i == begin || !IsDigit(name[i - 1]));
        if (startsRun && c == '0') {
            // Drop the zeros that have another digit after them.
            while (i + 1 < end && name[i] == '0' && IsDigit(name[i + 1]))
                ++i;
            out += name[i];
            continue;
        }
        out += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    return out;
}

bool IsPatchNumber(const std::string &name) {
    const std::string n = NormalisePatchName(name);
    // An empty or blank name would otherwise pass the loop and count as a number.
    if (n.empty())
        return false;
    for (char c : n)
        if (!IsDigit(c))
            return false;
    return true;
}

} // namespace tintara::measure
