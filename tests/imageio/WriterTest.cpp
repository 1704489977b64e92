// The writers give the same bytes for every number of workers, files that
// libtiff, libpng and libjpeg decode to the pixels written, and sizes close
// to those of the libraries' own single-threaded encoders.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdlib>

#include "CodecTestSupport.h"

namespace {

using namespace codectest;
using tintara::imageio::Compression;
using tintara::imageio::ImageFormat;
using tintara::imageio::Predictor;
using tintara::imageio::WriteOptions;

struct Codec {
    const char *name;
    ImageFormat format;
    Compression compression;
    Predictor predictor;
    std::uint16_t tiffCompression; // what the TIFF must say, 0 for other formats
    std::uint16_t tiffPredictor;
};

void PrintTo(const Codec &c, std::ostream *os) { *os << c.name; }

struct Size {
    std::uint32_t width, height, bits, channels;
};

// One pixel, one row, one column; strips (of 256 KiB) and PNG bands (of
// 1 MiB) that do not divide the height; rows longer than a strip.
const Size kSizes[] = {{1, 1, 8, 3},     {37, 1, 16, 3},   {1, 53, 8, 4},    {301, 331, 16, 3},
                       {513, 700, 8, 3}, {1000, 300, 16, 4}, {45000, 3, 8, 3}};

const unsigned kThreadCounts[] = {1, 2, 5};

class EveryCodec : public ::testing::TestWithParam<Codec> {};

Image Decode(const std::string &path, const Codec &codec) {
    switch (codec.format) {
    case ImageFormat::Tiff: {
        TiffFacts facts;
        Image image = DecodeTiff(path, &facts);
        EXPECT_EQ(facts.compression, codec.tiffCompression);
        EXPECT_EQ(facts.predictor, codec.tiffPredictor);
        return image;
    }
    case ImageFormat::Png:
        return DecodePng(path);
    case ImageFormat::Jpeg:
        return DecodeJpeg(path);
    case ImageFormat::Pnm: {
        Image image;
        std::string error;
        if (!tintara::imageio::ReadPnmImage(path, image, error))
            throw std::runtime_error(error);
        return image;
    }
    }
    return {};
}

TEST_P(EveryCodec, SameBytesForEveryThreadCountAndPixelsDecodeBack) {
    const Codec &codec = GetParam();
    if (codec.tiffCompression && !TIFFIsCODECConfigured(codec.tiffCompression))
        GTEST_SKIP() << "libtiff lacks this codec";
    TempDir dir;
    for (const Size &size : kSizes) {
        if (codec.format == ImageFormat::Jpeg && (size.bits != 8 || size.channels != 3))
            continue;
        if (codec.format == ImageFormat::Pnm && size.channels != 3)
            continue;
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) + ", " +
                     std::to_string(size.bits) + "-bit, " + std::to_string(size.channels) + " channels");
        Image image = ScanImage(size.width, size.height, size.bits, size.channels, size.width);
        image.info.format = ImageFormat::Pnm; // no input codec to follow
        std::string first;
        for (unsigned threads : kThreadCounts) {
            WriteOptions options;
            options.format = codec.format;
            options.compression = codec.compression;
            options.predictor = codec.predictor;
            options.threads = threads;
            const std::string path = dir.Path("out" + std::to_string(threads));
            WriteThrough(path, image, options, threads == 2 ? 1 : 7);
            std::string bytes = FileBytes(path);
            if (first.empty()) {
                first = bytes;
                Image back = Decode(path, codec);
                ASSERT_EQ(back.info.width, image.info.width);
                ASSERT_EQ(back.info.height, image.info.height);
                ASSERT_EQ(back.info.channels, image.info.channels);
                ASSERT_EQ(back.pixels.size(), image.pixels.size());
                if (codec.format != ImageFormat::Jpeg) {
                    EXPECT_TRUE(back.pixels == image.pixels);
                } else {
                    // Lossy, but at quality 95 without chroma subsampling
                    // every sample stays close.
                    int worst = 0;
                    for (std::size_t i = 0; i < image.pixels.size(); ++i)
                        worst = std::max(worst, std::abs(int(back.pixels[i]) - int(image.pixels[i])));
                    EXPECT_LE(worst, 24);
                }
            } else {
                EXPECT_TRUE(bytes == first) << threads << " threads wrote other bytes than 1";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Writers, EveryCodec,
    ::testing::Values(
        Codec{"tiff_none", ImageFormat::Tiff, Compression::None, Predictor::Input, COMPRESSION_NONE, 1},
        Codec{"tiff_lzw", ImageFormat::Tiff, Compression::Lzw, Predictor::Input, COMPRESSION_LZW, 1},
        Codec{"tiff_lzw_predictor", ImageFormat::Tiff, Compression::Lzw, Predictor::Horizontal,
              COMPRESSION_LZW, 2},
        Codec{"tiff_deflate", ImageFormat::Tiff, Compression::Deflate, Predictor::Input,
              COMPRESSION_ADOBE_DEFLATE, 1},
        Codec{"tiff_deflate_predictor", ImageFormat::Tiff, Compression::Deflate, Predictor::Horizontal,
              COMPRESSION_ADOBE_DEFLATE, 2},
        Codec{"tiff_zstd", ImageFormat::Tiff, Compression::Zstd, Predictor::None, COMPRESSION_ZSTD, 1},
        Codec{"png", ImageFormat::Png, Compression::Input, Predictor::Input, 0, 1},
        Codec{"jpeg", ImageFormat::Jpeg, Compression::Input, Predictor::Input, 0, 1},
        Codec{"pnm", ImageFormat::Pnm, Compression::Input, Predictor::Input, 0, 1}),
    [](const ::testing::TestParamInfo<Codec> &param) { return std::string(param.param.name); });

// The parallel encoders split the data as the libraries' own encoders do
// not; the files stay within 3 % of theirs.
TEST(WriterSize, DeflateTiffCloseToLibtiff) {
    TempDir dir;
    Image image = ScanImage(700, 900, 16, 3, 5);
    image.info.format = ImageFormat::Pnm;
    for (Predictor predictor : {Predictor::None, Predictor::Horizontal}) {
        WriteOptions options;
        options.compression = Compression::Deflate;
        options.predictor = predictor;
        options.threads = 4;
        WriteThrough(dir.Path("ours.tif"), image, options);
        const std::uint32_t rowsPerStrip = (256u << 10) / static_cast<std::uint32_t>(image.info.RowBytes());
        WriteTiffWithLibtiff(dir.Path("theirs.tif"), image, COMPRESSION_ADOBE_DEFLATE,
                             predictor == Predictor::None ? PREDICTOR_NONE : PREDICTOR_HORIZONTAL, rowsPerStrip);
        const double ours = double(FileBytes(dir.Path("ours.tif")).size());
        const double theirs = double(FileBytes(dir.Path("theirs.tif")).size());
        EXPECT_LT(std::abs(ours - theirs) / theirs, 0.03) << ours << " bytes against " << theirs;
    }
}

TEST(WriterSize, PngCloseToLibpng) {
    TempDir dir;
    // Several bands, each deflated on its own.
    Image image = ScanImage(1200, 700, 16, 3, 9);
    image.info.format = ImageFormat::Pnm;
    WriteOptions options;
    options.format = ImageFormat::Png;
    options.threads = 4;
    WriteThrough(dir.Path("ours.png"), image, options);
    WritePngWithLibpng(dir.Path("theirs.png"), image);
    const double ours = double(FileBytes(dir.Path("ours.png")).size());
    const double theirs = double(FileBytes(dir.Path("theirs.png")).size());
    EXPECT_LT(std::abs(ours - theirs) / theirs, 0.03) << ours << " bytes against " << theirs;
}

// Each band is deflated on its own and joined to the next through an empty
// stored block; libpng reads the joined stream back exactly at every level,
// for both depths (bands of other sizes, so other bit positions at their
// ends), and every thread count writes the same bytes.
TEST(WriterBands, PngOfManyBandsDecodesExactlyAtEveryLevel) {
    TempDir dir;
    for (std::uint32_t bits : {8u, 16u}) {
        Image image = ScanImage(1100, 1000, bits, 3, 4 + bits);
        image.info.format = ImageFormat::Pnm;
        for (int level : {0, 1, tintara::imageio::kDefaultLevel, 6, 9}) {
            SCOPED_TRACE("bits " + std::to_string(bits) + ", level " + std::to_string(level));
            WriteOptions options;
            options.format = ImageFormat::Png;
            options.level = level;
            options.threads = 3;
            WriteThrough(dir.Path("bands.png"), image, options);
            const Image back = DecodePng(dir.Path("bands.png"));
            EXPECT_TRUE(back.pixels == image.pixels);
            options.threads = 1;
            const std::string bytes = FileBytes(dir.Path("bands.png"));
            WriteThrough(dir.Path("one.png"), image, options);
            EXPECT_TRUE(FileBytes(dir.Path("one.png")) == bytes);
        }
    }
}

// Without --predictor the output keeps the input's: none for a TIFF
// without one, horizontal for a TIFF with one, none for other formats.
TEST(WriterChoices, PredictorFollowsTheInput) {
    TempDir dir;
    Image image = ScanImage(40, 30, 16, 3, 2);
    struct Case {
        ImageFormat inputFormat;
        std::uint16_t inputPredictor;
        std::uint16_t expected;
    };
    for (const Case &c : {Case{ImageFormat::Tiff, PREDICTOR_NONE, PREDICTOR_NONE},
                          Case{ImageFormat::Tiff, PREDICTOR_HORIZONTAL, PREDICTOR_HORIZONTAL},
                          Case{ImageFormat::Png, 0, PREDICTOR_NONE}}) {
        image.info.format = c.inputFormat;
        image.info.tiffCompression = c.inputFormat == ImageFormat::Tiff ? COMPRESSION_ADOBE_DEFLATE : 0;
        image.info.tiffPredictor = c.inputPredictor;
        WriteOptions options;
        WriteThrough(dir.Path("out.tif"), image, options);
        TiffFacts facts;
        Image back = DecodeTiff(dir.Path("out.tif"), &facts);
        EXPECT_EQ(facts.compression, COMPRESSION_ADOBE_DEFLATE);
        EXPECT_EQ(facts.predictor, c.expected);
        EXPECT_TRUE(back.pixels == image.pixels);
    }
}

TEST(WriterChoices, LevelsOutOfRangeAreRefused) {
    Image image = ScanImage(4, 4, 8, 3, 1);
    struct Case {
        ImageFormat format;
        Compression compression;
        int level;
        const char *message;
    };
    for (const Case &c : {Case{ImageFormat::Tiff, Compression::Deflate, 13, "deflate level must be 0 to 12"},
                          Case{ImageFormat::Tiff, Compression::Lzw, 6, "a level applies to deflate and zstd compression only"},
                          Case{ImageFormat::Tiff, Compression::Zstd, 0, "zstd level must be 1 to 22"},
                          Case{ImageFormat::Png, Compression::Input, 10, "PNG deflate level must be 0 to 9"}}) {
        WriteOptions options;
        options.format = c.format;
        options.compression = c.compression;
        options.level = c.level;
        std::FILE *file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        std::string error;
        auto writer = tintara::imageio::CreateImageWriter(file, "out", image.info, options, error);
        EXPECT_EQ(writer, nullptr);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // The library says what is wrong; the flag that mends it is the program's to name.
        EXPECT_EQ(error.find("--"), std::string::npos) << error;
        writer.reset();
        std::fclose(file);
    }
}

TEST(WriterChoices, JpegRefusesWhatItCannotHold) {
    std::string why;
    Image deep = ScanImage(4, 4, 16, 3, 1);
    EXPECT_FALSE(tintara::imageio::CanWrite(ImageFormat::Jpeg, deep.info, why));
    EXPECT_NE(why.find("8 bits per sample"), std::string::npos) << why;
    Image alpha = ScanImage(4, 4, 8, 4, 1);
    EXPECT_FALSE(tintara::imageio::CanWrite(ImageFormat::Jpeg, alpha.info, why));
    EXPECT_NE(why.find("extra channel"), std::string::npos) << why;
}

} // namespace
