/*
 * Converts decimal text to numbers without consulting the process locale. Both conversions skip
 * white space and take the sign themselves, then work on the digits: TextToDouble leaves them to
 * from_chars and settles out-of-range results with a helper, while TextToInt accumulates them and
 * saturates. The text must be null-terminated, as every scan relies on the terminator to stop.
 */
#include "EngineFace.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace tintara {
namespace {

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const char *SkipSpace(const char *p) {
    while (IsCSpace(*p))
        ++p;
    return p;
}

// from_chars refuses values outside double range without saying which side;
// the decimal exponent of the leading digit tells overflow from underflow.
bool OverflowsRatherThanUnderflows(const char *p) {
    // Positive when the number is 1 or more. "1e400" gives 1 + 400 = 401, an overflow; "1e-400"
    // gives 1 - 400 = -399, an underflow. The caps keep very long digit strings from overflowing
    // the counter.
    long exponent10 = 0;
    bool seenNonZero = false;
    for (; IsDigit(*p); ++p) {
        if (*p != '0')
            seenNonZero = true;
        if (seenNonZero && exponent10 < 100000)
            ++exponent10;
    }
    if (*p == '.') {
        for (++p; IsDigit(*p); ++p) {
            // Only zeros between the point and the first other digit lower the exponent; later
            // digits do not change the magnitude.
            if (!seenNonZero && *p == '0' && exponent10 > -100000)
                --exponent10;
            else if (*p != '0')
                seenNonZero = true;
        }
    }
    if (*p == 'e' || *p == 'E') {
        ++p;
        bool negative = false;
        if (*p == '+' || *p == '-')
            negative = *p++ == '-';
        long e = 0;
        for (; IsDigit(*p); ++p)
            if (e < 100000)
                e = e * 10 + (*p - '0');
        exponent10 += negative ? -e : e;
    }
    return exponent10 > 0;
}

} // namespace

double TextToDouble(const char *text) {
    const char *p = SkipSpace(text);
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // Keeps "inf" and "nan" from from_chars, which would accept them, and also a second sign,
    // which it would take if it were a minus.
    if (!(IsDigit(*p) || (*p == '.' && IsDigit(p[1]))))
        return 0.0;

    double magnitude = 0.0;
    const char *end = p + std::strlen(p);
    std::from_chars_result r = std::from_chars(p, end, magnitude, std::chars_format::general);
    // from_chars leaves magnitude unchanged in this case, so the result has to be chosen here.
    if (r.ec == std::errc::result_out_of_range)
        magnitude = OverflowsRatherThanUnderflows(p) ? std::numeric_limits<double>::infinity() : 0.0;
    else if (r.ec != std::errc())
        magnitude = 0.0;
    return negative ? -magnitude : magnitude;
}

std::int32_t TextToInt(const char *text) {
    const char *p = SkipSpace(text);
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // Accumulate as a negative number: its range includes INT32_MIN.
    std::int64_t value = 0;
    constexpr std::int64_t kLimit = static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
    for (; IsDigit(*p); ++p) {
        value = value * 10 - (*p - '0');
        // Clamping after each digit keeps the next multiplication by 10 well within 64 bits,
        // however many digits follow.
        if (value < -kLimit)
            value = -kLimit;
    }
    if (!negative) {
        value = -value;
        // "2147483648" arrives here as one more than the maximum and becomes 2147483647; with a
        // minus sign the same digits are INT32_MIN and need no change.
        if (value > std::numeric_limits<std::int32_t>::max())
            value = std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);
}

} // namespace tintara
