/*
 * Writes doubles through std::to_chars, which ignores the locale, so the decimal separator stays a
 * point, and escapes strings for JSON.
 */
#include "fit/NumberFormat.h"

#include <charconv>

namespace tintara::fit {

std::string FormatNumber(double value, int digits) {
    char buffer[64];
    std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    return std::string(buffer, result.ptr);
}

std::string FormatFixed(double value, int decimals) {
    char buffer[400]; // the longest double in fixed form, with room for the decimals
    std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

std::string JsonString(const std::string &text) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "\"";
    // Read as unsigned, since a UTF-8 byte of 0x80 or more could be negative as plain char and
    // pass for a control character.
    for (unsigned char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20) {
            out += "\\u00";
            out += digits[ch >> 4];
            out += digits[ch & 15];
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out + "\"";
}

} // namespace tintara::fit
