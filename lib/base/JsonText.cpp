/*
 * Builds the quoted string in one pass over the bytes.
 */
#include "base/JsonText.h"

namespace tintara::base {

std::string JsonString(const std::string &text) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "\"";
    // Read as unsigned, UTF-8 bytes from 0x80 up cannot turn negative and fall into the control
    // character branch below.
    for (unsigned char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\t') {
            out += "\\t";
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

} // namespace tintara::base
