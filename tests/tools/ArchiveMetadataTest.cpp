// An archive's scans keep what they carry through `tintara correct`: EXIF,
// XMP and IPTC as they were, the software and the ICC profile updated, the
// resolution exactly; each output records the correction it went through,
// and an input that records one is refused unless --again. The fixtures are
// tagged through Exiv2 here, and, where exiftool is installed, by exiftool,
// whose listing of input and output must agree.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "ToolTestSupport.h"
#include "filecorrect/CorrectorFactory.h"
#include "imageio/FormatRegistry.h"
#include "imageio/MetadataCarry.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace {

using namespace tooltest;

// What differs between a scan and its correction by design: how the file
// is laid out, the software, and the record of the correction.
bool Differs(const std::string &key) {
    static const std::set<std::string> layout = {
        "Exif.Image.ImageWidth",   "Exif.Image.ImageLength",  "Exif.Image.BitsPerSample",
        "Exif.Image.Compression",  "Exif.Image.PhotometricInterpretation", "Exif.Image.StripOffsets",
        "Exif.Image.SamplesPerPixel", "Exif.Image.RowsPerStrip", "Exif.Image.StripByteCounts",
        "Exif.Image.PlanarConfiguration", "Exif.Image.SampleFormat", "Exif.Image.Predictor",
        "Exif.Image.InterColorProfile", "Exif.Image.Software", "Xmp.x.xmptk",
        // Where a TIFF keeps its XMP, IPTC and EXIF blocks: compared as such.
        "Exif.Image.XMLPacket", "Exif.Image.IPTCNAA", "Exif.Image.ExifTag", "Exif.Image.GPSTag"};
    return layout.count(key) != 0 || key.rfind("Xmp.tintara.", 0) == 0;
}

// What a writer puts into a TIFF's tags from the image's own metadata (a
// PNG's texts and pHYs, a JPEG's JFIF density): new as tags, not as facts.
bool WrittenFromTheImage(const std::string &key) {
    static const std::set<std::string> own = {"Exif.Image.XResolution", "Exif.Image.YResolution",
                                              "Exif.Image.ResolutionUnit", "Exif.Image.Orientation",
                                              "Exif.Image.ImageDescription", "Exif.Image.Artist",
                                              "Exif.Image.Copyright"};
    return own.count(key) != 0;
}

std::string Shown(const std::string &value) { return value.size() > 80 ? value.substr(0, 80) + "..." : value; }

std::map<std::string, std::string> Listing(const std::string &path) {
    std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(path).release());
    image->readMetadata();
    std::map<std::string, std::string> listing;
    for (const auto &datum : image->exifData())
        if (!Differs(datum.key()))
            listing[datum.key()] = datum.toString();
    for (const auto &datum : image->iptcData())
        listing[datum.key()] = datum.toString();
    for (const auto &datum : image->xmpData())
        if (!Differs(datum.key()))
            listing[datum.key()] = datum.toString();
    return listing;
}

std::string Value(const std::string &path, const std::string &key) {
    std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(path).release());
    image->readMetadata();
    if (key.rfind("Exif.", 0) == 0) {
        auto found = image->exifData().findKey(Exiv2::ExifKey(key));
        return found == image->exifData().end() ? "" : found->toString();
    }
    auto found = image->xmpData().findKey(Exiv2::XmpKey(key));
    return found == image->xmpData().end() ? "" : found->toString();
}

// A scanner's and an archivist's tags, as a cataloguing tool writes them.
void TagAsArchived(const std::string &path) {
    std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(path).release());
    image->readMetadata();
    Exiv2::ExifData &exif = image->exifData();
    exif["Exif.Image.Make"] = "Lakeside";
    exif["Exif.Image.Model"] = "Flatbed 850";
    exif["Exif.Image.DateTime"] = "2026:11:30 16:05:00";
    exif["Exif.Image.Artist"] = "R. Keeper";
    exif["Exif.Image.Copyright"] = "City Archive, all rights reserved";
    exif["Exif.Photo.DateTimeOriginal"] = "1931:06:02 12:00:00";
    exif["Exif.Photo.UserComment"] = "charset=Ascii negative sleeve torn";
    Exiv2::XmpData &xmp = image->xmpData();
    xmp["Xmp.dc.title"] = "lang=x-default Harbour, north quay";
    xmp["Xmp.dc.identifier"] = "ARC-0001";
    xmp["Xmp.xmp.CreatorTool"] = "Lakeside Scan 2";
    Exiv2::IptcData &iptc = image->iptcData();
    iptc["Iptc.Application2.ObjectName"] = "Harbour 1931";
    iptc["Iptc.Application2.Keywords"] = "harbour";
    image->writeMetadata();
}

// The record's checksum is filecorrect's, whose digest is pinned by the
// standard's own test message below.
std::string Sha256(const std::string &bytes) { return tintara::filecorrect::ProfileChecksum(bytes); }

// A small scan in the format, written by libtiff, libpng or the JPEG
// writer (the tests of the writers check that one), at 300 dpi.
void WriteScan(const std::string &path, tintara::imageio::ImageFormat format) {
    Image image = RandomImage(24, 16, 8, 3, 11);
    image.info.metadata.hasResolution = true;
    image.info.metadata.xResolution = image.info.metadata.yResolution = 300;
    image.info.metadata.resolutionUnit = tintara::imageio::ResolutionUnit::Inch;
    if (format == tintara::imageio::ImageFormat::Tiff) {
        TiffLayout layout;
        layout.withMetadata = true;
        WriteTiffDirect(path, image, layout);
    } else if (format == tintara::imageio::ImageFormat::Png) {
        PngLayout layout;
        layout.withMetadata = true; // pHYs of 11811 pixels per metre: 300 dpi
        WritePngDirect(path, image, layout);
    } else {
        tintara::imageio::WriteOptions options;
        options.format = format;
        std::string error;
        ASSERT_TRUE(tintara::imageio::WriteImage(path, image, options, error)) << error;
    }
}

const char *Extension(tintara::imageio::ImageFormat format) {
    return tintara::imageio::Row(format)->outputExtension;
}

RunResult Correct(const std::vector<std::string> &extra) {
    std::vector<std::string> args = {"correct", "-q", "-p", ExampleProfile("example.ini")};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunTool(args);
}

// Every format whose row says it carries EXIF, XMP and IPTC, into every
// other such format: the listing is the input's but for what differs by
// design.
TEST(ArchiveMetadata, EveryFormatKeepsExifXmpAndIptcIntoEveryOther) {
    ScratchDir dir;
    int pairs = 0;
    for (const auto &from : tintara::imageio::Formats()) {
        if (!from.metadata.AnyBlock())
            continue;
        const std::string input = dir.Path(std::string("scan-") + from.name + Extension(from.format));
        WriteScan(input, from.format);
        TagAsArchived(input);
        const auto before = Listing(input);
        ASSERT_EQ(before.count("Xmp.dc.identifier"), 1u) << from.name;
        for (const auto &to : tintara::imageio::Formats()) {
            if (!to.metadata.AnyBlock())
                continue;
            const std::string output = dir.Path(std::string(from.name) + "-to-" + to.name + Extension(to.format));
            RunResult run = Correct({"-o", output, input});
            ASSERT_EQ(run.status, 0) << from.name << " to " << to.name << ": " << run.err;
            const auto after = Listing(output);
            for (const auto &[key, value] : before) {
                auto found = after.find(key);
                EXPECT_TRUE(found != after.end() && found->second == value)
                    << from.name << " to " << to.name << ": " << key << " was '" << Shown(value) << "', is '"
                    << (found == after.end() ? std::string("(missing)") : Shown(found->second)) << "'";
            }
            for (const auto &[key, value] : after)
                EXPECT_TRUE(before.count(key) == 1 || WrittenFromTheImage(key))
                    << from.name << " to " << to.name << ": " << key << " = '" << Shown(value) << "' added";
            EXPECT_EQ(Value(output, "Exif.Image.Software"), "tintara " TINTARA_VERSION_TEXT) << to.name;
            ++pairs;
        }
    }
    EXPECT_EQ(pairs, 9); // TIFF, PNG and JPEG, each into each
}

// A 300 dpi scan is 300 dpi in every output, not 118.11 pixels per
// centimetre nor 299.7 dpi; the exact value of a whole number of dots per
// inch survives PNG's pixels per metre both ways.
TEST(ArchiveMetadata, ResolutionKeptExactly) {
    ScratchDir dir;
    for (const auto &from : tintara::imageio::Formats()) {
        if (!from.metadata.resolution)
            continue;
        const std::string input = dir.Path(std::string("in-") + from.name + Extension(from.format));
        WriteScan(input, from.format);
        for (const auto &to : tintara::imageio::Formats()) {
            if (!to.metadata.resolution)
                continue;
            const std::string output = dir.Path(std::string(from.name) + "-" + to.name + Extension(to.format));
            RunResult run = Correct({"-o", output, input});
            ASSERT_EQ(run.status, 0) << run.err;
            Image image;
            std::string error;
            ASSERT_TRUE(tintara::imageio::ReadImage(output, image, error)) << error;
            const auto &meta = image.info.metadata;
            EXPECT_TRUE(meta.hasResolution) << from.name << " to " << to.name;
            EXPECT_EQ(meta.resolutionUnit, tintara::imageio::ResolutionUnit::Inch) << from.name << " to " << to.name;
            EXPECT_EQ(meta.xResolution, 300.0) << from.name << " to " << to.name;
            EXPECT_EQ(meta.yResolution, 300.0) << from.name << " to " << to.name;
        }
    }
}

// The output says what was applied: the profile's name and the checksum
// of its bytes, and the software; a second correction adds a second record.
TEST(ArchiveMetadata, ChecksumIsTheProfilesSha256) {
    // FIPS 180-2's test messages: "abc" and the empty message.
    EXPECT_EQ(Sha256("abc"), "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256(""), "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ArchiveMetadata, OutputRecordsTheCorrection) {
    ScratchDir dir;
    const std::string profile = dir.Path("box 3.ini");
    const std::string bytes = ReadFileBytes(ExampleProfile("example.ini")) + "\n[Tintara]\nSpace=srgb\n";
    WriteFileBytes(profile, bytes);
    for (const auto &row : tintara::imageio::Formats()) {
        if (!row.metadata.xmp)
            continue;
        const std::string input = dir.Path(std::string("in-") + row.name + Extension(row.format));
        const std::string once = dir.Path(std::string("once-") + row.name + Extension(row.format));
        const std::string twice = dir.Path(std::string("twice-") + row.name + Extension(row.format));
        WriteScan(input, row.format);
        ASSERT_EQ(RunTool({"correct", "-q", "-p", profile, "-o", once, input}).status, 0);
        std::vector<tintara::imageio::CorrectionRecord> records;
        std::string error;
        ASSERT_TRUE(tintara::imageio::ReadCorrections(once, records, error)) << error;
        ASSERT_EQ(records.size(), 1u) << row.name;
        EXPECT_EQ(records[0].profile, "box 3.ini");
        EXPECT_EQ(records[0].checksum, Sha256(bytes));
        EXPECT_EQ(records[0].software, "tintara " TINTARA_VERSION_TEXT);

        RunResult again = Correct({"--again", "-o", twice, once});
        ASSERT_EQ(again.status, 0) << again.err;
        ASSERT_TRUE(tintara::imageio::ReadCorrections(twice, records, error)) << error;
        ASSERT_EQ(records.size(), 2u) << row.name;
        EXPECT_EQ(records[0].profile, "box 3.ini");
        EXPECT_EQ(records[1].profile, "example.ini");
        EXPECT_EQ(records[1].checksum, Sha256(ReadFileBytes(ExampleProfile("example.ini"))));
    }
}

// From a pipe there is no file to take metadata from, but the output
// records its correction all the same, so it is refused next time.
TEST(ArchiveMetadata, PipesRecordTheCorrection) {
    ScratchDir dir;
    const std::string scan = dir.Path("scan.png");
    WriteScan(scan, tintara::imageio::ImageFormat::Png);
    TagAsArchived(scan);
    RunResult run = RunTool({"correct", "-q", "-p", ExampleProfile("example.ini"), "-o", dir.Path("out.tif"), "-"},
                            scan);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<tintara::imageio::CorrectionRecord> records;
    std::string error;
    ASSERT_TRUE(tintara::imageio::ReadCorrections(dir.Path("out.tif"), records, error)) << error;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].profile, "example.ini");
    EXPECT_EQ(Value(dir.Path("out.tif"), "Xmp.dc.identifier"), ""); // nothing of the scan's own
    EXPECT_EQ(Correct({"-o", dir.Path("again.tif"), dir.Path("out.tif")}).status, 1);

    // To a pipe: the writer embeds the XMP, with the scan's own and the
    // record; EXIF and IPTC, which only a rewrite of a named file carries,
    // stay behind.
    RunResult piped = Correct({"--format", "png", "-o", "-", scan});
    ASSERT_EQ(piped.status, 0) << piped.err;
    WriteFileBytes(dir.Path("piped.png"), piped.out);
    ASSERT_TRUE(tintara::imageio::ReadCorrections(dir.Path("piped.png"), records, error)) << error;
    EXPECT_EQ(records.size(), 1u);
    EXPECT_EQ(Value(dir.Path("piped.png"), "Xmp.dc.identifier"), "ARC-0001");
    EXPECT_EQ(Value(dir.Path("piped.png"), "Exif.Image.Make"), "");
}

// A BigTIFF scan (as huge scans are written) is corrected as before: Exiv2
// reads no BigTIFF, so nothing of it is carried, and the output records the
// correction.
TEST(ArchiveMetadata, BigTiffInputIsCorrectedWithoutItsMetadata) {
    ScratchDir dir;
    const std::string scan = dir.Path("big.tif");
    const Image image = RandomImage(9, 5, 8, 3, 21);
    TIFF *tif = TIFFOpen(scan.c_str(), "w8");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.info.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.info.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ARTIST, "R. Keeper");
    for (std::uint32_t y = 0; y < image.info.height; ++y)
        ASSERT_EQ(TIFFWriteScanline(tif, const_cast<std::uint8_t *>(&image.pixels[y * image.info.RowBytes()]), y), 1);
    TIFFClose(tif);
    RunResult run = Correct({"-o", dir.Path("out.tif"), scan});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<tintara::imageio::CorrectionRecord> records;
    std::string error;
    ASSERT_TRUE(tintara::imageio::ReadCorrections(dir.Path("out.tif"), records, error)) << error;
    EXPECT_EQ(records.size(), 1u);
    EXPECT_EQ(Value(dir.Path("out.tif"), "Exif.Image.Artist"), "R. Keeper"); // the writer's own text tag
}

// A file that records a correction is not corrected again without
// --again: not into a new file, not in place (which leaves it as it was).
TEST(ArchiveMetadata, SecondCorrectionRefusedUnlessAsked) {
    ScratchDir dir;
    for (const auto &row : tintara::imageio::Formats()) {
        if (!row.metadata.xmp)
            continue;
        const std::string scan = dir.Path(std::string("scan") + Extension(row.format));
        WriteScan(scan, row.format);
        ASSERT_EQ(Correct({"--in-place", scan}).status, 0) << row.name;
        const std::string corrected = ReadFileBytes(scan);

        RunResult inPlace = Correct({"--in-place", scan});
        EXPECT_EQ(inPlace.status, 1) << row.name;
        EXPECT_NE(inPlace.err.find(scan + ": already corrected (by tintara " TINTARA_VERSION_TEXT
                                          " with example.ini, sha256:"),
                  std::string::npos)
            << inPlace.err;
        EXPECT_NE(inPlace.err.find("; give --again to correct it once more"), std::string::npos) << inPlace.err;
        EXPECT_EQ(ReadFileBytes(scan), corrected) << row.name;

        const std::string other = dir.Path(std::string("other") + Extension(row.format));
        EXPECT_EQ(Correct({"-o", other, scan}).status, 1) << row.name;
        EXPECT_FALSE(FileExists(other)) << row.name;

        EXPECT_EQ(Correct({"--again", "--in-place", scan}).status, 0) << row.name;
        EXPECT_NE(ReadFileBytes(scan), corrected) << row.name;
    }
}

// A file without the record is corrected as before, whatever else its XMP
// holds; PNM carries no metadata at all and is never refused.
TEST(ArchiveMetadata, OnlyTheRecordRefuses) {
    ScratchDir dir;
    const std::string scan = dir.Path("scan.tif");
    WriteScan(scan, tintara::imageio::ImageFormat::Tiff);
    TagAsArchived(scan);
    {
        std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(scan).release());
        image->readMetadata();
        image->exifData()["Exif.Image.Software"] = "tintara " TINTARA_VERSION_TEXT;
        image->writeMetadata();
    }
    EXPECT_EQ(Correct({"-o", dir.Path("out.tif"), scan}).status, 0);
    WritePnmDirect(dir.Path("scan.ppm"), RandomImage(8, 8, 8, 3, 5));
    ASSERT_EQ(Correct({"-o", dir.Path("a.ppm"), dir.Path("scan.ppm")}).status, 0);
    EXPECT_EQ(Correct({"-o", dir.Path("b.ppm"), dir.Path("a.ppm")}).status, 0);
}

// exiftool's own listing, one "-Group:Tag=value" line each, without what
// describes the file rather than the image (its name, size, dates, the
// encoding) and what differs by design.
std::set<std::string> ExiftoolListing(const std::string &path) {
    const std::string command = "exiftool -a -G1 -s -args -n -x System:all -x File:all -x ExifTool:all "
                                "-x Composite:all -x ICC_Profile:all -x ICC-header:all -x ICC-view:all "
                                "-x ICC-meas:all '" + path + "' 2>&1";
    std::FILE *pipe = popen(command.c_str(), "r");
    std::set<std::string> lines;
    if (!pipe)
        return lines;
    std::string text;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, got);
    pclose(pipe);
    static const std::set<std::string> layout = {
        "IFD0:ImageWidth",      "IFD0:ImageHeight",   "IFD0:BitsPerSample",    "IFD0:Compression",
        "IFD0:PhotometricInterpretation", "IFD0:StripOffsets", "IFD0:SamplesPerPixel", "IFD0:RowsPerStrip",
        "IFD0:StripByteCounts", "IFD0:PlanarConfiguration", "IFD0:SampleFormat", "IFD0:Predictor",
        "IFD0:Software",        "PNG:Software",       "XMP-x:XMPToolkit",      "PNG:ImageWidth",
        "PNG:ImageHeight",      "PNG:BitDepth",       "PNG:ColorType",         "PNG:Compression",
        "PNG:Filter",           "PNG:Interlace",      "File:ExifByteOrder",
        // The input's ICC profile, which the correction replaces, by name.
        "PNG:ProfileName",
        // The time of the image's last change (tIME), which the correction is.
        "PNG:ModifyDate",
        // JPEG's colour encoding, which the writer chooses.
        "IFD0:YCbCrPositioning"};
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t eq = line.find('=');
        const std::string tag = line.substr(1, eq == std::string::npos ? std::string::npos : eq - 1);
        if (layout.count(tag) == 0 && tag.rfind("XMP-tintara:", 0) != 0)
            lines.insert(line);
    }
    return lines;
}

bool HaveExiftool() { return std::system("exiftool -ver >/dev/null 2>&1") == 0; }

TEST(ArchiveMetadata, ExiftoolListingKeptInTiffPngAndJpeg) {
    if (!HaveExiftool())
        GTEST_SKIP() << "exiftool is not installed (Debian's libimage-exiftool-perl)";
    ScratchDir dir;
    for (const auto &row : tintara::imageio::Formats()) {
        if (!row.metadata.AnyBlock())
            continue;
        const std::string input = dir.Path(std::string("in") + Extension(row.format));
        const std::string output = dir.Path(std::string("out") + Extension(row.format));
        WriteScan(input, row.format);
        const std::string tag =
            "exiftool -q -q -overwrite_original -Make=Lakeside '-Model=Flatbed 850' "
            "'-DateTimeOriginal=1931:06:02 12:00:00' '-ModifyDate=2026:11:30 16:05:00' '-Artist=R. Keeper' "
            "'-Copyright=City Archive' '-ImageDescription=Harbour, north quay' '-XMP-dc:Title=Harbour' "
            "-XMP-dc:Identifier=ARC-0001 '-XMP-dc:Subject=harbour' '-IPTC:ObjectName=Harbour 1931' "
            "'-IPTC:Keywords=harbour' '-IPTC:By-line=R. Keeper' '" + input + "'";
        ASSERT_EQ(std::system(tag.c_str()), 0) << row.name;
        const std::set<std::string> before = ExiftoolListing(input);
        ASSERT_NE(before.count("-XMP-dc:Identifier=ARC-0001"), 0u) << row.name;
        ASSERT_NE(before.count("-IPTC:ObjectName=Harbour 1931"), 0u) << row.name;
        RunResult run = Correct({"-o", output, input});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::set<std::string> after = ExiftoolListing(output);
        for (const std::string &line : before)
            EXPECT_EQ(after.count(line), 1u) << row.name << ": lost " << line;
        for (const std::string &line : after)
            EXPECT_EQ(before.count(line), 1u) << row.name << ": added " << line;
    }
}

} // namespace

#pragma GCC diagnostic pop
