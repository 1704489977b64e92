// Writes a fitted profile as the INI file the engine loads, so that loading
// gives back exactly the numbers fitted.
#ifndef TINTARA_FIT_PROFILEWRITER_H
#define TINTARA_FIT_PROFILEWRITER_H

#include <string>
#include <vector>

#include "colour/ColourSpace.h"
#include "fit/FittedProfile.h"

namespace tintara::fit {

// The profile's text: comment lines (each written after "; "), the
// [Tintara] section with the colour space, the matrix, the input
// polynomials and the tone curves.
std::string ProfileText(const FittedProfile &profile, colour::Space space,
                        const std::vector<std::string> &comments);

// Text of one weight or coefficient that reads back as exactly value; a
// zero weight is written as a number too small for single precision, since
// a written 0 would end the matrix list.
std::string WeightText(float value);
std::string CoefficientText(float value);

// Writes the text to path, which appears only when complete ("-": standard
// output). False with a message naming the file.
bool WriteProfile(const std::string &path, const std::string &text, std::string &error);

} // namespace tintara::fit

#endif
