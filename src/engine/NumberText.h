// Text-to-number conversion as the C library's atof and atoi do it in the
// "C" locale, whatever locale the host process has set.
#ifndef TINTARA_ENGINE_NUMBERTEXT_H
#define TINTARA_ENGINE_NUMBERTEXT_H

#include <cstdint>

namespace tintara {

// Optional leading white space, an optional sign, decimal digits with an
// optional full stop, an optional exponent; stops at the first character
// that does not fit. No number at the start gives 0.0. A magnitude beyond
// double range gives an infinity of that sign, one below it a zero.
// Hexadecimal and the words for infinity and not-a-number are not numbers
// here: profiles are written in decimal.
double TextToDouble(const char *text);

// Optional leading white space, an optional sign, decimal digits. Values
// beyond the signed 32-bit range saturate at its ends.
std::int32_t TextToInt(const char *text);

} // namespace tintara

#endif
