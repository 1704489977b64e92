// An ICC input profile (scanner RGB to the XYZ D50 connection space) that
// does what a Tintara profile does, followed by its colour space, built and
// written with Little CMS. Its stages follow the engine's: shaper curves
// that are the engine's 16-bit input stage, a 3D colour table sampled from
// the engine's regression, then per-channel curves that are the engine's
// 16-bit output stage (clamp, tone table) followed by the colour space's
// decoding, and the colour space's matrix to XYZ. The 16-bit pass looks its
// 8-bit tables up byte by byte, so its output has steps of up to a few
// hundred codes that no smooth colour table can follow; kept in the curves,
// they are reproduced exactly, and the table holds only the smooth
// regression. That is version 4; version 2, for applications that read no
// version 4, has no such curves before its connection space and samples
// all the stages after the input stage in its table.
#ifndef TINTARA_PROFILE_ICC_ICCEXPORT_H
#define TINTARA_PROFILE_ICC_ICCEXPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "colour/ColourSpace.h"

namespace tintara::icc {

// Grid points a side of the colour table: with the steps in the curves, 17
// keep the bundled profiles far within 0.1 mean and 1 maximum CIEDE2000 of
// the engine's 16-bit pass.
constexpr unsigned kDefaultClutPoints = 17;
// Version 2 has no curves after its colour table but those in the
// connection space, so the table holds the output stage too, clamp and
// steps: with 41 points example.ini stays within 0.1 mean and 1 maximum
// (the file about 460 kB).
constexpr unsigned kDefaultClutPointsVersion2 = 41;

struct ExportSettings {
    colour::Space space = colour::Space::Srgb;
    unsigned clutPoints = 0; // 0: the default of the version
    bool positive = false; // which engine the profile is for; both read it alike
    unsigned version = 4;  // of the ICC format: 2 for applications that read no version 4
};

// The profile's bytes, or false with a message.
bool ExportIcc(const std::string &profilePath, const ExportSettings &settings, std::vector<std::uint8_t> &bytes,
               std::string &error);

} // namespace tintara::icc

#endif
