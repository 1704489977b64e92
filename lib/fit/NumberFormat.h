// Numbers as text in the C locale's form, whatever the host's locale.
#ifndef TINTARA_FIT_NUMBERFORMAT_H
#define TINTARA_FIT_NUMBERFORMAT_H

#include <string>

namespace tintara::fit {

// Shortest form with `digits` significant digits, as %.{digits}g in the C
// locale ("0.5", "1.05000001", "-3e-05").
std::string FormatNumber(double value, int digits);

} // namespace tintara::fit

#endif
