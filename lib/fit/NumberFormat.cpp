#include "fit/NumberFormat.h"

#include <charconv>

namespace tintara::fit {

std::string FormatNumber(double value, int digits) {
    char buffer[64];
    std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    return std::string(buffer, result.ptr);
}

} // namespace tintara::fit
