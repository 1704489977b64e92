// Every format and depth through `tintara correct`: the colour channels
// come out exactly as the exported passes correct the same pixels, extra
// channels come out untouched, and the thread count changes nothing.
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>

#include "ToolTestSupport.h"

namespace {

using namespace tooltest;

// Chooses both the function that writes the input and the extension of the input and output names.
enum class Writer { Pnm, Png, Tiff };

// One row of the format table. `tiff` is read only for Writer::Tiff and `png` only for
// Writer::Png; the other rows leave them at their defaults.
struct Case {
    const char *name;
    Writer writer;
    std::uint32_t bits;
    // Samples a pixel, the three colours included, so anything above 3 is extra channels.
    std::uint32_t channels;
    // Switches three things together: the --positive option, the profile used, and the exported
    // pass that gives the expected pixels.
    bool positive;
    TiffLayout tiff;
    PngLayout png;
};

// `compression` is the TIFF tag's own value: 1 none, 5 LZW, 8 deflate, 32773 PackBits. Tile size,
// strip size and sample format keep the TiffLayout defaults.
TiffLayout Tiff(std::uint16_t compression, bool planar, bool tiled, bool bigEndian,
                std::vector<std::uint16_t> extras = {}) {
    TiffLayout layout;
    layout.compression = compression;
    layout.planar = planar;
    layout.tiled = tiled;
    layout.bigEndian = bigEndian;
    layout.extraKinds = std::move(extras);
    return layout;
}

PngLayout Png(bool interlaced) {
    PngLayout layout;
    layout.interlaced = interlaced;
    return layout;
}

// In the TIFF rows `channels` must be 3 plus the number of extra kinds: {2} goes with 4 and {2, 0}
// with 5. PNG rows need no such list, since WritePngDirect can tell RGB from RGBA by the channel
// count.
const Case kCases[] = {
    {"pnm8", Writer::Pnm, 8, 3, false, {}, {}},
    {"pnm16", Writer::Pnm, 16, 3, false, {}, {}},
    {"pnm16_positive", Writer::Pnm, 16, 3, true, {}, {}},
    {"png8", Writer::Png, 8, 3, false, {}, Png(false)},
    {"png16_interlaced", Writer::Png, 16, 3, false, {}, Png(true)},
    {"png16_alpha", Writer::Png, 16, 4, false, {}, Png(false)},
    {"png8_alpha_positive", Writer::Png, 8, 4, true, {}, Png(false)},
    {"tiff8_lzw", Writer::Tiff, 8, 3, false, Tiff(5, false, false, false), {}},
    {"tiff16_deflate_bigendian", Writer::Tiff, 16, 3, true, Tiff(8, false, false, true), {}},
    {"tiff16_planar", Writer::Tiff, 16, 3, false, Tiff(1, true, false, true), {}},
    {"tiff8_tiled_packbits", Writer::Tiff, 8, 3, false, Tiff(32773, false, true, false), {}},
    {"tiff16_planar_tiled_alpha", Writer::Tiff, 16, 4, false, Tiff(8, true, true, false, {2}), {}},
    // An infrared channel beside an alpha channel, as film scanners write.
    {"tiff16_alpha_infrared", Writer::Tiff, 16, 5, true, Tiff(5, false, false, true, {2, 0}), {}},
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class RoundTrip : public ::testing::TestWithParam<Case> {};

// Input and output get the same extension here; changing the format on the way is left to the
// Formats test.
const char *Extension(Writer writer) {
    return writer == Writer::Pnm ? ".ppm" : writer == Writer::Png ? ".png" : ".tif";
}

TEST_P(RoundTrip, MatchesExportedPassAndKeepsExtraChannels) {
    const Case &c = GetParam();
    ScratchDir dir;
    // Odd sizes so rows, strips and tiles do not line up.
    Image image = RandomImage(45, 37, c.bits, c.channels, 7);
    const std::string input = dir.Path(std::string("in") + Extension(c.writer));
    const std::string output = dir.Path(std::string("out") + Extension(c.writer));
    if (c.writer == Writer::Pnm)
        WritePnmDirect(input, image);
    else if (c.writer == Writer::Png)
        WritePngDirect(input, image, c.png);
    else
        WriteTiffDirect(input, image, c.tiff);

    const std::string profile = ExampleProfile(c.positive ? "positive.ini" : "example.ini");
    std::vector<std::string> args = {"correct", "--profile", profile, "-o", output, input};
    // Goes in right after "correct", because the command word has to stay first: correct
    // --positive --profile ...
    if (c.positive)
        args.insert(args.begin() + 1, "--positive");
    RunResult run = RunTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    // A successful run without a terminal prints nothing on standard error, neither warnings nor
    // progress.
    EXPECT_EQ(run.err, "");

    Image result;
    std::string error;
    ASSERT_TRUE(tintara::imageio::ReadImage(output, result, error)) << error;
    // These are ASSERTs because the loop below indexes `result` with the input's dimensions; a
    // smaller result would be read past its end.
    ASSERT_EQ(result.info.width, image.info.width);
    ASSERT_EQ(result.info.height, image.info.height);
    ASSERT_EQ(result.info.bitsPerSample, c.bits);
    ASSERT_EQ(result.info.channels, c.channels);

    // Both sides drop the extra channels: PackedRGB does it for the tool's output, ExportedPass
    // for the input before correcting it.
    EXPECT_EQ(PackedRGB(result), ExportedPass(image, profile, c.positive));
    const std::size_t pixels = std::size_t(image.info.width) * image.info.height;
    // Differences are counted and checked once, so a broken channel gives one failure instead of
    // thousands. The inner loop starts after the colours: with 5 channels it compares 45 * 37 * 2
    // = 3330 samples, with 3 none.
    std::size_t changedExtras = 0;
    for (std::size_t p = 0; p < pixels; ++p)
        for (std::uint32_t s = 3; s < c.channels; ++s)
            changedExtras += SampleAt(result, p * c.channels + s) != SampleAt(image, p * c.channels + s);
    EXPECT_EQ(changedExtras, 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &param) { return param.param.name; });

// Large enough for several bands, with a row size that does not divide the
// band size; every thread count gives the same file, and the right pixels.
TEST(Threads, OutputIsTheSameForEveryThreadCount) {
    ScratchDir dir;
    // A row is 1001 * 3 * 2 = 6006 bytes and the whole image a little over 7 MB.
    Image image = RandomImage(1001, 1203, 16, 3, 11);
    const std::string input = dir.Path("in.tif");
    WriteTiffDirect(input, image, Tiff(8, false, false, false));
    const std::string profile = ExampleProfile("positive.ini");

    // Bytes of the single-threaded output, which the later thread counts are held against.
    std::string first;
    for (const char *threads : {"1", "3", "16"}) {
        const std::string output = dir.Path(std::string("out") + threads + ".tif");
        RunResult run = RunTool({"correct", "-p", profile, "--threads", threads, "-o", output, input});
        ASSERT_EQ(run.status, 0) << run.err;
        std::string bytes = ReadFileBytes(output);
        // True only on the first pass, as the image read back from that file shows it was not
        // empty. The pixels need checking just once, since the other files must match this one
        // byte for byte.
        if (first.empty()) {
            first = bytes;
            Image result;
            std::string error;
            ASSERT_TRUE(tintara::imageio::ReadImage(output, result, error)) << error;
            // The expected pass is the ordinary one although the profile is positive.ini: the
            // --positive option, not given here, is what selects the other pass. With three
            // channels the pixels are already packed and can be compared directly.
            EXPECT_EQ(result.pixels, ExportedPass(image, profile, false));
        } else {
            // EXPECT_TRUE on the comparison, not EXPECT_EQ, keeps a failure from printing
            // megabytes of binary data.
            EXPECT_TRUE(bytes == first) << threads << " threads gave a different file";
        }
    }
}

// PNM through a pipe both ways.
TEST(Streams, PnmFromStandardInputToStandardOutput) {
    ScratchDir dir;
    Image image = RandomImage(33, 21, 16, 3, 5);
    const std::string input = dir.Path("in.ppm");
    WritePnmDirect(input, image);
    const std::string profile = ExampleProfile("example.ini");
    // The first "-" is the value of -o and means standard output; the second is the input and
    // means standard input, which RunTool connects to in.ppm.
    RunResult run = RunTool({"correct", "-p", profile, "-o", "-", "-"}, input);
    ASSERT_EQ(run.status, 0) << run.err;
    // The reader takes a path, so the captured output is saved first.
    WriteFileBytes(dir.Path("out.ppm"), run.out);
    Image result;
    std::string error;
    // Calls the PNM reader by name, which also checks that a stream gets PNM when no --format is
    // given.
    ASSERT_TRUE(tintara::imageio::ReadPnmImage(dir.Path("out.ppm"), result, error)) << error;
    EXPECT_EQ(result.pixels, ExportedPass(image, profile, false));

    RunResult tiff = RunTool({"correct", "-p", profile, "--format", "tiff", "-o", "-", "-"}, input);
    // The command line is well formed, so this is a failure with status 1 and not a usage error
    // with 2.
    EXPECT_EQ(tiff.status, 1);
    EXPECT_NE(tiff.err.find("TIFF cannot be written to a stream"), std::string::npos) << tiff.err;
}

// Writing another format than the input's changes nothing in the pixels.
TEST(Formats, ConversionKeepsCorrectedPixels) {
    ScratchDir dir;
    Image image = RandomImage(20, 9, 16, 3, 3);
    const std::string input = dir.Path("in.tif");
    WriteTiffDirect(input, image, Tiff(1, false, false, false));
    const std::string profile = ExampleProfile("example.ini");
    // Computed once, as the expected pixels do not depend on the output format.
    const std::vector<std::uint8_t> expected = ExportedPass(image, profile, false);
    for (const char *name : {"out.png", "out.ppm", "out.pnm"}) {
        RunResult run = RunTool({"correct", "-p", profile, "-o", dir.Path(name), input});
        ASSERT_EQ(run.status, 0) << run.err;
        Image result;
        std::string error;
        ASSERT_TRUE(tintara::imageio::ReadImage(dir.Path(name), result, error)) << error;
        // PNG and PNM store 16-bit samples big-endian while the image holds host order, so
        // equality also shows that the byte swaps of writer and reader cancel out.
        EXPECT_EQ(result.pixels, expected) << name;
    }
}

} // namespace

namespace {

// JPEG in and out: the decoded input is what gets corrected; --quality
// reaches the encoder; 16-bit images are refused as JPEG output, not cut.
TEST(Jpeg, InputIsCorrectedAndOutputWritten) {
    ScratchDir dir;
    Image image = RandomImage(41, 23, 8, 3, 2);
    tintara::imageio::WriteOptions jpeg;
    jpeg.format = tintara::imageio::ImageFormat::Jpeg;
    std::string error;
    ASSERT_TRUE(tintara::imageio::WriteImage(dir.Path("in.jpg"), image, jpeg, error)) << error;
    Image decoded;
    // JPEG is lossy, so the decoded file and not `image` is what the tool sees, and the expected
    // pixels must be computed from it.
    ASSERT_TRUE(tintara::imageio::ReadImage(dir.Path("in.jpg"), decoded, error)) << error;
    const std::string profile = ExampleProfile("example.ini");

    // The output is PNG because it is lossless; a JPEG output could not be compared exactly.
    RunResult run = RunTool({"correct", "-p", profile, "-o", dir.Path("out.png"), dir.Path("in.jpg")});
    ASSERT_EQ(run.status, 0) << run.err;
    Image result;
    ASSERT_TRUE(tintara::imageio::ReadImage(dir.Path("out.png"), result, error)) << error;
    EXPECT_EQ(result.pixels, ExportedPass(decoded, profile, false));

    std::size_t sizes[2] = {};
    const char *qualities[2] = {"40", "100"};
    for (int i = 0; i < 2; ++i) {
        const std::string out = dir.Path(std::string("q") + qualities[i] + ".jpg");
        run = RunTool({"correct", "-p", profile, "--quality", qualities[i], "-o", out, dir.Path("in.jpg")});
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_TRUE(tintara::imageio::ReadImage(out, result, error)) << error;
        EXPECT_EQ(result.info.width, 41u);
        sizes[i] = ReadFileBytes(out).size();
    }
    // The same picture takes fewer bytes at quality 40 than at 100, which shows that the option
    // has an effect without fixing exact sizes.
    EXPECT_LT(sizes[0], sizes[1]);
    // No --quality is the documented default's quality, not another.
    const std::string quality = std::to_string(tintara::imageio::kDefaultJpegQuality);
    ASSERT_EQ(RunTool({"correct", "-p", profile, "-o", dir.Path("plain.jpg"), dir.Path("in.jpg")}).status, 0);
    ASSERT_EQ(RunTool({"correct", "-p", profile, "--quality", quality, "-o", dir.Path("asked.jpg"), dir.Path("in.jpg")})
                  .status,
              0);
    // Equal bytes, not just similar sizes, show that leaving the option out and asking for
    // kDefaultJpegQuality encode alike.
    EXPECT_EQ(ReadFileBytes(dir.Path("plain.jpg")), ReadFileBytes(dir.Path("asked.jpg")));

    WritePnmDirect(dir.Path("deep.ppm"), RandomImage(5, 5, 16, 3, 1));
    run = RunTool({"correct", "-p", profile, "-o", dir.Path("deep.jpg"), dir.Path("deep.ppm")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("JPEG holds only 8 bits per sample"), std::string::npos) << run.err;
    // The refusal must leave no empty or partial JPEG behind.
    EXPECT_FALSE(FileExists(dir.Path("deep.jpg")));
}

// A palette PNG is corrected as the RGB image it stands for.
TEST(Palette, PngIsCorrectedAsRgb) {
    ScratchDir dir;
    // Only the first 19 * 11 = 209 bytes are used, one palette index a pixel, although the image
    // is made with three channels.
    Image grey = RandomImage(19, 11, 8, 3, 4);
    PngLayout layout;
    layout.colourType = PNG_COLOR_TYPE_PALETTE; // entry i is (i, i, i)
    WritePngDirect(dir.Path("in.png"), grey, layout);
    Image expanded;
    std::string error;
    ASSERT_TRUE(tintara::imageio::ReadImage(dir.Path("in.png"), expanded, error)) << error;
    ASSERT_EQ(expanded.info.channels, 3u);
    // Since a palette entry is the grey of its own index, pixel p must read back as three copies
    // of byte p.
    for (std::size_t p = 0; p < std::size_t(19) * 11; ++p)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(expanded.pixels[p * 3 + c], grey.pixels[p]);
    const std::string profile = ExampleProfile("example.ini");
    RunResult run = RunTool({"correct", "-p", profile, "-o", dir.Path("out.png"), dir.Path("in.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    Image result;
    ASSERT_TRUE(tintara::imageio::ReadImage(dir.Path("out.png"), result, error)) << error;
    // The reference is the expanded RGB image, so correcting the indexes instead of the colours
    // would fail here.
    EXPECT_EQ(result.pixels, ExportedPass(expanded, profile, false));
}

} // namespace
