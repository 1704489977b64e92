// The writers give the same bytes for every number of workers, files that
// libtiff, libpng and libjpeg decode to the pixels written, and sizes close
// to those of the libraries' own single-threaded encoders.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>

#include "CodecTestSupport.h"

namespace {

using namespace codectest;
using tintara::imageio::Compression;
using tintara::imageio::ImageFormat;
using tintara::imageio::Predictor;
using tintara::imageio::WriteOptions;

// One row of the codec table: what is asked of the writer, and the tags a TIFF must then carry
// when libtiff reads it back.
struct Codec {
    const char *name;
    ImageFormat format;
    Compression compression;
    Predictor predictor;
    std::uint16_t tiffCompression; // what the TIFF must say, 0 for other formats
    // Checked in the TIFF branch of Decode alone; the 1 in the other formats' rows is not read.
    std::uint16_t tiffPredictor;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Codec.
// Without it a failure would print the bytes of the struct in place of the name.
void PrintTo(const Codec &c, std::ostream *os) { *os << c.name; }

struct Size {
    std::uint32_t width, height, bits, channels;
};

// One pixel, one row, one column; strips (of 256 KiB) and PNG bands (of
// 1 MiB) that do not divide the height; rows longer than a strip.
const Size kSizes[] = {{1, 1, 8, 3},     {37, 1, 16, 3},   {1, 53, 8, 4},    {301, 331, 16, 3},
                       {513, 700, 8, 3}, {1000, 300, 16, 4}, {45000, 3, 8, 3}};

// The count 1 must come first: the file it gives is the one that is decoded and that the others
// are compared with, and the failure message below says so.
const unsigned kThreadCounts[] = {1, 2, 5};

// Needs no state of its own; it only carries the Codec parameter to the test.
class EveryCodec : public ::testing::TestWithParam<Codec> {};

// Reads a written file back with a decoder chosen by format. For TIFF it also checks the tags,
// since right pixels alone would not show that the compression asked for was used.
Image Decode(const std::string &path, const Codec &codec) {
    switch (codec.format) {
    case ImageFormat::Tiff: {
        TiffFacts facts;
        Image image = DecodeTiff(path, &facts);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that returns an Image.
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
        // PNM goes through the project's own reader. That reports failure by its return value, so
        // it is turned into an exception here, which GoogleTest counts as a failed test.
        if (!tintara::imageio::ReadPnmImage(path, image, error))
            throw std::runtime_error(error);
        return image;
    }
    }
    return {};
}

// Decodes only the first file of a size. The files of the other thread counts must equal it byte
// for byte, so what holds for its pixels holds for theirs.
TEST_P(EveryCodec, SameBytesForEveryThreadCountAndPixelsDecodeBack) {
    const Codec &codec = GetParam();
    // Codecs such as zstd are optional when libtiff is built, and a missing one skips the test.
    // The 0 of the other formats ends the condition before libtiff is asked.
    if (codec.tiffCompression && !TIFFIsCODECConfigured(codec.tiffCompression))
        GTEST_SKIP() << "libtiff lacks this codec";
    TempDir dir;
    for (const Size &size : kSizes) {
        // Leaves three of the seven sizes for JPEG: 1 x 1, 513 x 700 and 45000 x 3. The skipped
        // ones have 16 bits or a fourth channel, which JpegRefusesWhatItCannotHold covers.
        if (codec.format == ImageFormat::Jpeg && (size.bits != 8 || size.channels != 3))
            continue;
        // Drops the two four-channel sizes; PNM is still tried at both bit depths.
        if (codec.format == ImageFormat::Pnm && size.channels != 3)
            continue;
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) + ", " +
                     std::to_string(size.bits) + "-bit, " + std::to_string(size.channels) + " channels");
        Image image = ScanImage(size.width, size.height, size.bits, size.channels, size.width);
        image.info.format = ImageFormat::Pnm; // no input codec to follow
        // Bytes of the file written with one thread. Being empty marks that there is no reference
        // yet, so it must start afresh for each size.
        std::string first;
        for (unsigned threads : kThreadCounts) {
            WriteOptions options;
            options.format = codec.format;
            options.compression = codec.compression;
            options.predictor = codec.predictor;
            options.threads = threads;
            const std::string path = dir.Path("out" + std::to_string(threads));
            // The last argument is 1 for two threads and 7 for one and five, so the bytes must not
            // depend on it either.
            WriteThrough(path, image, options, threads == 2 ? 1 : 7);
            std::string bytes = FileBytes(path);
            if (first.empty()) {
                first = bytes;
                Image back = Decode(path, codec);
                ASSERT_EQ(back.info.width, image.info.width);
                ASSERT_EQ(back.info.height, image.info.height);
                ASSERT_EQ(back.info.channels, image.info.channels);
                // Fatal, as the JPEG loop below indexes both buffers up to the size of the
                // input's.
                ASSERT_EQ(back.pixels.size(), image.pixels.size());
                if (codec.format != ImageFormat::Jpeg) {
                    // Compared as a bool: EXPECT_EQ would print parts of both buffers on failure.
                    EXPECT_TRUE(back.pixels == image.pixels);
                } else {
                    // Lossy, but at quality 95 without chroma subsampling
                    // every sample stays close.
                    int worst = 0;
                    // Only 8-bit images get here, so one byte is one sample and the difference of
                    // two bytes is that sample's error.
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

// The last argument turns the row's name into the end of the test's name, so names must be unique
// and hold only letters, digits and underscores. Rows with Predictor::Input expect no predictor,
// because the test marks its image as PNM and there is no TIFF predictor to follow.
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
        // Gives libtiff strips of at most 256 KiB, so that the sizes differ by the encoder and not
        // by the layout. A row is 700 * 3 * 2 = 4200 bytes, and 262144 / 4200 gives 62 rows, so 15
        // strips for 900 rows. A row above 256 KiB would give 0.
        const std::uint32_t rowsPerStrip = (256u << 10) / static_cast<std::uint32_t>(image.info.RowBytes());
        WriteTiffWithLibtiff(dir.Path("theirs.tif"), image, COMPRESSION_ADOBE_DEFLATE,
                             predictor == Predictor::None ? PREDICTOR_NONE : PREDICTOR_HORIZONTAL, rowsPerStrip);
        const double ours = double(FileBytes(dir.Path("ours.tif")).size());
        const double theirs = double(FileBytes(dir.Path("theirs.tif")).size());
        // The bound holds in both directions: against 1,000,000 bytes, a file of 970,000 or less
        // fails just as one of 1,030,000 or more does.
        EXPECT_LT(std::abs(ours - theirs) / theirs, 0.03) << ours << " bytes against " << theirs;
    }
}

// Rows of 1200 * 3 * 2 = 7200 bytes times 700 make about 4.8 MiB, which is five bands of 1 MiB
// with the last one partly filled.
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
        // Only the record of where the image came from changes between the cases. The pixels stay
        // the same, so a difference in the output comes from that record.
        image.info.format = c.inputFormat;
        image.info.tiffCompression = c.inputFormat == ImageFormat::Tiff ? COMPRESSION_ADOBE_DEFLATE : 0;
        image.info.tiffPredictor = c.inputPredictor;
        // Left at the defaults on purpose: following the input is what happens when nothing is
        // asked for.
        WriteOptions options;
        WriteThrough(dir.Path("out.tif"), image, options);
        TiffFacts facts;
        Image back = DecodeTiff(dir.Path("out.tif"), &facts);
        // Deflate is expected in all three cases: the TIFF cases take it from the input, while the
        // PNG case has no TIFF compression to follow and shows what the writer picks by itself.
        EXPECT_EQ(facts.compression, COMPRESSION_ADOBE_DEFLATE);
        EXPECT_EQ(facts.predictor, c.expected);
        // libtiff undoes the predictor that the tag names, so a tag that disagrees with the data
        // would show here as wrong pixels.
        EXPECT_TRUE(back.pixels == image.pixels);
    }
}

// Each codec's range, both ends taken and one step past refused.
TEST(WriterChoices, LevelsOutOfRangeAreRefused) {
    Image image = ScanImage(4, 4, 8, 3, 1);
    struct Case {
        ImageFormat format;
        Compression compression;
        int level;
        int quality;
        const char *message; // nullptr: taken
    };
    // q: no quality asked for, as for formats that take none.
    const int q = tintara::imageio::kDefaultQuality, d = tintara::imageio::kDefaultLevel;
    for (const Case &c : {Case{ImageFormat::Tiff, Compression::Deflate, 0, q, nullptr},
                          Case{ImageFormat::Tiff, Compression::Deflate, 12, q, nullptr},
                          Case{ImageFormat::Tiff, Compression::Deflate, 13, q, "deflate level must be 0 to 12"},
                          Case{ImageFormat::Tiff, Compression::Lzw, 6, q, "a level applies to deflate and zstd compression only"},
                          Case{ImageFormat::Tiff, Compression::Zstd, 1, q, nullptr},
                          Case{ImageFormat::Tiff, Compression::Zstd, 19, q, nullptr},
                          Case{ImageFormat::Tiff, Compression::Zstd, 0, q, "zstd level must be 1 to 19"},
                          Case{ImageFormat::Tiff, Compression::Zstd, 20, q,
                               "zstd level must be 1 to 19 (higher levels take far more memory"},
                          Case{ImageFormat::Png, Compression::Input, 0, q, nullptr},
                          Case{ImageFormat::Png, Compression::Input, 9, q, nullptr},
                          Case{ImageFormat::Png, Compression::Input, 10, q, "PNG deflate level must be 0 to 9"},
                          Case{ImageFormat::Jpeg, Compression::Input, d, 1, nullptr},
                          Case{ImageFormat::Jpeg, Compression::Input, d, 100, nullptr},
                          Case{ImageFormat::Jpeg, Compression::Input, d, 0, "JPEG quality must be 1 to 100"},
                          Case{ImageFormat::Jpeg, Compression::Input, d, 101, "JPEG quality must be 1 to 100"}}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.format)) + " level " + std::to_string(c.level) + " quality " +
                     std::to_string(c.quality));
        WriteOptions options;
        options.format = c.format;
        options.compression = c.compression;
        options.level = c.level;
        options.quality = c.quality;
        std::FILE *file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        std::string error;
        auto writer = tintara::imageio::CreateImageWriter(file, "out", image.info, options, error);
        if (c.message == nullptr) {
            EXPECT_NE(writer, nullptr) << error;
        } else {
            EXPECT_EQ(writer, nullptr);
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
            // The library says what is wrong; the flag that mends it is the program's to name.
            EXPECT_EQ(error.find("--"), std::string::npos) << error;
        }
        writer.reset();
        std::fclose(file);
    }
    // The highest level taken.
    WriteOptions options;
    options.format = ImageFormat::Tiff;
    options.compression = Compression::Zstd;
    options.level = 19;
    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::string error;
    EXPECT_NE(tintara::imageio::CreateImageWriter(file, "out", image.info, options, error), nullptr) << error;
    std::fclose(file);
}

// Each image breaks one rule only, 16 bits with three channels and then four channels with 8 bits,
// so each reason can be told from the other. CanWrite needs just the image's description and no
// file.
TEST(WriterChoices, JpegRefusesWhatItCannotHold) {
    std::string why;
    Image deep = ScanImage(4, 4, 16, 3, 1);
    EXPECT_FALSE(tintara::imageio::CanWrite(ImageFormat::Jpeg, deep.info, why));
    EXPECT_NE(why.find("8 bits per sample"), std::string::npos) << why;
    Image alpha = ScanImage(4, 4, 8, 4, 1);
    EXPECT_FALSE(tintara::imageio::CanWrite(ImageFormat::Jpeg, alpha.info, why));
    EXPECT_NE(why.find("extra channel"), std::string::npos) << why;
}

// Classic TIFF's offsets are 32 bits: an image whose data could pass 3 GiB
// is written as BigTIFF, decided from the header before any row.
TEST(WriterChoices, BigTiffBeyondThreeGibibytesOfImageData) {
    const std::uint64_t kLimit = std::uint64_t(3) << 30;
    // 16-bit RGB rows of 2^20 pixels: 6 MiB a row, 512 rows make 3 GiB.
    for (const std::uint32_t height : {1u, 512u, 513u}) {
        SCOPED_TRACE(height);
        tintara::imageio::ImageInfo info;
        info.format = ImageFormat::Tiff;
        info.width = 1u << 20;
        info.height = height;
        info.bitsPerSample = 16;
        info.channels = 3;
        WriteOptions options;
        options.format = ImageFormat::Tiff;
        options.compression = Compression::None;
        std::FILE *file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        std::string error;
        auto writer = tintara::imageio::CreateImageWriter(file, "big.tif", info, options, error);
        ASSERT_NE(writer, nullptr) << error;
        std::fflush(file);
        std::rewind(file);
        unsigned char header[4] = {};
        ASSERT_EQ(std::fread(header, 1, 4, file), 4u);
        const bool big = std::uint64_t(info.RowBytes()) * height > kLimit;
        // 42 for classic TIFF, 43 for BigTIFF, in the file's byte order.
        const int magic = header[0] == 'I' ? header[2] | header[3] << 8 : header[2] << 8 | header[3];
        EXPECT_EQ(magic, big ? 43 : 42);
        writer.reset();
        std::fclose(file);
    }
}

// Strips of about 256 KiB: as many whole rows as fit, at least one, at
// most the image's.
TEST(WriterChoices, StripsOfAbout256KiB) {
    const struct {
        std::uint32_t width, height, bits, channels, rowsPerStrip;
    } cases[] = {
        {1000, 300, 8, 3, 87},  // 3000-byte rows: 262144 / 3000 = 87.4
        {1024, 300, 16, 4, 32}, // 8 KiB rows: exactly 32
        {45000, 3, 8, 3, 1},    // a row longer than a strip
        {10, 20, 8, 3, 20},     // the whole image in one strip
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const Image image = ScanImage(c.width, c.height, c.bits, c.channels, 1);
        WriteOptions options;
        options.format = ImageFormat::Tiff;
        options.compression = Compression::Deflate;
        const std::string path = dir.Path("strips.tif");
        WriteThrough(path, image, options);
        TIFF *tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        std::uint32_t rows = 0;
        EXPECT_EQ(TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rows), 1);
        EXPECT_EQ(rows, c.rowsPerStrip);
        TIFFClose(tif);
    }
}

// JPEG output is baseline YCbCr without chroma subsampling, at quality 95
// unless told.
TEST(WriterChoices, JpegIsBaselineFourFourFourAtQuality95) {
    TempDir dir;
    const Image image = ScanImage(40, 24, 8, 3, 9);
    auto written = [&](int quality) {
        WriteOptions options;
        options.format = ImageFormat::Jpeg;
        if (quality != 0)
            options.quality = quality;
        const std::string path = dir.Path("q" + std::to_string(quality) + ".jpg");
        WriteThrough(path, image, options);
        return FileBytes(path);
    };
    const std::string byDefault = written(0);
    EXPECT_EQ(byDefault, written(95));
    EXPECT_NE(byDefault, written(94));
    EXPECT_NE(byDefault, written(96));

    jpeg_decompress_struct jpeg;
    jpeg_error_mgr errors;
    jpeg.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&jpeg);
    jpeg_mem_src(&jpeg, reinterpret_cast<const unsigned char *>(byDefault.data()),
                 static_cast<unsigned long>(byDefault.size()));
    ASSERT_EQ(jpeg_read_header(&jpeg, TRUE), JPEG_HEADER_OK);
    EXPECT_FALSE(jpeg.progressive_mode);
    EXPECT_EQ(jpeg.jpeg_color_space, JCS_YCbCr);
    ASSERT_EQ(jpeg.num_components, 3);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(jpeg.comp_info[c].h_samp_factor, 1) << c;
        EXPECT_EQ(jpeg.comp_info[c].v_samp_factor, 1) << c;
    }
    jpeg_destroy_decompress(&jpeg);
}

// The output's format from its name: the extension after the last dot of
// the file's own name, in any case; a dot in a folder's name is none.
TEST(FormatRegistry, FormatFromTheExtension) {
    const struct {
        const char *path;
        bool known;
        ImageFormat format;
    } cases[] = {
        {"scan.tif", true, ImageFormat::Tiff},   {"scan.TIFF", true, ImageFormat::Tiff},
        {"a/b.c/scan.Png", true, ImageFormat::Png}, {"scan.ppm", true, ImageFormat::Pnm},
        {"scan.pnm", true, ImageFormat::Pnm},    {"scan.JPG", true, ImageFormat::Jpeg},
        {"scan.jpeg", true, ImageFormat::Jpeg},  {"scan.tar.tif", true, ImageFormat::Tiff},
        {"scan.tif.bak", false, ImageFormat::Tiff}, {"out.d/scan", false, ImageFormat::Tiff},
        {"out.png\\scan", false, ImageFormat::Tiff}, {"scan", false, ImageFormat::Tiff},
        {"scan.", false, ImageFormat::Tiff},     {"scan.gif", false, ImageFormat::Tiff},
    };
    for (const auto &c : cases) {
        ImageFormat format = ImageFormat::Tiff;
        EXPECT_EQ(tintara::imageio::FormatFromExtension(c.path, format), c.known) << c.path;
        if (c.known) {
            EXPECT_EQ(format, c.format) << c.path;
        }
    }
}

} // namespace
