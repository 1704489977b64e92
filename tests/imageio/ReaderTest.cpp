// The readers: palette images expanded to RGB (RGBA with transparency),
// JPEG metadata carried through the writer and back.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <cstdio>
#include <stdexcept>

#include "CodecTestSupport.h"
#include "imageio/InputFile.h"

namespace {

using namespace codectest;
using tintara::imageio::ImageFormat;

// A palette PNG of width x height whose index at (x, y) is (x + 3y) % 7;
// entry i is (40i, 255 - 30i, 17i), with alpha 36i when transparent.
void WritePalettePng(const std::string &path, std::uint32_t width, std::uint32_t height, int depth,
                     bool transparent) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handlers given, libpng reports a failure by jumping back to this setjmp, which
    // then returns non-zero and leads to the throw.
    if (!file || !png || !info || setjmp(png_jmpbuf(png)))
        throw std::runtime_error("cannot write " + path);
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[7];
    png_byte alpha[7];
    // The last entry, i = 6, is (240, 75, 102) with alpha 216, so no value leaves the range of a
    // byte. Entry 0 has alpha 0 and is fully transparent.
    for (int i = 0; i < 7; ++i) {
        palette[i] = {static_cast<png_byte>(40 * i), static_cast<png_byte>(255 - 30 * i),
                      static_cast<png_byte>(17 * i)};
        alpha[i] = static_cast<png_byte>(36 * i);
    }
    png_set_PLTE(png, info, palette, 7);
    if (transparent)
        png_set_tRNS(png, info, alpha, 7, nullptr);
    png_write_info(png, info);
    // The rows below hold one index a byte whatever the depth; with packing on, libpng itself puts
    // two 4-bit indexes into each byte.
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

// The width of 13 is odd, so a row of 4-bit indexes takes 6.5 bytes and ends in the middle of one.
// A reader that treats the padding as a pixel, or starts the next row in the wrong place, fails
// here.
TEST(PaletteImages, PngIsExpandedToRgbOrRgba) {
    TempDir dir;
    for (int depth : {4, 8})
        for (bool transparent : {false, true}) {
            SCOPED_TRACE(std::to_string(depth) + "-bit indexes" + (transparent ? ", transparent" : ""));
            const std::string path = dir.Path("palette.png");
            WritePalettePng(path, 13, 5, depth, transparent);
            Image image;
            std::string error;
            ASSERT_TRUE(tintara::imageio::ReadImage(path, image, error)) << error;
            const std::uint32_t channels = transparent ? 4 : 3;
            ASSERT_EQ(image.info.channels, channels);
            EXPECT_EQ(image.info.bitsPerSample, 8u);
            EXPECT_EQ(image.info.extras.size(), transparent ? 1u : 0u);
            ASSERT_EQ(image.pixels.size(), std::size_t(13) * 5 * channels);
            for (std::uint32_t y = 0; y < 5; ++y)
                for (std::uint32_t x = 0; x < 13; ++x) {
                    // The same formula as in WritePalettePng. At (5, 2) the index is 11 % 7 = 4,
                    // so the pixel must be (160, 135, 68), with alpha 144 when transparent.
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
    // Neither 33 nor 17 is a multiple of the 8-sample JPEG block, so the size read back must be
    // the one in the header and not that of the padded blocks.
    Image image = ScanImage(33, 17, 8, 3, 4);
    image.info.format = ImageFormat::Pnm;
    image.info.metadata.hasResolution = true;
    // The two resolutions differ so that swapped axes would show.
    image.info.metadata.xResolution = 300;
    image.info.metadata.yResolution = 600;
    image.info.metadata.resolutionUnit = tintara::imageio::ResolutionUnit::Inch;
    image.info.metadata.orientation = 6;
    image.info.metadata.Set("Description", "slide 7");
    tintara::imageio::WriteOptions options;
    options.format = ImageFormat::Jpeg;
    // These 300 equal bytes are no real profile. The test asks only that the reader notices an
    // embedded one, not that it can be parsed.
    options.iccProfile.assign(300, 7);
    const std::string path = dir.Path("out.jpg");
    WriteThrough(path, image, options);
    Image back;
    std::string error;
    ASSERT_TRUE(tintara::imageio::ReadImage(path, back, error)) << error;
    EXPECT_EQ(back.info.format, ImageFormat::Jpeg);
    EXPECT_EQ(back.info.width, 33u);
    EXPECT_EQ(back.info.height, 17u);
    EXPECT_TRUE(back.info.metadata.hasResolution);
    EXPECT_EQ(back.info.metadata.xResolution, 300);
    EXPECT_EQ(back.info.metadata.yResolution, 600);
    EXPECT_EQ(back.info.metadata.resolutionUnit, tintara::imageio::ResolutionUnit::Inch);
    EXPECT_EQ(back.info.metadata.orientation, 6);
    // Find returns a pointer that is null for a missing entry, so this has to stop the test before
    // the next line dereferences it.
    ASSERT_NE(back.info.metadata.Find("Description"), nullptr);
    EXPECT_EQ(*back.info.metadata.Find("Description"), "slide 7");
    EXPECT_TRUE(back.info.hadIccProfile);
    // The reader decodes what libjpeg itself decodes.
    Image direct = DecodeJpeg(path);
    EXPECT_TRUE(direct.pixels == back.pixels);
}

// The quality a JPEG was written with is read back from its tables; other
// formats have none.
TEST(JpegFiles, QualityIsReadFromTheTables) {
    TempDir dir;
    Image image = ScanImage(16, 16, 8, 3, 4);
    image.info.format = ImageFormat::Pnm;
    // libjpeg scales its standard tables by 5000 / quality per cent below 50 and by 200 - 2 *
    // quality from 50 on: 25 gives 200 %, 50 gives 100 %, 75 gives 50 %. The values 49, 50 and 51
    // test both sides of the change of formula.
    for (int quality : {1, 25, 49, 50, 51, 60, 75, 80, 95, 100}) {
        tintara::imageio::WriteOptions options;
        options.format = ImageFormat::Jpeg;
        options.quality = quality;
        const std::string path = dir.Path("q" + std::to_string(quality) + ".jpg");
        WriteThrough(path, image, options);
        Image back;
        std::string error;
        ASSERT_TRUE(tintara::imageio::ReadImage(path, back, error)) << error;
        // At 100 and near it, every entry is 1: the tables cannot tell those apart.
        if (quality == 100) {
            EXPECT_GE(back.info.jpegQuality, 98u);
        } else {
            EXPECT_EQ(back.info.jpegQuality, std::uint32_t(quality));
        }
    }
    // The same pixels as PNG, where 0 stands for no quality known.
    tintara::imageio::WriteOptions png;
    png.format = ImageFormat::Png;
    WriteThrough(dir.Path("p.png"), image, png);
    Image back;
    std::string error;
    ASSERT_TRUE(tintara::imageio::ReadImage(dir.Path("p.png"), back, error)) << error;
    EXPECT_EQ(back.info.jpegQuality, 0u);
}

// A JPEG written by libjpeg itself with the JFIF density given.
std::string JfifJpeg(int unit, int x, int y) {
    const Image image = ScanImage(8, 8, 8, 3, 2);
    jpeg_compress_struct jpeg;
    jpeg_error_mgr errors;
    // The standard handler ends the whole process on a fatal libjpeg error, so such an error does
    // not come back here as a failed expectation.
    jpeg.err = jpeg_std_error(&errors);
    jpeg_create_compress(&jpeg);
    // Null and 0 make jpeg_mem_dest allocate and grow the buffer itself. Both variables hold their
    // final values only after jpeg_finish_compress, and the buffer is then the caller's to free.
    unsigned char *bytes = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&jpeg, &bytes, &size);
    jpeg.image_width = 8;
    jpeg.image_height = 8;
    jpeg.input_components = 3;
    jpeg.in_color_space = JCS_RGB;
    // Needs in_color_space to be set already, and has to come before the density fields, which it
    // resets to its own defaults.
    jpeg_set_defaults(&jpeg);
    jpeg.density_unit = static_cast<UINT8>(unit);
    jpeg.X_density = static_cast<UINT16>(x);
    jpeg.Y_density = static_cast<UINT16>(y);
    jpeg_start_compress(&jpeg, TRUE);
    for (std::uint32_t row = 0; row < 8; ++row) {
        // A row is 8 pixels of 3 bytes, hence 24. The cast is there because the libjpeg interface
        // takes non-const rows, though compression only reads them.
        JSAMPROW line = const_cast<JSAMPROW>(image.pixels.data() + row * 24);
        jpeg_write_scanlines(&jpeg, &line, 1);
    }
    jpeg_finish_compress(&jpeg);
    jpeg_destroy_compress(&jpeg);
    // Copies the bytes out before they are freed; jpeg_destroy_compress does not release this
    // buffer.
    std::string file(reinterpret_cast<const char *>(bytes), size);
    std::free(bytes);
    return file;
}

// A JPEG's resolution is its JFIF density in dots per inch or per
// centimetre; a density without a unit is an aspect ratio, not kept.
TEST(JpegFiles, JfifDensityIsAResolutionOnlyWithAUnit) {
    using tintara::imageio::ResolutionUnit;
    const struct {
        int unit, x, y;
        bool kept;
        // Compared only when kept is true; in the other rows it is a filler.
        ResolutionUnit expected;
    } cases[] = {
        {1, 300, 600, true, ResolutionUnit::Inch},
        {2, 118, 118, true, ResolutionUnit::Centimetre},
        {0, 1, 1, false, ResolutionUnit::None},
        {0, 3, 2, false, ResolutionUnit::None},
        {1, 0, 300, false, ResolutionUnit::None},
    };
    TempDir dir;
    // In the last case the unit is valid but one axis is 0, and the whole resolution is dropped,
    // not just that axis. A density that is not kept is no error: the image must still be read.
    for (const auto &c : cases) {
        SCOPED_TRACE("unit " + std::to_string(c.unit) + ", " + std::to_string(c.x) + " x " + std::to_string(c.y));
        const std::string path = dir.Path("density.jpg");
        std::FILE *file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        const std::string bytes = JfifJpeg(c.unit, c.x, c.y);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        // Closing flushes the buffered bytes, so it has to happen before the reader opens the
        // path. The next case overwrites the same file.
        std::fclose(file);
        Image back;
        std::string error;
        ASSERT_TRUE(tintara::imageio::ReadImage(path, back, error)) << error;
        EXPECT_EQ(back.info.metadata.hasResolution, c.kept);
        if (c.kept) {
            EXPECT_EQ(back.info.metadata.resolutionUnit, c.expected);
            EXPECT_EQ(back.info.metadata.xResolution, c.x);
            EXPECT_EQ(back.info.metadata.yResolution, c.y);
        }
    }
}

// The byte order of PNG's integers, most significant first: 300 is 0x0000012C and becomes 00 00 01
// 2C. Each cast keeps the low eight bits of the shifted value.
std::string BigEndian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// Builds length, type, data and CRC in the order PNG stores them. The length counts the data
// alone, while the CRC covers type and data but not the length. IEND with no data thus has length
// 0 and takes 12 bytes in all.
std::string Chunk(const std::string &type, const std::string &data) {
    const std::string typed = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(typed.data()), static_cast<uInt>(typed.size()));
    return BigEndian(static_cast<std::uint32_t>(data.size())) + typed + BigEndian(static_cast<std::uint32_t>(crc));
}

// Compresses to a zlib stream, the form both zTXt and IDAT hold. size goes in as the upper bound
// for the buffer and comes out as the bytes used, to which the string is then cut. The check is an
// EXPECT because ASSERT cannot be used in a function that returns a value.
std::string Deflated(const std::string &text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef *>(&out[0]), &size, reinterpret_cast<const Bytef *>(text.data()),
                        static_cast<uLong>(text.size()), 9),
              Z_OK);
    out.resize(size);
    return out;
}

// A compressed text chunk is inflated up to 16 MiB; a larger one (a few
// kilobytes in the file) is passed over, and the image is still read.
TEST(PngFiles, CompressedTextUpTo16MiBIsKept) {
    const std::size_t kLimit = std::size_t(16) << 20;
    TempDir dir;
    // Keyword and terminator add 12 bytes, so the two texts count as 52 bytes below the limit and
    // 76 above it. The exact boundary is not tested.
    for (const std::size_t length : {kLimit - 64, kLimit + 64}) {
        SCOPED_TRACE(length);
        const std::string keyword = "Description";
        // The explicit length of 5 is needed because the literal contains zero bytes, and a string
        // built without it would stop at the first. With the two 4-byte sizes this makes the 13
        // bytes of an IHDR.
        const std::string header = BigEndian(1) + BigEndian(1) + std::string("\x08\x02\x00\x00\x00", 5);
        // In zTXt the first zero byte ends the keyword and the second names the compression
        // method, deflate. In IDAT the leading zero is the row's filter type, none, and the other
        // three bytes are the single RGB pixel checked below.
        const std::string png = "\x89PNG\r\n\x1a\n" + Chunk("IHDR", header) +
                                Chunk("zTXt", keyword + std::string(2, '\0') + Deflated(std::string(length, 'a'))) +
                                Chunk("IDAT", Deflated(std::string("\x00\x10\x20\x30", 4))) + Chunk("IEND", "");
        const std::string path = dir.Path("text.png");
        std::FILE *file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(png.data(), 1, png.size(), file), png.size());
        std::fclose(file);
        Image back;
        std::string error;
        ASSERT_TRUE(tintara::imageio::ReadImage(path, back, error)) << error;
        // Checked for both lengths: passing over the text must not disturb the chunks after it.
        EXPECT_EQ(back.pixels, (std::vector<std::uint8_t>{0x10, 0x20, 0x30}));
        const std::string *text = back.info.metadata.Find(keyword);
        // The limit counts the keyword and its terminator too.
        if (length + keyword.size() + 1 <= kLimit) {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->size(), length);
        } else {
            EXPECT_EQ(text, nullptr);
        }
    }
}

TEST(JpegFiles, TruncatedDataIsReportedNotReadAsComplete) {
    TempDir dir;
    // The whole file is written first and then copied in part, so the cut one is a proper JPEG up
    // to the point where it stops.
    Image image = ScanImage(64, 64, 8, 3, 4);
    image.info.format = ImageFormat::Pnm;
    tintara::imageio::WriteOptions options;
    options.format = ImageFormat::Jpeg;
    WriteThrough(dir.Path("whole.jpg"), image, options);
    std::string bytes = FileBytes(dir.Path("whole.jpg"));
    const std::string cut = dir.Path("cut.jpg");
    std::FILE *file = std::fopen(cut.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // Half of the bytes, so the end of the compressed data and the end marker are missing.
    std::fwrite(bytes.data(), 1, bytes.size() / 2, file);
    std::fclose(file);
    Image back;
    std::string error;
    // libjpeg pads a truncated scan with grey and only warns; the reader
    // refuses the file.
    EXPECT_FALSE(tintara::imageio::ReadImage(cut, back, error));
    // The path, the reader's own words, then libjpeg's text for the warning. All three are
    // compared exactly, so a change to any of them fails here.
    EXPECT_EQ(error, cut + ": damaged JPEG: Premature end of JPEG file");
}

} // namespace

namespace {

// bits is per sample, not per pixel: 16 bits with 3 channels make 6 bytes a pixel.
struct Size {
    std::uint32_t width, height, bits, channels;
};

// Every row of the file through the reader with threads workers, asked for
// in steps of 1, 2, 3, ... rows.
Image ReadInSteps(const std::string &path, unsigned threads) {
    std::string error;
    auto reader = tintara::imageio::OpenTiffReader(path, threads, error);
    // A null reader is how opening fails, with the cause in error. The helper returns an image, so
    // it throws where a test would assert, and gtest reports the exception as a failure.
    if (!reader)
        throw std::runtime_error(error);
    Image image;
    image.info = reader->Info();
    const std::size_t rowBytes = image.info.RowBytes();
    image.pixels.resize(rowBytes * image.info.height);
    std::uint32_t step = 1;
    // row moves on by the step just read, and only then does step grow. With strips of 7 rows, the
    // fourth request starts at row 6 and takes rows 6 to 9, so it crosses from the first strip
    // into the second.
    for (std::uint32_t row = 0; row < image.info.height; row += step++) {
        // Cuts the last request to the rows left, so that row ends exactly at the height. For 29
        // rows the steps 1 to 7 cover 28, and the eighth is cut from 8 to 1.
        step = std::min(step, image.info.height - row);
        if (!reader->ReadRows(image.pixels.data() + row * rowBytes, step, error))
            throw std::runtime_error(error);
    }
    return image;
}

// One file layout. compression is the number stored in the TIFF tag, and the tiled layouts pass 0
// for rowsPerStrip.
struct TiffInput {
    const char *name;
    std::uint16_t compression;
    bool tiled;
    bool planar;
    std::uint32_t rowsPerStrip;
};

// gtest finds this by the type of its argument and prints the name in its messages instead of the
// raw bytes of the struct.
void PrintTo(const TiffInput &c, std::ostream *os) { *os << c.name; }

class TiffLayouts : public ::testing::TestWithParam<TiffInput> {};

// Strips that do not divide the height, tiles over the right and bottom
// edges, planes: the same rows for 1, 2 and 5 workers, and the pixels
// written.
TEST_P(TiffLayouts, SameRowsForEveryThreadCount) {
    const TiffInput &c = GetParam();
    TempDir dir;
    // With 7 rows a strip, 29 rows make four whole strips and one of a single row; with 1000 the
    // whole image fits in one. The other two sizes are a single column and a single row.
    const Size sizes[] = {{37, 29, 16, 3}, {1, 40, 8, 4}, {50, 1, 8, 3}};
    for (const Size &size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        Image image = ScanImage(size.width, size.height, size.bits, size.channels, 3);
        const std::string path = dir.Path("in.tif");
        // The 1 after the compression is libtiff's PREDICTOR_NONE.
        WriteTiffWithLibtiff(path, image, c.compression, 1, c.rowsPerStrip, c.tiled, c.planar, 16);
        // Each count reads the same file and is compared with the source pixels, not with another
        // count, so an error common to all counts is found as well.
        for (unsigned threads : {1u, 2u, 5u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            Image back = ReadInSteps(path, threads);
            ASSERT_EQ(back.info.channels, image.info.channels);
            EXPECT_TRUE(back.pixels == image.pixels);
        }
    }
}

// The last argument turns each name into part of a test name, so names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Readers, TiffLayouts,
    ::testing::Values(TiffInput{"strips_none", 1, false, false, 7}, TiffInput{"strips_deflate", 8, false, false, 7},
                      TiffInput{"strips_lzw", 5, false, false, 3}, TiffInput{"one_strip_deflate", 8, false, false, 1000},
                      TiffInput{"planar_deflate", 8, false, true, 4}, TiffInput{"tiles_deflate", 8, true, false, 0},
                      TiffInput{"tiles_planar_lzw", 5, true, true, 0}, TiffInput{"tiles_none", 1, true, false, 0}),
    [](const ::testing::TestParamInfo<TiffInput> &param) { return std::string(param.param.name); });

// A palette TIFF of width x height whose index at (x, y) is (x + 3y) % 7;
// entry i of the colour map is (40i, 255 - 30i, 17i) times scale.
void WritePaletteTiff(const std::string &path, std::uint32_t width, std::uint32_t height, std::uint16_t bits,
                      std::uint16_t scale, bool tiled) {
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    // libtiff takes 2^bits entries from each of the three arrays: 256, 16 or 2 here. Shorter
    // arrays would be read past their end. Entries from 7 on stay black.
    const std::size_t entries = std::size_t(1) << bits;
    std::vector<std::uint16_t> red(entries), green(entries), blue(entries);
    // The second condition matters for 1-bit indexes, whose map has room for two entries only.
    for (std::size_t i = 0; i < 7 && i < entries; ++i) {
        red[i] = static_cast<std::uint16_t>(40 * i * scale);
        // Green is the largest value, 255 * scale for entry 0. With scale 257 that is 65535, the
        // most 16 bits hold, so a larger scale would wrap.
        green[i] = static_cast<std::uint16_t>((255 - 30 * i) * scale);
        blue[i] = static_cast<std::uint16_t>(17 * i * scale);
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    auto index = [](std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>((x + 3 * y) % 7); };
    // Tiles are filled with one index a byte, with no packing, so this branch is right for 8-bit
    // indexes only; the test uses it with no other depth.
    if (tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
        std::vector<std::uint8_t> tile(256);
        for (std::uint32_t y0 = 0; y0 < height; y0 += 16)
            for (std::uint32_t x0 = 0; x0 < width; x0 += 16) {
                // Every tile is written at its full 16 x 16, past the image's edge too, where the
                // pattern simply goes on. An image of 21 x 19 takes four tiles, and a reader must
                // drop the surplus columns and rows.
                for (std::uint32_t y = 0; y < 16; ++y)
                    for (std::uint32_t x = 0; x < 16; ++x)
                        tile[y * 16 + x] = index(x0 + x, y0 + y);
                ASSERT_GE(TIFFWriteTile(tif, tile.data(), x0, y0, 0, 0), 0);
            }
    } else {
        // The 19 rows of the test make three strips of 5 and a last one of 4.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 5);
        // Rounded up to whole bytes: 21 pixels take 3 bytes at 1 bit, 11 at 4 bits and 21 at 8
        // bits.
        std::vector<std::uint8_t> row((std::size_t(width) * bits + 7) / 8);
        for (std::uint32_t y = 0; y < height; ++y) {
            // The indexes are OR-ed in below, so bits left from the row before would corrupt this
            // one.
            std::fill(row.begin(), row.end(), 0);
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::size_t bit = std::size_t(x) * bits;
                // Without the mask an index too large for the depth would spill into its
                // neighbours. At 1 bit, index 5 becomes 1 and index 6 becomes 0.
                const unsigned value = index(x, y) & ((1u << bits) - 1);
                // The first pixel goes into the highest bits. At 4 bits, x = 0 is shifted by 4 and
                // x = 1 by 0, into the same byte. This relies on a depth that divides 8, so that
                // no index straddles two bytes.
                row[bit / 8] |= static_cast<std::uint8_t>(value << (8 - bits - bit % 8));
            }
            ASSERT_GE(TIFFWriteScanline(tif, row.data(), y, 0), 0);
        }
    }
    TIFFClose(tif);
}

TEST(PaletteImages, TiffIsExpandedToRgb) {
    TempDir dir;
    struct Case {
        std::uint16_t bits;
        std::uint16_t scale; // 257: an 8-bit map scaled to 16 bits; 1: an old 8-bit map; 200: a 16-bit map
        bool tiled;
        // The depth the reader must choose from the values in the map. With scale 200, entry 1 has
        // red 8000, which is no multiple of 257, so 8 bits could not hold it exactly.
        std::uint32_t outBits;
    };
    for (const Case &c : {Case{8, 257, false, 8}, Case{4, 257, false, 8}, Case{1, 257, false, 8},
                          Case{8, 1, false, 8}, Case{8, 200, false, 16}, Case{8, 257, true, 8}}) {
        SCOPED_TRACE(std::to_string(c.bits) + "-bit indexes, scale " + std::to_string(c.scale) +
                     (c.tiled ? ", tiled" : ""));
        const std::string path = dir.Path("palette.tif");
        WritePaletteTiff(path, 21, 19, c.bits, c.scale, c.tiled);
        for (unsigned threads : {1u, 3u}) {
            Image image = ReadInSteps(path, threads);
            ASSERT_EQ(image.info.channels, 3u);
            ASSERT_EQ(image.info.bitsPerSample, c.outBits);
            for (std::uint32_t y = 0; y < 19; ++y)
                for (std::uint32_t x = 0; x < 21; ++x) {
                    // 1-bit indexes keep only the low bit.
                    const std::uint32_t i = ((x + 3 * y) % 7) & ((1u << c.bits) - 1);
                    const std::uint32_t expected[3] = {40 * i, 255 - 30 * i, 17 * i};
                    for (std::uint32_t k = 0; k < 3; ++k) {
                        const std::size_t at = (std::size_t(y) * 21 + x) * 3 + k;
                        std::uint32_t got = image.pixels[at];
                        // at counts samples, so a 16-bit sample starts at byte 2 * at. memcpy
                        // reads it in the machine's own byte order, which is the order the reader
                        // is expected to deliver, and needs no alignment.
                        if (c.outBits == 16) {
                            std::uint16_t v;
                            std::memcpy(&v, &image.pixels[2 * at], 2);
                            got = v;
                        }
                        // 16-bit output keeps the map's values as stored, 40 * 200 = 8000 for red
                        // of entry 1. 8-bit output gives the unscaled 40, whether the map held
                        // 10280 or 40.
                        const std::uint32_t want = c.outBits == 16 ? expected[k] * c.scale : expected[k];
                        ASSERT_EQ(got, want) << "at " << x << ", " << y;
                    }
                }
        }
    }
}

} // namespace

namespace {

// A damaged file whose deflate strips each hold more data than the strip:
// libtiff decodes such a strip whole and row by row differently, so the
// reader decodes it the same way for every number of workers.
TEST(DamagedTiff, OverlongDeflateStripsReadAlikeOnEveryThreadCount) {
    TempDir dir;
    const std::string path = dir.Path("overlong.tif");
    const std::uint32_t width = 97, height = 40, rowsPerStrip = 8;
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    // Eleven rows for a strip of eight: at 97 * 6 = 582 bytes a row, each strip inflates to 6402
    // bytes where 4656 belong.
    Image noise = ScanImage(width, rowsPerStrip + 3, 16, 3, 8);
    for (std::uint32_t strip = 0; strip < height / rowsPerStrip; ++strip) {
        uLongf size = compressBound(static_cast<uLong>(noise.pixels.size()));
        std::vector<Bytef> packed(size);
        ASSERT_EQ(compress(packed.data(), &size, noise.pixels.data(), static_cast<uLong>(noise.pixels.size())), Z_OK);
        // A raw strip is stored as given, without encoding or a check of its decoded length, which
        // is how the surplus gets into the file. It also bypasses the predictor, so decoding does
        // not give the noise back, and the test compares the outcomes with each other only.
        ASSERT_GE(TIFFWriteRawStrip(tif, strip, packed.data(), static_cast<tmsize_t>(size)), 0);
    }
    TIFFClose(tif);
    std::string first;
    for (unsigned threads : {1u, 3u, 5u}) {
        std::string error;
        auto reader = tintara::imageio::OpenTiffReader(path, threads, error);
        ASSERT_NE(reader, nullptr) << error;
        std::vector<std::uint8_t> rows(reader->Info().RowBytes() * height);
        // All 40 rows in one call, which spans the five strips and so gives several workers
        // something to share.
        const bool ok = reader->ReadRows(rows.data(), height, error);
        // Either the rows or the error text. Refusing the file is accepted too, as long as every
        // thread count refuses it with the same message.
        std::string outcome = ok ? std::string(rows.begin(), rows.end()) : "failed: " + error;
        // An outcome is never empty, as it holds either 40 rows or the word failed, so this is
        // true for 1 thread only, whose outcome becomes the reference.
        if (first.empty())
            first = outcome;
        else
            EXPECT_TRUE(outcome == first) << threads << " threads read other rows than 1";
    }
}

// What a reader may obtain for data it has not yet seen: 4096 times the
// file's size (more than LZW expands), but always 16 MiB; anything for a
// stream, whose size is unknown (its readers bound it themselves).
TEST(ReaderMemory, PlausibleDecodedBytesOfAFile) {
    const std::size_t kAlways = std::size_t(16) << 20;
    const struct {
        // Signed, because -1 marks a stream.
        std::int64_t fileSize;
        std::size_t expected;
    } cases[] = {
        {-1, SIZE_MAX},
        {0, kAlways},
        {1000, kAlways},
        {4096, kAlways},
        {4097, std::size_t(4097) * 4096},
        {std::int64_t(1) << 16, std::size_t(256) << 20},
    };
    // The product reaches the floor at 4096 * 4096 = 16 MiB exactly, so 4097 is the first size for
    // which it counts, giving 4096 bytes more. A file of 64 KiB may take 256 MiB.
    for (const auto &c : cases)
        EXPECT_EQ(tintara::imageio::PlausibleDecodedBytes(c.fileSize), c.expected) << c.fileSize;
}

} // namespace

namespace {

// What the user is told when an input does not open: the path as given and
// the cause, so that a mistyped name reads differently from a folder.
TEST(InputFiles, SayWhyAnInputDoesNotOpen) {
    TempDir dir;
    const std::string file = dir.Path("scan.tif");
    // The file stays empty, as it is never opened as an input. It is there so that the second case
    // has a path that goes through something other than a folder.
    std::FILE *made = std::fopen(file.c_str(), "wb");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
    struct Case {
        std::string path;
        std::string error;
    };
    // The first two end in the system's own texts for ENOENT and ENOTDIR, so they expect English
    // messages. The third, the folder itself, has a text without the part about opening.
    const Case cases[] = {
        {dir.Path("scna.tif"), ": cannot open for reading: No such file or directory"},
        {file + "/scan.tif", ": cannot open for reading: Not a directory"},
        {dir.Path(""), ": is a directory"},
    };
    for (const Case &c : cases) {
        // A new object for each case, so that no state of a failed Open reaches the next one.
        tintara::imageio::InputFile input;
        std::string error;
        EXPECT_FALSE(input.Open(c.path, error)) << c.path;
        EXPECT_EQ(error, c.path + c.error);
    }
}

} // namespace
