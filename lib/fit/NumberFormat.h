// Numbers as text in the C locale's form, whatever the host's locale.
#ifndef TINTARA_FIT_NUMBERFORMAT_H
#define TINTARA_FIT_NUMBERFORMAT_H

#include <string>

namespace tintara::fit {

// Shortest form with `digits` significant digits, as %.{digits}g in the C
// locale ("0.5", "1.05000001", "-3e-05").
std::string FormatNumber(double value, int digits);

// Rounded to `decimals` places, as %.{decimals}f in the C locale ("2.35").
std::string FormatFixed(double value, int decimals);

// text as a JSON string, quotes included: '"' and '\\' escaped, control
// characters as \u00XX, other bytes as they are.
std::string JsonString(const std::string &text);

} // namespace tintara::fit

#endif
