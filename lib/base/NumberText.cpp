/*
 * Wraps std::to_chars and std::from_chars, which do not consult the locale.
 */
#include "base/NumberText.h"

#include <charconv>

namespace tintara::base {

std::string FormatNumber(double value, int digits) {
    char buffer[64];
    std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    // to_chars writes no terminating NUL, so result.ptr marks the end.
    return std::string(buffer, result.ptr);
}

std::string FormatFixed(double value, int decimals) {
    char buffer[400]; // the longest double in fixed form, with room for the decimals
    std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

bool ParseNumber(const std::string &text, double &value) {
    const char *end = text.data() + text.size();
    double parsed = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
    // Text such as "1.5x" stops before end, and "1e999" is out of range; both are refused and
    // leave value untouched. "inf" and "nan" are accepted.
    if (text.empty() || ec != std::errc() || ptr != end)
        return false;
    value = parsed;
    return true;
}

} // namespace tintara::base
