// Nothing is lost: an output appears only when complete, a failure leaves an
// earlier output as it was and no temporary file behind, an input is never
// overwritten by accident, and one failing file does not stop the others.
#include <gtest/gtest.h>

#include <unistd.h>

#include "ToolTestSupport.h"

namespace {

using namespace tooltest;

const std::string kOldOutput = "an earlier output that must survive";

TEST(FileSafety, OutputEqualToInputNeedsInPlace) {
    ScratchDir dir;
    Image image = RandomImage(16, 16, 8, 3, 1);
    const std::string input = dir.Path("scan.ppm");
    WritePnmDirect(input, image);
    const std::string original = ReadFileBytes(input);
    const std::string profile = ExampleProfile("example.ini");

    // The same file by its own name, and through a hard link.
    ASSERT_EQ(link(input.c_str(), dir.Path("alias.ppm").c_str()), 0);
    for (const std::string &output : {input, dir.Path("alias.ppm")}) {
        RunResult run = RunTool({"correct", "-p", profile, "-o", output, input});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("is the input itself; give --in-place"), std::string::npos) << run.err;
        EXPECT_EQ(ReadFileBytes(input), original);
    }

    RunResult run = RunTool({"correct", "-p", profile, "--in-place", input});
    ASSERT_EQ(run.status, 0) << run.err;
    Image result;
    std::string error;
    ASSERT_TRUE(tintara::imageio::ReadPnmImage(input, result, error)) << error;
    EXPECT_EQ(result.pixels, ExportedPass(image, profile, false));
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"alias.ppm", "scan.ppm"}));
}

// The file-size limit makes the write itself fail part way through.
TEST(FileSafety, FailingWriteLeavesOldOutputUntouched) {
    ScratchDir dir;
    WritePnmDirect(dir.Path("in.ppm"), RandomImage(300, 300, 16, 3, 2));
    WriteFileBytes(dir.Path("out.ppm"), kOldOutput);
    RunResult run = RunTool(
        {"correct", "-p", ExampleProfile("example.ini"), "-o", dir.Path("out.ppm"), dir.Path("in.ppm")}, "",
        "trap '' XFSZ; ulimit -f 64;");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("out.ppm"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFileBytes(dir.Path("out.ppm")), kOldOutput);
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"in.ppm", "out.ppm"}));
}

struct Malformed {
    const char *name;
    const char *file;
    const char *expected; // in the message
};

void PrintTo(const Malformed &c, std::ostream *os) { *os << c.name; }

class MalformedInput : public ::testing::TestWithParam<Malformed> {};

// A damaged input gives a clear message naming it, no output and no
// temporary file, and an earlier output stays.
TEST_P(MalformedInput, ClearErrorAndNoOutput) {
    const Malformed &c = GetParam();
    ScratchDir dir;
    Image image = RandomImage(64, 64, 16, 3, 3);
    const std::string good = dir.Path("good");
    if (std::string(c.name).find("tiff") != std::string::npos) {
        TiffLayout layout;
        layout.compression = 8;
        WriteTiffDirect(good, image, layout);
    } else if (std::string(c.name).find("png") != std::string::npos) {
        WritePngDirect(good, image, {});
    } else {
        WritePnmDirect(good, image);
    }
    std::string bytes = ReadFileBytes(good);
    std::remove(good.c_str());
    const std::string name = c.name;
    if (name == "truncated_tiff" || name == "truncated_png" || name == "truncated_pnm")
        bytes.resize(bytes.size() * 2 / 3);
    else if (name == "forged_pnm_size")
        bytes = "P6\n1000000 1000000\n65535\n" + bytes.substr(bytes.size() / 2);
    else if (name == "corrupt_png_data" || name == "corrupt_tiff_data")
        for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i)
            bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    else if (name == "garbage")
        bytes = "this is not an image, only some text\n";
    else if (name == "empty")
        bytes.clear();
    WriteFileBytes(dir.Path(c.file), bytes);
    WriteFileBytes(dir.Path("out.tif"), kOldOutput);

    RunResult run = RunTool(
        {"correct", "-p", ExampleProfile("example.ini"), "-o", dir.Path("out.tif"), dir.Path(c.file)});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(std::string(c.file) + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(ReadFileBytes(dir.Path("out.tif")), kOldOutput);
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{c.file, "out.tif"}));
}

INSTANTIATE_TEST_SUITE_P(Files, MalformedInput,
                         ::testing::Values(Malformed{"truncated_tiff", "bad.tif", "not a readable TIFF file"},
                                           Malformed{"corrupt_tiff_data", "bad.tif", "damaged TIFF"},
                                           Malformed{"truncated_png", "bad.png", "damaged PNG"},
                                           Malformed{"corrupt_png_data", "bad.png", "damaged PNG"},
                                           Malformed{"truncated_pnm", "bad.ppm", "truncated PPM"},
                                           Malformed{"forged_pnm_size", "bad.ppm", "truncated PPM"},
                                           Malformed{"garbage", "bad.tif", "not a TIFF, PNG, JPEG or PNM image"},
                                           Malformed{"empty", "bad.png", "empty file"}),
                         [](const ::testing::TestParamInfo<Malformed> &param) { return param.param.name; });

TEST(FileSafety, OneFailingInputDoesNotStopTheOthers) {
    ScratchDir dir;
    WritePnmDirect(dir.Path("a.ppm"), RandomImage(10, 10, 8, 3, 1));
    WriteFileBytes(dir.Path("b.ppm"), "P6\n10 10\n255\nshort");
    WritePnmDirect(dir.Path("c.ppm"), RandomImage(10, 10, 8, 3, 2));
    ASSERT_EQ(mkdir(dir.Path("out").c_str(), 0755), 0);
    RunResult run =
        RunTool({"correct", "-q", "-p", ExampleProfile("example.ini"), "-o", dir.Path("out"), dir.Path("a.ppm"),
                 dir.Path("b.ppm"), dir.Path("c.ppm"), dir.Path("missing.ppm")});
    EXPECT_EQ(run.status, 1);
    // A line for each failure, and the summary at the end.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 3) << run.err;
    EXPECT_NE(run.err.find("\ntintara: 2 corrected, 2 failed, 0 passed over\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("b.ppm: truncated PPM"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("missing.ppm: cannot open for reading"), std::string::npos) << run.err;
    EXPECT_TRUE(FileExists(dir.Path("out/a.ppm")));
    EXPECT_TRUE(FileExists(dir.Path("out/c.ppm")));
    EXPECT_FALSE(FileExists(dir.Path("out/b.ppm")));
}

// Tiled TIFFs of a few kilobytes whose tiles claim to be far wider than the
// image (found by fuzzing): one made the program abort asking for 103 GB,
// the other obtained 790 MB before refusing. Both are damage, and the inputs
// after them are still corrected.
TEST(FileSafety, TilesFarWiderThanTheImageAreRefusedAndTheOthersCorrected) {
    ScratchDir dir;
    ScratchDir out;
    WritePnmDirect(dir.Path("a.ppm"), RandomImage(10, 10, 8, 3, 1));
    WritePnmDirect(dir.Path("c.ppm"), RandomImage(10, 10, 8, 3, 2));
    const std::string seeds = TINTARA_TIFF_SEEDS_DIR;
    const std::string huge = seeds + "/tiled-huge-tile-width.tif";
    const std::string wide = seeds + "/tiled-tile-wider-than-image.tif";
    RunResult run = RunTool({"correct", "-q", "-p", ExampleProfile("example.ini"), "-o", out.Path(""),
                             dir.Path("a.ppm"), huge, wide, dir.Path("c.ppm")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tintara: " + huge +
                           ": damaged TIFF: tiles of 1073741833 x 16 pixels are far wider than the image "
                           "(4 x 1700)\n"
                           "tintara: " +
                           wide +
                           ": damaged TIFF: tiles of 65520 x 2048 pixels are far wider than the image "
                           "(4 x 1700)\n"
                           "tintara: 2 corrected, 2 failed, 0 passed over\n");
    // Nothing of the refused files, not even a temporary file.
    EXPECT_EQ(out.Files(), (std::vector<std::string>{"a.ppm", "c.ppm"}));
}

// An interlaced PNG is decoded whole; from a pipe its size is unknown, so a
// header claiming 3 GB is refused before anything is obtained for it.
TEST(FileSafety, InterlacedPngClaimingGigabytesOnStandardInputIsRefused) {
    ScratchDir dir;
    WriteFileBytes(dir.Path("huge.png"), InterlacedPngHeader(20000, 20000));
    RunResult run =
        RunTool({"correct", "-q", "-p", ExampleProfile("example.ini"), "-o", "-", "-"}, dir.Path("huge.png"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tintara: standard input: damaged PNG: image data cannot fill 20000 x 20000 pixels\n");
    EXPECT_TRUE(run.out.empty());
}

TEST(FileSafety, DefaultOutputNameIsBesideTheInput) {
    ScratchDir dir;
    WritePnmDirect(dir.Path("scan.ppm"), RandomImage(10, 10, 8, 3, 1));
    RunResult run =
        RunTool({"correct", "-p", ExampleProfile("example.ini"), "--format", "png", dir.Path("scan.ppm")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"scan-corrected.png", "scan.ppm"}));
}

} // namespace
