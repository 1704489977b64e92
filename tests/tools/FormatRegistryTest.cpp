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

} // namespace
