// Images the correction cannot apply to, and profiles the engine refuses,
// are reported with a message that says which file and what it is; nothing
// is written.
#include <gtest/gtest.h>

#include <png.h>
#include <tiffio.h>

#include "ToolTestSupport.h"

namespace {

using namespace tooltest;

// One row of the RefusedImage table. The three strings tie together what gets written, where it is
// put and which words the tool must answer with.
struct Refused {
    // Picks the branch in WriteRefused and also becomes the test's name suffix, so it may hold
    // only letters, digits and underscores.
    const char *name;
    const char *file;
    // Text expected directly after the input's path and ": " in the tool's error output.
    const char *what;
};

// Writes the one input that `name` stands for. A name without a branch writes nothing, and the
// test then fails on its directory listing, so a new table row needs a new branch here too.
void WriteRefused(const std::string &name, const std::string &path) {
    Image rgb = RandomImage(8, 8, 8, 3, 1);
    TiffLayout tiff;
    PngLayout png;
    if (name == "grey_tiff") {
        // Made from a copy of the RGB image because RandomImage works out `channels - 3` unsigned
        // and so needs at least three channels. The copy keeps 192 bytes, of which the writer
        // reads the first 8 * 8 = 64.
        Image grey = rgb;
        grey.info.channels = 1;
        tiff.photometric = PHOTOMETRIC_MINISBLACK;
        WriteTiffDirect(path, grey, tiff);
    } else if (name == "cmyk_tiff") {
        // The fourth sample is an ink here, not an extra channel, so extraKinds is left alone. The
        // separated photometric also makes WriteTiffDirect set the CMYK ink set.
        Image cmyk = RandomImage(8, 8, 8, 4, 1);
        tiff.photometric = PHOTOMETRIC_SEPARATED;
        WriteTiffDirect(path, cmyk, tiff);
    } else if (name == "float_tiff") {
        Image wide = RandomImage(8, 8, 16, 3, 1);
        wide.info.bitsPerSample = 32;
        // At 16 bits RandomImage made 8 * 8 * 3 * 2 = 384 bytes; 32-bit samples need 768. The
        // added half is zero, which does no harm as the image is meant to be refused whatever its
        // values.
        wide.pixels.resize(wide.pixels.size() * 2);
        tiff.sampleFormat = SAMPLEFORMAT_IEEEFP;
        WriteTiffDirect(path, wide, tiff);
    } else if (name == "grey_alpha_png") {
        // The pixels stay RGB: WritePngDirect steps through them 24 bytes a row, and libpng takes
        // the 16 bytes that 8 grey and alpha pairs need from the start of each row.
        png.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
        WritePngDirect(path, rgb, png);
    } else if (name == "grey_png") {
        png.colourType = PNG_COLOR_TYPE_GRAY;
        WritePngDirect(path, rgb, png);
    } else if (name == "bilevel_pbm") {
        // P4 packs eight pixels into a byte, so an 8 x 8 image is 8 bytes of data.
        WriteFileBytes(path, std::string("P4\n8 8\n") + std::string(8, '\x55'));
    } else if (name == "grey_pgm") {
        WriteFileBytes(path, std::string("P5\n8 8\n255\n") + std::string(64, '\x40'));
    } else if (name == "maxval_pnm") {
        // A maxval above 255 means two bytes a sample: 2 * 2 * 3 * 2 = 24 bytes. Each sample reads
        // as 0x0101 = 257, within 1023, so the maxval is the only odd thing about the image.
        WriteFileBytes(path, std::string("P6\n2 2\n1023\n") + std::string(24, '\x01'));
    }
}

// GoogleTest finds this by argument-dependent lookup and prints the case by name instead of
// dumping the bytes of the struct.
void PrintTo(const Refused &c, std::ostream *os) { *os << c.name; }

class RefusedImage : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedImage, NamedWithWhatItIs) {
    const Refused &c = GetParam();
    ScratchDir dir;
    WriteRefused(c.name, dir.Path(c.file));
    RunResult run = RunTool(
        {"correct", "-p", ExampleProfile("example.ini"), "-o", dir.Path("out.tif"), dir.Path(c.file)});
    // Status 1 is for a command that was understood but could not be carried out; mistakes on the
    // command line give 2, as the later tests check.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(dir.Path(c.file) + ": " + c.what), std::string::npos) << run.err;
    // The listing must hold the input and nothing else, which catches a partial out.tif as well as
    // a temporary left under another name.
    EXPECT_EQ(dir.Files(), std::vector<std::string>{c.file});
}

INSTANTIATE_TEST_SUITE_P(Kinds, RefusedImage,
                         ::testing::Values(Refused{"grey_tiff", "grey.tif", "greyscale image"},
                                           Refused{"cmyk_tiff", "cmyk.tif", "CMYK (separated) image"},
                                           Refused{"float_tiff", "float.tif", "floating-point image"},
                                           Refused{"grey_alpha_png", "grey-alpha.png",
                                                   "greyscale image with alpha"},
                                           Refused{"grey_png", "grey.png", "greyscale image"},
                                           Refused{"bilevel_pbm", "bits.pbm", "1-bit (bilevel) PBM image"},
                                           Refused{"grey_pgm", "grey.pgm", "greyscale PGM image"},
                                           Refused{"maxval_pnm", "deep.ppm", "PPM image with maxval 1023"}),
                         [](const ::testing::TestParamInfo<Refused> &param) { return param.param.name; });

// Extra channels that the output format cannot hold are not dropped.
TEST(Refusal, ExtraChannelsThatTheOutputCannotHold) {
    ScratchDir dir;
    TiffLayout tiff;
    // Four samples a pixel, the fourth declared as TIFF's unspecified kind rather than as alpha.
    tiff.extraKinds = {0};
    WriteTiffDirect(dir.Path("ir.tif"), RandomImage(8, 8, 16, 4, 1), tiff);
    // Both outputs go to the same directory, so the single listing after the loop covers the two
    // runs.
    for (const char *name : {"out.png", "out.ppm"}) {
        RunResult run = RunTool(
            {"correct", "-p", ExampleProfile("example.ini"), "-o", dir.Path(name), dir.Path("ir.tif")});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("extra channel"), std::string::npos) << run.err;
    }
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"ir.tif"});
}

// Widths and heights up to 2^20 are read; one more is refused from the
// header, in every format whose header can say so (a JPEG's cannot).
TEST(Refusal, ImageSidesUpToTwoToTheTwentieth) {
    constexpr std::uint32_t kLimit = 1u << 20;
    const std::string profile = ExampleProfile("example.ini");
    for (const char *format : {"tiff", "png", "pnm"}) {
        // The long side is tried once as the width and once as the height, with the other side 1,
        // so that each limit is tested alone and the image stays near 2^20 * 3 bytes, about 3 MB.
        for (const bool wide : {true, false}) {
            for (const std::uint32_t side : {kLimit, kLimit + 1}) {
                const std::uint32_t width = wide ? side : 1, height = wide ? 1 : side;
                SCOPED_TRACE(std::string(format) + " " + std::to_string(width) + " x " + std::to_string(height));
                // A new directory for each combination: out.ppm from an accepted size must not be
                // there when the next size is checked for having written nothing.
                ScratchDir dir;
                const Image image = RandomImage(width, height, 8, 3, side);
                const std::string input = dir.Path(std::string("long.") + format);
                // `format` is a plain char pointer; comparing it with a std::string compares the
                // text and not the addresses.
                if (format == std::string("tiff")) {
                    TiffLayout layout;
                    layout.compression = 8; // deflate: a few kilobytes on disk
                    // The tall image at the limit becomes 1048576 / 4096 = 256 strips, while the
                    // wide one, with a single row, fits in one.
                    layout.rowsPerStrip = 4096;
                    WriteTiffDirect(input, image, layout);
                } else if (format == std::string("png")) {
                    WritePngDirect(input, image, {});
                } else {
                    WritePnmDirect(input, image);
                }
                RunResult run = RunTool({"correct", "-q", "-p", profile, "-o", dir.Path("out.ppm"), input});
                // At the limit it is not enough that the tool accepts the image: the pixels must
                // also be the corrected ones.
                if (side == kLimit) {
                    ASSERT_EQ(run.status, 0) << run.err;
                    EXPECT_EQ(PixelsOf(dir.Path("out.ppm")), ExportedPass(image, profile, false));
                } else {
                    EXPECT_EQ(run.status, 1);
                    // The path is looked for separately from the reason, because the reason's
                    // wording depends on the format.
                    EXPECT_NE(run.err.find(input + ": "), std::string::npos) << run.err;
                    // libpng's own refusal says only that the header is bad.
                    EXPECT_NE(run.err.find(format == std::string("png") ? "damaged PNG: Invalid IHDR data"
                                                                        : "image size " + std::to_string(width) +
                                                                              " x " + std::to_string(height) +
                                                                              " out of range"),
                              std::string::npos)
                        << run.err;
                    EXPECT_FALSE(FileExists(dir.Path("out.ppm")));
                }
            }
        }
    }
}

TEST(Refusal, ProfileTheEngineRefuses) {
    ScratchDir dir;
    // A plain, readable input, so that the profile is the only thing left to refuse.
    WritePnmDirect(dir.Path("in.ppm"), RandomImage(8, 8, 8, 3, 1));
    // 15 entries: T = 5, a term count without a model.
    std::string fifteen = "[Matrix]\n";
    // Entries T0 to T14, shared by three colour channels: 15 / 3 = 5 terms each.
    for (int i = 0; i < 15; ++i)
        fifteen += "T" + std::to_string(i) + "=0.5\n";
    WriteFileBytes(dir.Path("t5.ini"), fifteen);
    // The first path is never created, the second is the file just written. The message must join
    // the profile's path and the reason, not the image's path.
    const struct {
        std::string profile;
        const char *reason;
    } cases[] = {{dir.Path("missing.ini"), "profile refused: the file does not open"},
                 {dir.Path("t5.ini"), "profile refused: 15 [Matrix] entries give 5 terms, which no model has"}};
    for (const auto &c : cases) {
        RunResult run = RunTool({"correct", "-p", c.profile, "-o", dir.Path("out.ppm"), dir.Path("in.ppm")});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.profile + ": " + c.reason), std::string::npos) << run.err;
    }
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"in.ppm", "t5.ini"}));
}

// One option table parses every command: its refusals name the option and
// suggest the one meant (a name within two edits, or the start of one),
// and every spelling of a value is taken alike.
TEST(Refusal, OptionSpellings) {
    ScratchDir dir;
    const std::string profile = ExampleProfile("example.ini");
    const Image image = RandomImage(6, 5, 8, 3, 2);
    WritePnmDirect(dir.Path("-odd.ppm"), image);
    // The inputs named here do not exist, yet the error text must match exactly, so options have
    // to be checked before an input is opened. "--porfile" is two substitutions from --profile and
    // gets the hint; "--pxofixx" is three and does not. "--prof" is three letters short, and is
    // suggested only because it starts the name.
    const struct {
        std::vector<std::string> args;
        const char *message; // the whole line after "tintara: ", before " (see tintara --help)"
    } refused[] = {
        {{"--profle", profile, "in.ppm"}, "unknown option '--profle' for correct (did you mean --profile?)"},
        {{"--thread", "3", "-p", profile, "in.ppm"}, "unknown option '--thread' for correct (did you mean --threads?)"},
        {{"--porfile", profile, "in.ppm"}, "unknown option '--porfile' for correct (did you mean --profile?)"},
        {{"--pxofixx", profile, "in.ppm"}, "unknown option '--pxofixx' for correct"}, // three edits
        {{"--prof", profile, "in.ppm"}, "unknown option '--prof' for correct (did you mean --profile?)"},
        {{"--frobnicate", "-p", profile, "in.ppm"}, "unknown option '--frobnicate' for correct"},
        {{"-p"}, "option -p needs a value (FILE)"},
        {{"--quiet=yes", "-p", profile, "in.ppm"}, "option --quiet takes no value"},
        {{"-qx", "-p", profile, "in.ppm"}, "option -q takes no value"},
    };
    for (const auto &c : refused) {
        std::vector<std::string> args = {"correct"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult run = RunTool(args);
        EXPECT_EQ(run.status, 2) << c.message;
        // Compares the whole of standard error, so a second line or a stray hint fails as well.
        EXPECT_EQ(run.err, std::string("tintara: ") + c.message + " (see tintara --help)\n");
    }
    // The same correction however its options are spelt; after "--" a
    // name starting with '-' is an input.
    const std::vector<std::vector<std::string>> spellings = {
        {"-p", profile, "-o", "OUT", "--", "IN"},
        {"--profile=" + profile, "--output=OUT", "-j2", "--", "IN"},
        {"-p" + profile, "-oOUT", "--threads", "3", "-q", "--", "IN"},
    };
    for (std::size_t i = 0; i < spellings.size(); ++i) {
        // One output per spelling, so a run that writes nothing cannot pass on the file of an
        // earlier one.
        const std::string out = dir.Path("out" + std::to_string(i) + ".ppm");
        std::vector<std::string> args = {"correct"};
        for (const std::string &arg : spellings[i]) {
            std::string spelt = arg;
            for (const auto &name : {std::make_pair(std::string("OUT"), out),
                                     std::make_pair(std::string("IN"), dir.Path("-odd.ppm"))}) {
                const std::size_t at = spelt.find(name.first);
                // Replaces the word only where it ends the argument, which covers it standing
                // alone and joined to an option: in "-oOUT" it is found at 2, and 2 + 3 is the
                // length 5. An output path put in for OUT ends in ".ppm", so the search for IN
                // leaves it as it is.
                if (at != std::string::npos && at + name.first.size() == spelt.size())
                    spelt.replace(at, name.first.size(), name.second);
            }
            args.push_back(spelt);
        }
        RunResult run = RunTool(args);
        ASSERT_EQ(run.status, 0) << i << ": " << run.err;
        EXPECT_EQ(PixelsOf(out), ExportedPass(image, profile, false)) << i;
    }
}

TEST(Refusal, UsageErrors) {
    // Command lines wrong in themselves, whatever the files hold. The 20-digit thread count is
    // above 2^64, so it does not fit a 64-bit integer and must be refused rather than wrapped into
    // range. The two-input case asks for both results on one standard output.
    const std::vector<std::vector<std::string>> cases = {
        {"correct", "in.ppm"},                                  // no profile
        {"correct", "-p", "x.ini"},                             // no input
        {"correct", "-p", "x.ini", "--threads", "0", "in.ppm"}, // no workers
        {"correct", "-p", "x.ini", "--threads", "1025", "in.ppm"}, // more than 1024
        {"correct", "-p", "x.ini", "-j", "99999999999999999999", "in.ppm"},
        {"correct", "-p", "x.ini", "--compression", "jpeg", "in.ppm"},
        {"correct", "-p", "x.ini", "-o", "-", "a.ppm", "b.ppm"},
        {"frobnicate"},
    };
    for (const auto &args : cases) {
        RunResult run = RunTool(args);
        // Status 2 sets these apart from the status 1 of a refused image or profile.
        EXPECT_EQ(run.status, 2) << args[0];
        EXPECT_NE(run.err.find("see tintara --help"), std::string::npos) << run.err;
    }
    EXPECT_EQ(RunTool({"--help"}).status, 0);
    RunResult version = RunTool({"--version"});
    EXPECT_EQ(version.status, 0);
    // rfind with position 0 can match only at the very start, so this tests that the output begins
    // with the program's name.
    EXPECT_EQ(version.out.rfind("tintara ", 0), 0u);
}

} // namespace
