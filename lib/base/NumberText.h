// Numbers as text in the C locale's form, whatever the host's locale.
#ifndef TINTARA_BASE_NUMBERTEXT_H
#define TINTARA_BASE_NUMBERTEXT_H

#include <string>

namespace tintara::base {

// Shortest form with `digits` significant digits, as %.{digits}g in the C
// locale ("0.5", "1.05000001", "-3e-05").
std::string FormatNumber(double value, int digits);

// Rounded to `decimals` places, as %.{decimals}f in the C locale ("2.35").
std::string FormatFixed(double value, int decimals);

// The whole of text as a number in the C locale's form ("0.5", "1e-3");
// false for anything else, leading or trailing spaces included.
bool ParseNumber(const std::string &text, double &value);

} // namespace tintara::base

#endif
