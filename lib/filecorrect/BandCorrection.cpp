/*
 * Corrects a band in place on the engine given. Rows of three channels go straight to the pass;
 * others have their first three samples packed into scratch, corrected there and copied back.
 */
#include "filecorrect/BandCorrection.h"

#include <cstring>

namespace tintara::filecorrect {

namespace {

// The passes take R,G,B samples; the readers deliver R,G,B first.
constexpr bool kBgr = false;

// count packed rows of width pixels.
bool RunPass(const Engine &engine, void *samples, std::uint32_t count, std::uint32_t width, std::uint32_t bits) {
    if (!engine.Ready())
        return false;
    // Any depth other than 8 takes the 16-bit pass; the stride is in bytes, 3 or 6 a pixel.
    if (bits == 8)
        engine.CorrectLines8(static_cast<std::uint8_t *>(samples), count, width, 3 * std::size_t(width), kBgr);
    else
        engine.CorrectLines16(static_cast<std::uint16_t *>(samples), count, width, 6 * std::size_t(width), kBgr);
    return true;
}

} // namespace

bool CorrectBand(const Engine &engine, std::uint8_t *rows, std::uint32_t count, const imageio::ImageInfo &info,
                 std::vector<std::uint16_t> &scratch) {
    if (info.channels == 3)
        return RunPass(engine, rows, count, info.width, info.bitsPerSample);

    // Gather the colour samples into a packed RGB buffer and scatter them back.
    const std::size_t sampleBytes = info.BytesPerSample();
    const std::size_t colourBytes = 3 * sampleBytes;
    const std::size_t pixelBytes = info.channels * sampleBytes;
    const std::size_t pixels = std::size_t(count) * info.width;
    // Bytes rounded up to whole 16-bit units: 5 pixels of 8-bit RGB are 15 bytes, so 8 units.
    scratch.resize((pixels * colourBytes + 1) / 2);
    auto *packed = reinterpret_cast<std::uint8_t *>(scratch.data());
    for (std::size_t i = 0; i < pixels; ++i)
        std::memcpy(packed + i * colourBytes, rows + i * pixelBytes, colourBytes);
    // Returning before the scatter leaves rows untouched when the engine is not ready.
    if (!RunPass(engine, scratch.data(), count, info.width, info.bitsPerSample))
        return false;
    // Only the first colourBytes of each pixel are written, which keeps the extra channels as they
    // were.
    for (std::size_t i = 0; i < pixels; ++i)
        std::memcpy(rows + i * pixelBytes, packed + i * colourBytes, colourBytes);
    return true;
}

} // namespace tintara::filecorrect
