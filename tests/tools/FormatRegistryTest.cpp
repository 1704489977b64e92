// Every format of the image library's registry through the program: a row
// added to the registry is corrected, named, streamed and read back here
// without a line more. And the hints the program adds to the library's
// messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "ToolTestSupport.h"
#include "imageio/FormatRegistry.h"

using namespace tooltest;
using tintara::imageio::FormatRow;

namespace {

std::vector<const FormatRow *> EveryRow() {
    std::vector<const FormatRow *> rows;
    for (const FormatRow &row : tintara::imageio::Formats())
        rows.push_back(&row);
    return rows;
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

Image ReadBack(const std::string &path) {
    Image image;
    std::string error;
    EXPECT_TRUE(tintara::imageio::ReadImage(path, image, error)) << error;
    return image;
}

class EveryFormat : public ::testing::TestWithParam<const FormatRow *> {};

TEST_P(EveryFormat, CorrectedIntoItReadsBackAsTheExportedPass) {
    const FormatRow &row = *GetParam();
    ScratchDir inputs, dir; // apart, so that no output is the input

    // The deepest samples the format holds.
    const std::uint32_t bits = *std::max_element(row.depths.begin(), row.depths.end());
    const Image image = RandomImage(19, 13, bits, 3, 11);
    const std::string input = inputs.Path("scan.ppm");
    WritePnmDirect(input, image);
    const std::string profile = ExampleProfile("example.ini");

    // Named after the input, with the format's output extension.
    RunResult run = RunTool({"correct", "-q", "-p", profile, "--format", row.name, "-o", dir.Path(""), input});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string output = dir.Path(std::string("scan") + row.outputExtension);
    ASSERT_TRUE(FileExists(output)) << output;
    const Image back = ReadBack(output);
    EXPECT_EQ(back.info.format, row.format);
    EXPECT_EQ(back.info.bitsPerSample, bits);
    EXPECT_EQ(back.info.channels, 3u);

    Image pass = image;
    pass.pixels = ExportedPass(image, profile, false);
    if (row.lossless) {
        EXPECT_EQ(back.pixels, pass.pixels);
    } else {
        // A lossy codec: the program's file decodes as the exported pass
        // encoded with the same options does.
        tintara::imageio::WriteOptions options;
        options.format = row.format;
        std::string error;
        ASSERT_TRUE(tintara::imageio::WriteImage(dir.Path("pass"), pass, options, error)) << error;
        EXPECT_EQ(back.pixels, ReadBack(dir.Path("pass")).pixels);
    }

    // Every extension, in any case, names the format of an output.
    for (const char *extension : row.extensions) {
        const std::string named = dir.Path("named." + Upper(extension));
        RunResult byName = RunTool({"correct", "-q", "-p", profile, "-o", named, input});
        ASSERT_EQ(byName.status, 0) << byName.err;
        EXPECT_EQ(ReadBack(named).info.format, row.format) << named;
        EXPECT_EQ(ReadFileBytes(named), ReadFileBytes(output)) << named;
    }

    // Standard output, as the row says.
    RunResult toStream = RunTool({"correct", "-q", "-p", profile, "--format", row.name, "-o", "-", input});
    if (row.writesStreams) {
        ASSERT_EQ(toStream.status, 0) << toStream.err;
        EXPECT_EQ(toStream.out, ReadFileBytes(output));
    } else {
        EXPECT_EQ(toStream.status, 1);
        EXPECT_NE(toStream.err.find(std::string("standard output: ") + row.title + " cannot be written to a stream"),
                  std::string::npos)
            << toStream.err;
    }

    // Standard input, as the row says: the corrected file read back from a
    // pipe and written as PNM.
    RunResult fromStream = RunTool({"correct", "-q", "-p", profile, "-o", dir.Path("again.ppm"), "-"}, output);
    if (row.readsStreams) {
        ASSERT_EQ(fromStream.status, 0) << fromStream.err;
        Image again = back;
        again.pixels = ExportedPass(back, profile, false);
        EXPECT_EQ(ReadBack(dir.Path("again.ppm")).pixels, again.pixels);
    } else {
        EXPECT_EQ(fromStream.status, 1);
        EXPECT_NE(fromStream.err.find(std::string("standard input: ") + row.title +
                                      " must be read from a file, not a stream"),
                  std::string::npos)
            << fromStream.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Registry, EveryFormat, ::testing::ValuesIn(EveryRow()),
                         [](const ::testing::TestParamInfo<const FormatRow *> &param) {
                             return std::string(param.param->name);
                         });

// The library says what is wrong; the program adds the flag that mends it.
TEST(FormatHints, TheProgramNamesItsFlags) {
    ScratchDir dir;
    const std::string input = dir.Path("scan.ppm");
    WritePnmDirect(input, RandomImage(8, 8, 8, 3, 3));
    const std::string profile = ExampleProfile("example.ini");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"-o", input}, input + ": is the input itself; give --in-place to replace it"},
        {{"--format", "tiff", "-o", "-"},
         "standard output: TIFF cannot be written to a stream; give --format png or pnm"},
        {{"--compression", "lzw", "--level", "6", "-o", dir.Path("out.tif")},
         dir.Path("out.tif") +
             ": a level applies to deflate and zstd compression only; give --compression deflate or zstd, or no "
             "--level"},
        {{"--level", "10", "-o", dir.Path("out.png")}, dir.Path("out.png") + ": PNG deflate level must be 0 to 9"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"correct", "-q", "-p", profile};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(input);
        RunResult run = RunTool(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "tintara: " + c.message + "\n");
    }
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"scan.ppm"});
}

// The option table's help and messages list what the registry holds.
TEST(FormatHints, HelpAndMessagesListTheRegistry) {
    const std::vector<std::string> names = tintara::imageio::FormatNames();
    RunResult help = RunTool({"help", "correct"});
    RunResult unknown = RunTool({"correct", "-p", "x.ini", "--format", "gif", "in.ppm"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("unknown format 'gif' (" + tintara::imageio::Alternatives(names) + ")"),
              std::string::npos)
        << unknown.err;
    for (const FormatRow &row : tintara::imageio::Formats()) {
        EXPECT_NE(help.out.find(row.name), std::string::npos) << row.name;
        EXPECT_NE(help.out.find(row.title), std::string::npos) << row.title;
        for (const tintara::imageio::CompressionChoice &choice : row.compressions)
            EXPECT_NE(help.out.find(choice.name), std::string::npos) << choice.name;
    }
}

// A format no row has is refused, never written as the first row's.
TEST(Registry, AFormatNoRowHasIsRefused) {
    for (const FormatRow &row : tintara::imageio::Formats())
        EXPECT_EQ(tintara::imageio::Row(row.format), &row) << row.name;
    const auto unknown = static_cast<tintara::imageio::ImageFormat>(77);
    EXPECT_EQ(tintara::imageio::Row(unknown), nullptr);
    EXPECT_STREQ(tintara::imageio::FormatName(unknown), "an unknown format");

    const Image image = RandomImage(5, 4, 8, 3, 2);
    std::string why;
    EXPECT_FALSE(tintara::imageio::CanWrite(unknown, image.info, why));
    EXPECT_EQ(why, "image format 77 is none the library knows");
    ScratchDir dir;
    tintara::imageio::WriteOptions options;
    options.format = unknown;
    std::string error;
    EXPECT_FALSE(tintara::imageio::WriteImage(dir.Path("out"), image, options, error));
    EXPECT_EQ(error, dir.Path("out") + ": image format 77 is none the library knows");
    EXPECT_EQ(ReadFileBytes(dir.Path("out")), "") << "nothing of another format written";
}

// PNG's alpha is never premultiplied: a scan with a premultiplied alpha is
// refused for PNG (TIFF keeps it as it is), one with an unassociated alpha
// is written with it.
TEST(Registry, PremultipliedAlphaIsRefusedForPng) {
    const FormatRow &png = *tintara::imageio::Row(tintara::imageio::ImageFormat::Png);
    const FormatRow &tiff = *tintara::imageio::Row(tintara::imageio::ImageFormat::Tiff);
    Image image = RandomImage(9, 7, 16, 4, 5);
    std::string why;
    image.info.extras = {tintara::imageio::ExtraKind::AssociatedAlpha};
    EXPECT_FALSE(tintara::imageio::CanWrite(png.format, image.info, why));
    EXPECT_EQ(why, "PNG holds only an unassociated alpha channel besides R, G and B; the image has 1 extra "
                   "channel(s) (premultiplied alpha)");
    EXPECT_TRUE(tintara::imageio::CanWrite(tiff.format, image.info, why)) << why;
    image.info.extras = {tintara::imageio::ExtraKind::UnassociatedAlpha};
    EXPECT_TRUE(tintara::imageio::CanWrite(png.format, image.info, why)) << why;

    // Through the program: the refusal names the output and leaves none.
    ScratchDir inputs, dir;
    const std::string profile = ExampleProfile("example.ini");
    const struct {
        std::uint16_t extraSample; // TIFF ExtraSamples: 1 associated, 2 unassociated alpha
        bool written;
    } cases[] = {{1, false}, {2, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.extraSample);
        TiffLayout layout;
        layout.extraKinds = {c.extraSample};
        const std::string input = inputs.Path("alpha" + std::to_string(c.extraSample) + ".tif");
        WriteTiffDirect(input, image, layout);
        const std::string output = dir.Path("alpha" + std::to_string(c.extraSample) + ".png");
        RunResult run = RunTool({"correct", "-q", "-p", profile, "-o", output, input});
        EXPECT_EQ(FileExists(output), c.written);
        if (c.written) {
            ASSERT_EQ(run.status, 0) << run.err;
            const Image back = ReadBack(output);
            EXPECT_EQ(back.info.channels, 4u);
            EXPECT_EQ(back.info.extras, std::vector<tintara::imageio::ExtraKind>{
                                            tintara::imageio::ExtraKind::UnassociatedAlpha});
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find(output + ": PNG holds only an unassociated alpha channel besides R, G and B; "
                                            "the image has 1 extra channel(s) (premultiplied alpha)"),
                      std::string::npos)
                << run.err;
        }
    }
}

} // namespace
