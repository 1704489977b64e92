// Correcting one band of rows on one engine: the three colour channels go
// through the engine's 24-bit or 48-bit pass; extra channels (alpha,
// infrared) are left exactly as they were.
#ifndef TINTARA_FILECORRECT_BANDCORRECTION_H
#define TINTARA_FILECORRECT_BANDCORRECTION_H

#include <cstdint>
#include <vector>

#include "imageio/ImageIO.h"
#include "EngineFace.h"

namespace tintara::filecorrect {

// rows holds count rows laid out as info says (16-bit samples in host
// order). scratch is the caller's, reused between bands. False if the
// engine is not ready.
bool CorrectBand(const Engine &engine, std::uint8_t *rows, std::uint32_t count, const imageio::ImageInfo &info,
                 std::vector<std::uint16_t> &scratch);

} // namespace tintara::filecorrect

#endif
