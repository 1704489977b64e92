// The readers: palette images expanded to RGB (RGBA with transparency),
// JPEG metadata carried through the writer and back.
#include <gtest/gtest.h>

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <stdexcept>

#include "CodecTestSupport.h"

namespace {

using namespace codectest;
using tintara::io::ImageFormat;

// A palette PNG of width x height whose index at (x, y) is (x + 3y) % 7;
// entry i is (40i, 255 - 30i, 17i), with alpha 36i when transparent.
void WritePalettePng(const std::string &path, std::uint32_t width, std::uint32_t height, int depth,
                     bool transparent) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (!file || !png || !info || setjmp(png_jmpbuf(png)))
        throw std::runtime_error("cannot write " + path);
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[7];
    png_byte alpha[7];
    for (int i = 0; i < 7; ++i) {
        palette[i] = {static_cast<png_byte>(40 * i), static_cast<png_byte>(255 - 30 * i),
                      static_cast<png_byte>(17 * i)};
        alpha[i] = static_cast<png_byte>(36 * i);
    }
    png_set_PLTE(png, info, palette, 7);
    if (transparent)
        png_set_tRNS(png, info, alpha, 7, nullptr);
    png_write_info(png, info);
    if (depth < 8)
        png_set_packing(png);
    std::vector<png_byte> row(width);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x)
            row[x] = static_cast<png_byte>((x + 3 * y) % 7);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

TEST(PaletteImages, PngIsExpandedToRgbOrRgba) {
    TempDir dir;
    for (int depth : {4, 8})
        for (bool transparent : {false, true}) {
            SCOPED_TRACE(std::to_string(depth) + "-bit indexes" + (transparent ? ", transparent" : ""));
            const std::string path = dir.Path("palette.png");
            WritePalettePng(path, 13, 5, depth, transparent);
            Image image;
            std::string error;
            ASSERT_TRUE(tintara::io::ReadImage(path, image, error)) << error;
            const std::uint32_t channels = transparent ? 4 : 3;
            ASSERT_EQ(image.info.channels, channels);
            EXPECT_EQ(image.info.bitsPerSample, 8u);
            EXPECT_EQ(image.info.extras.size(), transparent ? 1u : 0u);
            ASSERT_EQ(image.pixels.size(), std::size_t(13) * 5 * channels);
            for (std::uint32_t y = 0; y < 5; ++y)
                for (std::uint32_t x = 0; x < 13; ++x) {
                    const int i = static_cast<int>((x + 3 * y) % 7);
                    const std::uint8_t *p = &image.pixels[(std::size_t(y) * 13 + x) * channels];
                    ASSERT_EQ(p[0], 40 * i);
                    ASSERT_EQ(p[1], 255 - 30 * i);
                    ASSERT_EQ(p[2], 17 * i);
                    if (transparent) {
                        ASSERT_EQ(p[3], 36 * i);
                    }
                }
        }
}

TEST(JpegFiles, MetadataSurvivesTheWriterAndReader) {
    TempDir dir;
    Image image = ScanImage(33, 17, 8, 3, 4);
    image.info.format = ImageFormat::Pnm;
    image.info.metadata.hasResolution = true;
    image.info.metadata.xResolution = 300;
    image.info.metadata.yResolution = 600;
    image.info.metadata.resolutionUnit = tintara::io::ResolutionUnit::Inch;
    image.info.metadata.orientation = 6;
    image.info.metadata.Set("Description", "slide 7");
    tintara::io::WriteOptions options;
    options.format = ImageFormat::Jpeg;
    options.iccProfile.assign(300, 7);
    const std::string path = dir.Path("out.jpg");
    WriteThrough(path, image, options);
    Image back;
    std::string error;
    ASSERT_TRUE(tintara::io::ReadImage(path, back, error)) << error;
    EXPECT_EQ(back.info.format, ImageFormat::Jpeg);
    EXPECT_EQ(back.info.width, 33u);
    EXPECT_EQ(back.info.height, 17u);
    EXPECT_TRUE(back.info.metadata.hasResolution);
    EXPECT_EQ(back.info.metadata.xResolution, 300);
    EXPECT_EQ(back.info.metadata.yResolution, 600);
    EXPECT_EQ(back.info.metadata.resolutionUnit, tintara::io::ResolutionUnit::Inch);
    EXPECT_EQ(back.info.metadata.orientation, 6);
    ASSERT_NE(back.info.metadata.Find("Description"), nullptr);
    EXPECT_EQ(*back.info.metadata.Find("Description"), "slide 7");
    EXPECT_TRUE(back.info.hadIccProfile);
    // The reader decodes what libjpeg itself decodes.
    Image direct = DecodeJpeg(path);
    EXPECT_TRUE(direct.pixels == back.pixels);
}

TEST(JpegFiles, TruncatedDataIsReportedNotReadAsComplete) {
    TempDir dir;
    Image image = ScanImage(64, 64, 8, 3, 4);
    image.info.format = ImageFormat::Pnm;
    tintara::io::WriteOptions options;
    options.format = ImageFormat::Jpeg;
    WriteThrough(dir.Path("whole.jpg"), image, options);
    std::string bytes = FileBytes(dir.Path("whole.jpg"));
    const std::string cut = dir.Path("cut.jpg");
    std::FILE *file = std::fopen(cut.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size() / 2, file);
    std::fclose(file);
    Image back;
    std::string error;
    // libjpeg pads a truncated scan with grey and warns; either it is
    // refused, or the rows come back whole-sized: never a crash or a short
    // image reported as read.
    if (tintara::io::ReadImage(cut, back, error))
        EXPECT_EQ(back.pixels.size(), image.pixels.size());
    else
        EXPECT_NE(error.find("cut.jpg"), std::string::npos) << error;
}

} // namespace
