// A scan and its correction side by side, each under a label saying what it
// is: the scan's device values as they are (there is no colour space to
// convert them from), and the corrected image converted from the space of
// the profile that corrected it to sRGB, so that any screen shows what a
// colour-managed application will.
#ifndef TINTARA_PROFILE_PLOT_BEFOREAFTER_H
#define TINTARA_PROFILE_PLOT_BEFOREAFTER_H

#include <string>

namespace tintara::plot {

// scanPath and correctedPath: images of one size (8 or 16 bits, RGB);
// profilePath: the profile that made the correction, for its colour space.
// correctedTitle heads the corrected side (what the profile is, when a
// reader could take it for another). Written as PNG through a temporary
// file; false with a message.
bool WriteBeforeAfter(const std::string &scanPath, const std::string &correctedPath, const std::string &profilePath,
                      const std::string &outputPath, std::string &error,
                      const std::string &correctedTitle = "corrected, converted to sRGB");

} // namespace tintara::plot

#endif
