// Helpers for the image I/O tests: scan-like images, writing through the
// library's writers in uneven steps, and decoding files straight through
// libtiff, libpng and libjpeg (not through the library's readers).
#ifndef TINTARA_TESTS_IMAGEIO_CODECTESTSUPPORT_H
#define TINTARA_TESTS_IMAGEIO_CODECTESTSUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/ImageIO.h"

namespace codectest {

using tintara::imageio::Image;

class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string Path(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Smooth gradients with noise in the low bits, fixed by seed.
Image ScanImage(std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint32_t channels,
                std::uint32_t seed);

// Writes image through CreateImageWriter, rows handed over step rows at a
// time. Throws on failure.
void WriteThrough(const std::string &path, const Image &image, const tintara::imageio::WriteOptions &options,
                  std::uint32_t step = 7);

std::string FileBytes(const std::string &path);

struct TiffFacts {
    std::uint16_t compression = 0;
    std::uint16_t predictor = 1;
    bool bigTiff = false;
};
// Pixels of a chunky TIFF as packed rows, 16-bit samples in host order.
Image DecodeTiff(const std::string &path, TiffFacts *facts = nullptr);
Image DecodePng(const std::string &path);
Image DecodeJpeg(const std::string &path);

// Writes a TIFF through libtiff's own encoder: the yardstick for sizes.
void WriteTiffWithLibtiff(const std::string &path, const Image &image, std::uint16_t compression,
                          std::uint16_t predictor, std::uint32_t rowsPerStrip, bool tiled = false,
                          bool planar = false, std::uint32_t tileSize = 16);
// Writes a PNG through libpng's own encoder, at its defaults.
void WritePngWithLibpng(const std::string &path, const Image &image);

} // namespace codectest

#endif
