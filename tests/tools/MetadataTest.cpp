// Resolution, orientation and description survive a correction, also from
// one format to another; an input's ICC profile does not, and --icc embeds
// the one given.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <png.h>
#include <tiffio.h>

#include <cstdio>

#include "ToolTestSupport.h"
#include "colour/ColourSpace.h"

namespace {

using namespace tooltest;

// Reads the ICC tag with libtiff itself, so the check does not lean on the program's own reader.
// An empty string means either that the tag is absent or that the file did not open, which is why
// the tests assert the run's exit status before they compare against "".
std::string TiffIcc(const std::string &path) {
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    std::uint32_t size = 0;
    void *data = nullptr;
    std::string icc;
    // libtiff takes these pointers as untyped variable arguments, so size has to be exactly 32
    // bits wide. The data it hands back belongs to the open TIFF and is gone after TIFFClose; it
    // is copied into icc first.
    if (tif && TIFFGetField(tif, TIFFTAG_ICCPROFILE, &size, &data))
        icc.assign(static_cast<const char *>(data), size);
    if (tif)
        TIFFClose(tif);
    return icc;
}

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value. A
// failed read is therefore recorded, but the caller goes on with whatever ReadImage left in the
// image.
Image ReadBack(const std::string &path) {
    Image image;
    std::string error;
    EXPECT_TRUE(tintara::imageio::ReadImage(path, image, error)) << error;
    return image;
}

TEST(Metadata, TiffKeepsResolutionOrientationDescriptionAndDropsIcc) {
    ScratchDir dir;
    TiffLayout layout;
    // This flag makes the writer add the resolution, orientation and description checked below;
    // nothing else in the test sets them.
    layout.withMetadata = true;
    WriteTiffDirect(dir.Path("in.tif"), RandomImage(8, 8, 16, 3, 1), layout);
    RunResult run = RunTool(
        {"correct", "-p", ExampleProfile("example.ini"), "-o", dir.Path("out.tif"), dir.Path("in.tif")});
    ASSERT_EQ(run.status, 0) << run.err;
    // The reference binds to a member of the returned temporary, which keeps the whole Image alive
    // to the end of the test. That would no longer hold if ReadBack returned a reference or the
    // metadata came through an accessor function.
    const auto &meta = ReadBack(dir.Path("out.tif")).info.metadata;
    EXPECT_TRUE(meta.hasResolution);
    EXPECT_EQ(meta.xResolution, 300.0);
    EXPECT_EQ(meta.yResolution, 300.0);
    EXPECT_EQ(meta.resolutionUnit, tintara::imageio::ResolutionUnit::Inch);
    EXPECT_EQ(meta.orientation, 6);
    // ASSERT, not EXPECT: the next line dereferences the pointer, so a missing entry has to end
    // the test here.
    ASSERT_NE(meta.Find("Description"), nullptr);
    EXPECT_EQ(*meta.Find("Description"), "film strip 3, frame 12");
    EXPECT_EQ(TiffIcc(dir.Path("out.tif")), "");
}

TEST(Metadata, PngKeepsPhysAndTextAndDropsIcc) {
    ScratchDir dir;
    PngLayout layout;
    layout.withMetadata = true;
    WritePngDirect(dir.Path("in.png"), RandomImage(8, 8, 8, 3, 1), layout);
    RunResult run = RunTool(
        {"correct", "-p", ExampleProfile("example.ini"), "-o", dir.Path("out.png"), dir.Path("in.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    Image out = ReadBack(dir.Path("out.png"));
    const auto &meta = out.info.metadata;
    // The flag describes the file just read, which is the output, so false means that no profile
    // was written to it.
    EXPECT_FALSE(out.info.hadIccProfile);
    EXPECT_TRUE(meta.hasResolution);
    // 11811 pixels per metre is how 300 dpi is written in pHYs.
    EXPECT_EQ(meta.resolutionUnit, tintara::imageio::ResolutionUnit::Inch);
    // The plain product 11811 x 0.0254 is 299.9994, and this comparison is exact, so it also
    // requires the reader to turn the stored figure back into a whole 300.
    EXPECT_EQ(meta.xResolution, 300.0);
    ASSERT_NE(meta.Find("Description"), nullptr);
    EXPECT_EQ(*meta.Find("Description"), "slide 7, Kodachrome box");
    ASSERT_NE(meta.Find("Author"), nullptr);
    EXPECT_EQ(*meta.Find("Author"), "A. Scanner");
}

// TIFF to PNG: dots per inch become pixels per metre, the orientation goes
// into an eXIf chunk, and back again, exactly.
TEST(Metadata, CarriedAcrossFormats) {
    ScratchDir dir;
    TiffLayout layout;
    layout.withMetadata = true;
    WriteTiffDirect(dir.Path("in.tif"), RandomImage(8, 8, 8, 3, 2), layout);
    const std::string profile = ExampleProfile("example.ini");
    ASSERT_EQ(RunTool({"correct", "-p", profile, "-o", dir.Path("mid.png"), dir.Path("in.tif")}).status, 0);
    // The input of this second run is itself an output of the program, and a file already
    // corrected is refused unless --again is given.
    ASSERT_EQ(RunTool({"correct", "--again", "-p", profile, "-o", dir.Path("out.tif"), dir.Path("mid.png")}).status, 0);
    const auto &png = ReadBack(dir.Path("mid.png")).info.metadata;
    EXPECT_EQ(png.orientation, 6);
    EXPECT_EQ(png.xResolution, 300.0); // 11811 pixels per metre
    // The values have now been through both conversions: 300 per inch was stored as 11811 per
    // metre in mid.png and has to come out as 300 again, with no drift.
    const auto &tiff = ReadBack(dir.Path("out.tif")).info.metadata;
    EXPECT_EQ(tiff.orientation, 6);
    EXPECT_EQ(tiff.resolutionUnit, tintara::imageio::ResolutionUnit::Inch);
    EXPECT_EQ(tiff.xResolution, 300.0);
    ASSERT_NE(tiff.Find("Description"), nullptr);
    EXPECT_EQ(*tiff.Find("Description"), "film strip 3, frame 12");
}

TEST(Metadata, IccOptionEmbedsTheGivenProfile) {
    ScratchDir dir;
    const std::string icc = SrgbIccProfile();
    WriteFileBytes(dir.Path("display.icc"), icc);
    // A PNM file has no place for an ICC profile, so whatever the outputs hold can only have come
    // from --icc.
    WritePnmDirect(dir.Path("in.ppm"), RandomImage(8, 8, 8, 3, 3));
    const std::string profile = ExampleProfile("example.ini");
    for (const char *name : {"out.tif", "out.png"}) {
        RunResult run = RunTool({"correct", "-p", profile, "--icc", dir.Path("display.icc"), "-o",
                                 dir.Path(name), dir.Path("in.ppm")});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    // The TIFF is compared byte for byte, while for the PNG only the presence of a profile is
    // checked, since that is what the reader's flag tells.
    EXPECT_EQ(TiffIcc(dir.Path("out.tif")), icc);
    EXPECT_TRUE(ReadBack(dir.Path("out.png")).info.hadIccProfile);

    // A file that is not an ICC profile fails the run before any output exists: exit status 1, the
    // file named in the message, and no j.tif.
    WriteFileBytes(dir.Path("junk.icc"), "not a profile at all");
    RunResult junk = RunTool({"correct", "-p", profile, "--icc", dir.Path("junk.icc"), "-o",
                              dir.Path("j.tif"), dir.Path("in.ppm")});
    EXPECT_EQ(junk.status, 1);
    EXPECT_NE(junk.err.find("junk.icc: not a valid ICC profile"), std::string::npos) << junk.err;
    EXPECT_FALSE(FileExists(dir.Path("j.tif")));
}

// A scanner's own profile (input device class) describes the uncorrected
// RGB: it is embedded as asked, with a warning; a display profile is not.
TEST(Metadata, InputDeviceIccIsEmbeddedWithAWarning) {
    ScratchDir dir;
    cmsHPROFILE scanner = cmsCreate_sRGBProfile();
    // The device class is the only thing changed in the sRGB profile, so the colours stay valid
    // and the class alone has to bring about the warning.
    cmsSetDeviceClass(scanner, cmsSigInputClass);
    cmsUInt32Number size = 0;
    // Little CMS saves in two calls: with a null buffer it only reports the size needed, and the
    // second call fills a buffer of that size.
    cmsSaveProfileToMem(scanner, nullptr, &size);
    std::string icc(size, '\0');
    cmsSaveProfileToMem(scanner, &icc[0], &size);
    cmsCloseProfile(scanner);
    WriteFileBytes(dir.Path("scanner.icc"), icc);
    WriteFileBytes(dir.Path("display.icc"), SrgbIccProfile());
    WritePnmDirect(dir.Path("in.ppm"), RandomImage(8, 8, 8, 3, 3));
    const std::string profile = ExampleProfile("example.ini");
    const std::string warning = "scanner.icc: an input device (scanner) ICC profile: it describes the "
                                "scanner's RGB, not the colour space of the corrected output; embedded as given";

    // With -q the warning must still be printed, and the run still succeeds with the profile
    // embedded unchanged.
    RunResult run = RunTool({"correct", "-q", "-p", profile, "--icc", dir.Path("scanner.icc"), "-o",
                             dir.Path("out.tif"), dir.Path("in.ppm")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("warning: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(warning), std::string::npos) << run.err;
    EXPECT_EQ(TiffIcc(dir.Path("out.tif")), icc);

    RunResult display = RunTool({"correct", "-q", "-p", profile, "--icc", dir.Path("display.icc"), "-o",
                                 dir.Path("display.tif"), dir.Path("in.ppm")});
    ASSERT_EQ(display.status, 0) << display.err;
    // Standard error has to be wholly empty here, so any message at all for a display profile
    // fails the test, not just the scanner warning.
    EXPECT_EQ(display.err, "");
}

// A profile that records its colour space ([Tintara] Space=) gets that
// space's ICC profile embedded; --icc overrides it, an unknown name embeds
// nothing and says so.
TEST(Metadata, RecordedSpaceEmbedsItsIccProfile) {
    ScratchDir dir;
    WritePnmDirect(dir.Path("in.ppm"), RandomImage(8, 8, 8, 3, 3));
    const std::string example = ReadFileBytes(ExampleProfile("example.ini"));
    struct Case {
        const char *space;
        tintara::colour::Space expected;
    } cases[] = {{"prophoto", tintara::colour::Space::ProPhoto},
                 {"adobe-rgb", tintara::colour::Space::AdobeRgb},
                 {"srgb", tintara::colour::Space::Srgb},
                 // Names are read in either case, as they are printed.
                 {"ProPhoto", tintara::colour::Space::ProPhoto},
                 {"sRGB", tintara::colour::Space::Srgb}};
    for (const Case &c : cases) {
        const std::string profile = dir.Path(std::string(c.space) + ".ini");
        // The section is appended to a complete working profile, so the recorded space is the only
        // difference from example.ini. The files stay in the folder, and prophoto.ini is used
        // again after the loop.
        WriteFileBytes(profile, example + "\n[Tintara]\nSpace=" + c.space + "\n");
        const std::string out = dir.Path(std::string(c.space) + ".tif");
        RunResult run = RunTool({"correct", "-p", profile, "-o", out, dir.Path("in.ppm")});
        ASSERT_EQ(run.status, 0) << run.err;
        // The expected bytes are generated here and compared with those the program generated in
        // its own process, so SpaceProfileBytes has to give identical bytes on every call, with
        // nothing such as a creation time varying in them.
        std::vector<std::uint8_t> bytes = tintara::colour::SpaceProfileBytes(c.expected);
        EXPECT_EQ(TiffIcc(out), std::string(bytes.begin(), bytes.end())) << c.space;
    }

    const std::string icc = SrgbIccProfile();
    WriteFileBytes(dir.Path("display.icc"), icc);
    // The profile records ProPhoto but the file given is sRGB, so equality with icc shows which of
    // the two won.
    RunResult given = RunTool({"correct", "-p", dir.Path("prophoto.ini"), "--icc", dir.Path("display.icc"),
                               "-o", dir.Path("given.tif"), dir.Path("in.ppm")});
    ASSERT_EQ(given.status, 0) << given.err;
    EXPECT_EQ(TiffIcc(dir.Path("given.tif")), icc);

    WriteFileBytes(dir.Path("odd.ini"), example + "\n[Tintara]\nSpace=cmyk\n");
    RunResult odd =
        RunTool({"correct", "-p", dir.Path("odd.ini"), "-o", dir.Path("odd.tif"), dir.Path("in.ppm")});
    // An unknown space is not an error: the correction is done and the exit status is 0, with only
    // the message and the absent tag to show for it.
    ASSERT_EQ(odd.status, 0) << odd.err;
    EXPECT_NE(odd.err.find("unknown colour space 'cmyk'"), std::string::npos) << odd.err;
    EXPECT_EQ(TiffIcc(dir.Path("odd.tif")), "");

    // Without a recorded space nothing is embedded, as before.
    RunResult plain = RunTool(
        {"correct", "-p", ExampleProfile("example.ini"), "-o", dir.Path("plain.tif"), dir.Path("in.ppm")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(TiffIcc(dir.Path("plain.tif")), "");
}

// Without --compression a TIFF output keeps a lossless input codec, takes
// deflate where the input was compressed otherwise (a lossy TIFF, PNG, JPEG)
// and none where it was not (PNM); --compression overrides all of them.
TEST(Metadata, CompressionOptionAndDefault) {
    // One row is one run. The input name also selects how the file is made: a name other than
    // in.tif and in.png falls to the PNM branch below, which creates only in.ppm and in.jpg, so a
    // new kind of input needs a branch of its own.
    struct Case {
        const char *input;        // file name; a .tif is written with codec
        std::uint16_t codec;      // of the input TIFF
        const char *compression;  // --compression, or nullptr
        std::uint16_t expected;   // of the output TIFF
    };
    // For example, the row with COMPRESSION_JPEG and nullptr writes a JPEG-compressed in.tif,
    // corrects it with no --compression, and expects out.tif in Adobe deflate, because a lossy
    // codec is not carried over.
    const Case cases[] = {
        {"in.tif", COMPRESSION_LZW, nullptr, COMPRESSION_LZW},
        {"in.tif", COMPRESSION_NONE, nullptr, COMPRESSION_NONE},
        {"in.tif", COMPRESSION_PACKBITS, nullptr, COMPRESSION_PACKBITS},
        {"in.tif", COMPRESSION_ADOBE_DEFLATE, nullptr, COMPRESSION_ADOBE_DEFLATE},
        {"in.tif", COMPRESSION_DEFLATE, nullptr, COMPRESSION_ADOBE_DEFLATE}, // the old deflate code, written anew
        {"in.tif", COMPRESSION_JPEG, nullptr, COMPRESSION_ADOBE_DEFLATE},
        {"in.png", 0, nullptr, COMPRESSION_ADOBE_DEFLATE},
        {"in.jpg", 0, nullptr, COMPRESSION_ADOBE_DEFLATE},
        {"in.ppm", 0, nullptr, COMPRESSION_NONE},
        {"in.tif", COMPRESSION_LZW, "none", COMPRESSION_NONE},
        {"in.tif", COMPRESSION_LZW, "deflate", COMPRESSION_ADOBE_DEFLATE},
        {"in.ppm", 0, "lzw", COMPRESSION_LZW},
        {"in.png", 0, "none", COMPRESSION_NONE},
    };
    const std::string profile = ExampleProfile("example.ini");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.input) + " codec " + std::to_string(c.codec) + " --compression " +
                     (c.compression ? c.compression : "(none)"));
        // A fresh folder for each row, since the rows share the names in.tif and out.tif.
        ScratchDir dir;
        // 8 bits: a JPEG-compressed TIFF and a JPEG hold no more.
        const Image image = RandomImage(30, 30, 8, 3, 4);
        const std::string input = dir.Path(c.input);
        const std::string name = c.input;
        if (name == "in.tif") {
            TiffLayout layout;
            layout.compression = c.codec;
            // The 30 rows make two strips, one of 16 and a shorter last one of 14.
            layout.rowsPerStrip = 16; // JPEG strips are whole blocks
            WriteTiffDirect(input, image, layout);
        } else if (name == "in.png") {
            WritePngDirect(input, image, {});
        } else {
            // Written for in.jpg as well, where it is the source that the program corrects into
            // the JPEG input.
            WritePnmDirect(dir.Path("in.ppm"), image);
            if (name == "in.jpg") {
                ASSERT_EQ(RunTool({"correct", "-q", "-p", profile, "-o", input, dir.Path("in.ppm")}).status, 0);
            }
        }
        // The JPEG input was made by a correction itself.
        std::vector<std::string> args = {"correct", "-q", "--again", "-p", profile, "-o", dir.Path("out.tif")};
        if (c.compression)
            args.insert(args.end(), {"--compression", c.compression});
        args.push_back(input);
        RunResult run = RunTool(args);
        // A failed ASSERT leaves the whole test, so the rows after it are not run; the trace above
        // names the row.
        ASSERT_EQ(run.status, 0) << run.err;
        const Image out = ReadBack(dir.Path("out.tif"));
        EXPECT_EQ(out.info.tiffCompression, c.expected);
        // The expected pixels are computed from the input as decoded, not from image: JPEG is
        // lossy, and the in.jpg input has already been corrected once, so both differ from what
        // was generated. This also shows that the choice of codec leaves the pixels alone.
        EXPECT_EQ(out.pixels, ExportedPass(ReadBack(input), profile, false));
    }
}

} // namespace
