// The fit and verify workflows as the program and the Python module call
// them: which outputs appear, when an existing profile is replaced, what
// the gate refuses, and what verify reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "FitTestSupport.h"
#include "colour/ColourSpace.h"
#include "fit/FitGate.h"
#include "fit/FitWorkflow.h"
#include "fit/SpaceCoverage.h"
#include "fit/VerifyWorkflow.h"
#include "imageio/ImageIO.h"
#include "imageio/MetadataCarry.h"
#include "measure/Measurements.h"
#include "measure/SyntheticScanner.h"

namespace {

using fittest::QuietTrace;
using fittest::ReadText;
using fittest::ScratchDir;
using tintara::measure::Patch;
namespace fit = tintara::fit;
namespace measure = tintara::measure;

// The patches keep the card's names and reference Lab, and ScanPatches puts the simulated
// flatbed's device RGB beside them. The chart tests use that RGB twice: it is painted into the
// rendered scan, and it is what the measured patches are compared with.
std::vector<Patch> ScannedColorChecker() {
    std::vector<Patch> patches = measure::ColorChecker24();
    measure::ScanPatches(measure::DefaultFlatbed(), patches, 0.001, 2);
    return patches;
}

// The scanned ColorChecker's device RGB beside another target's colours.
std::vector<Patch> MismatchedColorChecker() {
    std::vector<Patch> patches = ScannedColorChecker();
    const std::vector<Patch> other = measure::It8LikeTarget(24, 99);
    // Only lab is overwritten, so names and device RGB still look like a proper card and nothing
    // but the colours disagrees. The other target is asked for 24 colours because the index runs
    // over the card's 24 patches.
    for (std::size_t i = 0; i < patches.size(); ++i)
        std::copy(other[i].lab, other[i].lab + 3, patches[i].lab);
    return patches;
}

// A failed write is reported with EXPECT_TRUE because the fatal ASSERT macros cannot be used in a
// function that returns a value. The path comes back either way, so the calling test goes on and
// fails again where it reads the file.
std::string WriteMeasurements(const ScratchDir &dir, const std::string &name,
                              const std::vector<Patch> &patches) {
    std::string path = dir.Path(name), error;
    EXPECT_TRUE(measure::WriteTi3(path, patches, error)) << error;
    return path;
}

// A 16-bit scan of a ColorChecker as the card is: patches of 20 pixels on
// a pitch of 24 with black gaps between them, a black frame of 12 pixels
// round the field, the whole on a light lid, with a code or two of noise.
// The field's corners are (16,16), (160,16), (160,112), (16,112). The
// dusty cells (numbered row by row from 0) get a dark speck of 3 x 3 pixels
// in their middle.
constexpr std::uint32_t kPitch = 24, kGap = 4, kFrame = 12, kMargin = 4;
// The numbers follow from the constants above: 4 + 12 = 16 for the near edges, 16 + 6 x 24 = 160
// and 16 + 4 x 24 = 112 for the far ones, clockwise from the top left. The text is not computed,
// so it must be changed by hand together with a constant.
constexpr const char *kFieldCorners = "16,16,160,16,160,112,16,112";

// Needs at least 24 patches in row order, six to a row, with rgb on a scale of 0 to 1. Each pixel
// starts as lid, is overwritten as card, then as patch, then as dust, so the innermost layer that
// covers it wins.
tintara::imageio::Image RenderColorChecker(const std::vector<Patch> &patches,
                                           const std::vector<std::size_t> &dusty = {}) {
    const std::uint32_t field = kMargin + kFrame;
    // This comes to 2 x 16 + 6 x 24 = 176 by 2 x 16 + 4 x 24 = 128 pixels. Corners that lie beyond
    // these are outside the scan.
    const std::uint32_t width = 2 * field + 6 * kPitch, height = 2 * field + 4 * kPitch;
    tintara::imageio::Image image;
    image.info.width = width;
    image.info.height = height;
    image.info.channels = 3;
    image.info.bitsPerSample = 16;
    image.info.format = tintara::imageio::ImageFormat::Tiff;
    // RowBytes() is a figure of the info, so width, channels and bits must be set before this
    // line. The sample offsets written below assume rows without padding: 176 x 3 x 2 = 1056 bytes
    // each.
    image.pixels.resize(image.info.RowBytes() * height);
    // The generator is seeded with a constant and read directly, without a standard distribution,
    // whose results may differ between libraries. One number is drawn for each channel of each
    // pixel whatever is painted there, so a dusty card has the same noise as a clean one
    // everywhere else.
    std::mt19937 noise(7);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            double rgb[3] = {0.85, 0.86, 0.84}; // the lid
            const bool inCard = x >= kMargin && y >= kMargin && x < width - kMargin && y < height - kMargin;
            if (inCard)
                rgb[0] = rgb[1] = rgb[2] = 0.035; // frame and gaps
            // The coordinates are unsigned, so this test must come before the subtractions below,
            // which would wrap round for a pixel left of or above the field.
            if (x >= field && y >= field && x < field + 6 * kPitch && y < field + 4 * kPitch) {
                const std::uint32_t u = (x - field) % kPitch, v = (y - field) % kPitch;
                // Cells count along the rows: the pixel (64, 40) lies 48 right of and 24 below the
                // field's corner, which gives row 1, column 2 and so cell 1 x 6 + 2 = 8.
                const std::size_t cell = (y - field) / kPitch * 6 + (x - field) / kPitch;
                // Half the gap is taken from each side of a cell, so a patch covers offsets 2 to
                // 21, which is 20 pixels, and two neighbours together leave the 4 black pixels
                // between them.
                const std::uint32_t lo = kGap / 2, hi = kPitch - kGap / 2;
                if (u >= lo && u < hi && v >= lo && v < hi) {
                    std::copy(patches[cell].rgb, patches[cell].rgb + 3, rgb);
                    if (std::count(dusty.begin(), dusty.end(), cell) && u >= 11 && u < 14 && v >= 11 &&
                        v < 14)
                        rgb[0] = rgb[1] = rgb[2] = 0.0001;
                }
            }
            for (int c = 0; c < 3; ++c) {
                // The remainder gives 0 to 4, shifted to -2 to +2 codes. The black of 0.035 is
                // about 2293.7 and so varies from 2291.7 to 2295.7. The clamp keeps values near
                // white or black inside the 16-bit range before the conversion.
                const double code = std::clamp(rgb[c] * 65535.0 + double(noise() % 5) - 2.0, 0.0, 65535.0);
                // Adding a half before the truncation rounds to the nearest code. The clamped
                // maximum becomes 65535.5 and still truncates to 65535, so the cast cannot
                // overflow.
                const auto sample = static_cast<std::uint16_t>(code + 0.5);
                // The pixels are held as bytes, so the sample is copied in the machine's own byte
                // order rather than stored through a cast pointer, which would break the aliasing
                // and alignment rules.
                std::memcpy(&image.pixels[2 * ((std::size_t(y) * width + x) * 3 + c)], &sample, 2);
            }
        }
    return image;
}

// TIFF without compression keeps the 16-bit samples as rendered, so a difference between what a
// fit measures and what was painted comes from the noise and the measuring, not from the file.
std::string WriteScan(const ScratchDir &dir, const std::string &name, const tintara::imageio::Image &image) {
    tintara::imageio::WriteOptions options;
    options.format = tintara::imageio::ImageFormat::Tiff;
    options.compression = tintara::imageio::Compression::None;
    std::string error;
    EXPECT_TRUE(tintara::imageio::WriteImage(dir.Path(name), image, options, error)) << error;
    return dir.Path(name);
}

// The starting point that the other requests here build on: a single term count and three folds,
// with replace and force left at their defaults. An empty profile path leaves the place of the
// profile to the workflow.
fit::FitRequest MeasurementsRequest(const std::string &measurements, const std::string &profile) {
    fit::FitRequest request;
    request.source.files = {measurements};
    request.profilePath = profile;
    request.terms = 4;
    request.folds = 3;
    return request;
}

// The scan takes the place of the measurements file, and the chart, reference and corners turn the
// request into a chart measurement. The corners are those of RenderColorChecker's layout, so an
// image of another layout needs its own.
fit::FitRequest ChartRequest(const std::string &scan, const std::string &reference,
                             const std::string &profile) {
    fit::FitRequest request = MeasurementsRequest(scan, profile);
    request.source.chart = "colorchecker24";
    request.source.reference = reference;
    request.source.corners = kFieldCorners;
    return request;
}

// Runs the same fit twice, first with all its files and then with the profile kept in memory.
// Comparing the returned text with the file on disk, and then the two texts with each other, shows
// that where the profile goes does not change what it says.
TEST(FitWorkflow, WritesTheProfileItJudgedThroughTheFile) {
    QuietTrace quiet;
    ScratchDir dir;
    const std::string measurements = WriteMeasurements(dir, "cc.ti3", ScannedColorChecker());
    fit::FitRequest request = MeasurementsRequest(measurements, "");
    request.terms = 7;
    request.space = tintara::colour::Space::ProPhoto;
    request.report = dir.Path("r.json");
    request.plot = dir.Path("p.png");
    const fit::FitOutcome outcome = fit::RunFitWorkflow(request);
    ASSERT_EQ(outcome.status, fit::FitStatus::Written) << outcome.error;
    // Beside the input by default, and the file is the text judged.
    EXPECT_EQ(outcome.report.profilePath, dir.Path("cc.ini"));
    EXPECT_EQ(ReadText(dir.Path("cc.ini")), outcome.profileText);
    // rfind with position 0 can match only at the very start, so this is a test for a prefix. The
    // version that follows is left out, and a new version does not break the check.
    EXPECT_EQ(outcome.profileText.rfind("; Fitted by tintara ", 0), 0u) << outcome.profileText;
    EXPECT_NE(outcome.profileText.find(" to 24 patches of " + measurements + "\n"), std::string::npos);
    EXPECT_NE(outcome.profileText.find("Space=prophoto"), std::string::npos);
    EXPECT_EQ(outcome.reportText, fit::ReportText(outcome.report));
    EXPECT_TRUE(outcome.report.problems.empty());
    EXPECT_EQ(outcome.report.result.profile.terms, 7);
    // The size is asserted as exactly five although 24 patches were fitted: the report lists a
    // selection of the worst, not every patch.
    ASSERT_EQ(outcome.report.worst.size(), 5u);
    EXPECT_TRUE(outcome.outputErrors.empty());
    const std::string json = ReadText(dir.Path("r.json"));
    for (const char *key : {"\"trials\"", "\"cross_validated\"", "\"baseline_training\"", "\"worst_patches\"",
                            "\"8bit\"", "\"16bit\"", "\"written\"", "\"written_to_file\": true"})
        EXPECT_NE(json.find(key), std::string::npos) << key;
    // A PNG file starts with a byte that is not text, followed by the letters PNG, so the letters
    // are looked for from the second byte on.
    EXPECT_EQ(ReadText(dir.Path("p.png")).substr(1, 3), "PNG");

    // Not to a file: the same text, and nothing new in the folder.
    const std::vector<std::string> before = dir.Files();
    fit::FitRequest inMemory = request;
    // Written is still the status of this run: it says that the fit passed its checks, not that a
    // file was made. The cc.ini of the first run does not stop it either, though replace is not
    // set.
    inMemory.profilePath = fit::kProfileNotWritten;
    // Report and plot are cleared because the comparison below looks at names only. Rewriting
    // r.json and p.png in place would leave the listing the same and go unnoticed.
    inMemory.report.clear();
    inMemory.plot.clear();
    const fit::FitOutcome returned = fit::RunFitWorkflow(inMemory);
    ASSERT_EQ(returned.status, fit::FitStatus::Written) << returned.error;
    EXPECT_EQ(returned.profileText, outcome.profileText);
    EXPECT_EQ(dir.Files(), before);
}

// Replacing a profile and writing one that fails the checks are two wishes:
// neither flag gives the other.
TEST(FitWorkflow, AnExistingProfileIsReplacedOnlyWhenAskedAndStillChecked) {
    QuietTrace quiet;
    ScratchDir dir;
    const std::string honest = WriteMeasurements(dir, "cc.ti3", ScannedColorChecker());
    const std::string wrong = WriteMeasurements(dir, "wrong.ti3", MismatchedColorChecker());
    const std::string kept = "; the profile a user keeps\n[Matrix]\nT0=1\n";
    enum class There { File, DanglingLink, Nothing };
    // Each row sets what stands at the path, which measurements are fitted and which flags are
    // given. The path is checked before the fit and the gate judges after it, so wrong
    // measurements at an occupied path give Failed, not Refused, as long as replace is off.
    struct Case {
        const char *name;
        There there;
        bool wrongMeasurements, replace, force;
        fit::FitStatus status;
        bool replaced; // the path holds the new profile afterwards
    } cases[] = {
        {"kept", There::File, false, false, false, fit::FitStatus::Failed, false},
        {"a dangling link counts as a profile", There::DanglingLink, false, false, false,
         fit::FitStatus::Failed, false},
        {"replaced when asked", There::File, false, true, false, fit::FitStatus::Written, true},
        {"a link replaced when asked", There::DanglingLink, false, true, false, fit::FitStatus::Written,
         true},
        {"replacing does not skip the checks", There::File, true, true, false, fit::FitStatus::Refused,
         false},
        {"force alone replaces nothing", There::File, true, false, true, fit::FitStatus::Failed, false},
        {"both flags, both wishes", There::File, true, true, true, fit::FitStatus::Written, true},
        {"force writes a failing profile", There::Nothing, true, false, true, fit::FitStatus::Written, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string profile = dir.Path("out.ini");
        // The cases share one path, so what the last one left must go first. Removing a path that
        // is not there is no error, and for a symbolic link the link itself is removed, not what
        // it points to.
        std::filesystem::remove(profile);
        // The link's target is not created, so a check that follows links would report that
        // nothing is there. This case therefore needs the link itself to be seen.
        if (c.there == There::DanglingLink)
            std::filesystem::create_symlink(dir.Path("nowhere.ini"), profile);
        if (c.there == There::File) {
            FILE *file = std::fopen(profile.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fputs(kept.c_str(), file);
            std::fclose(file);
        }
        fit::FitRequest request = MeasurementsRequest(c.wrongMeasurements ? wrong : honest, profile);
        request.replace = c.replace;
        request.force = c.force;
        bool progressed = false;
        // Progress is reported only once fitting work is done, so this flag tells a run stopped by
        // the path check from one that fitted first and failed afterwards.
        request.progress = [&](std::size_t, std::size_t) { progressed = true; };
        const fit::FitOutcome outcome = fit::RunFitWorkflow(request);
        EXPECT_EQ(outcome.status, c.status) << outcome.error;
        if (c.status == fit::FitStatus::Failed) {
            EXPECT_EQ(outcome.remedy, fit::FitRemedy::Replace);
            EXPECT_EQ(outcome.error, profile + ": exists; nothing was fitted");
            EXPECT_FALSE(progressed) << "fitted although the profile could not be written";
        }
        if (c.replaced) {
            EXPECT_EQ(ReadText(profile), outcome.profileText);
            // The link must have been replaced by a regular file. Had the write followed it, the
            // text would read back the same but stand in nowhere.ini.
            EXPECT_FALSE(std::filesystem::is_symlink(profile));
        } else if (c.there == There::File) {
            EXPECT_EQ(ReadText(profile), kept);
        } else if (c.there == There::DanglingLink) {
            // A run that does not replace leaves the link as it was and also creates nothing at
            // its far end, which opening the path for writing would do.
            EXPECT_TRUE(std::filesystem::is_symlink(profile));
            EXPECT_FALSE(std::filesystem::exists(dir.Path("nowhere.ini")));
        }
        // Problems are listed exactly when wrong measurements got as far as the gate. A forced
        // profile is Written and still has them; a run stopped at the path has none, even with
        // wrong measurements, because nothing was judged.
        EXPECT_EQ(!outcome.report.problems.empty(),
                  c.wrongMeasurements && c.status != fit::FitStatus::Failed);
    }
}

// A fit into a folder that is not there fails before it starts, whichever
// output names it, and leaves nothing behind.
TEST(FitWorkflow, EveryOutputIsCheckedWritableBeforeTheFit) {
    QuietTrace quiet;
    ScratchDir dir;
    const std::string reference = WriteMeasurements(dir, "reference.ti3", measure::ColorChecker24());
    const std::string scan = WriteScan(dir, "scan.tif", RenderColorChecker(ScannedColorChecker()));
    const std::vector<std::string> inputs = dir.Files();
    // The folder nodir is not created anywhere in this test, so a file of any kind in it cannot be
    // opened for writing.
    const std::string missing = dir.Path("nodir/out");
    // Pointers to members let one loop break each of the six output paths in turn. A new output of
    // the request has to be added here as well as to the valid paths set in the loop.
    std::string fit::FitRequest::*outputs[] = {
        &fit::FitRequest::profilePath, &fit::FitRequest::report,           &fit::FitRequest::plot,
        &fit::FitRequest::diagnostic,  &fit::FitRequest::saveMeasurements, &fit::FitRequest::patches};
    for (std::size_t i = 0; i < std::size(outputs); ++i) {
        SCOPED_TRACE(i);
        fit::FitRequest request = ChartRequest(scan, reference, dir.Path("p.ini"));
        request.report = dir.Path("r.json");
        request.plot = dir.Path("p.png");
        request.diagnostic = dir.Path("d.png");
        request.saveMeasurements = dir.Path("m.ti3");
        request.patches = dir.Path("p.csv");
        // All six outputs are valid up to here, and this line spoils exactly one. The error must
        // therefore name this path, and the other five show whether a failed run leaves files
        // behind.
        request.*outputs[i] = missing;
        bool progressed = false;
        request.progress = [&](std::size_t, std::size_t) { progressed = true; };
        const fit::FitOutcome outcome = fit::RunFitWorkflow(request);
        EXPECT_EQ(outcome.status, fit::FitStatus::Failed);
        EXPECT_NE(outcome.error.find(missing), std::string::npos) << outcome.error;
        EXPECT_FALSE(progressed);
        EXPECT_TRUE(outcome.report.result.trials.empty());
        // The listing has to equal the two inputs again, so neither an output nor a trace of
        // testing whether it can be written may remain. It also gives the next round the same
        // starting folder.
        EXPECT_EQ(dir.Files(), inputs);
    }
}

// The patches measured from a scan with black gaps are the card's, saved as
// read; dust is named; a grid outside the scan is refused.
TEST(FitWorkflow, MeasuresAChartScanAndSavesWhatItRead) {
    QuietTrace quiet;
    ScratchDir dir;
    const std::vector<Patch> patches = ScannedColorChecker();
    const std::string reference = WriteMeasurements(dir, "reference.ti3", measure::ColorChecker24());
    const std::string scan = WriteScan(dir, "scan.tif", RenderColorChecker(patches));
    fit::FitRequest request = ChartRequest(scan, reference, dir.Path("chart.ini"));
    request.saveMeasurements = dir.Path("read.ti3");
    request.diagnostic = dir.Path("where.png");
    const fit::FitOutcome outcome = fit::RunFitWorkflow(request);
    ASSERT_EQ(outcome.status, fit::FitStatus::Written) << outcome.error;
    // The corners are given in the request, so the target comes from a chart but is not marked as
    // found.
    EXPECT_TRUE(outcome.report.target.fromChart);
    EXPECT_FALSE(outcome.report.target.found);
    EXPECT_EQ(outcome.report.target.chart.bitsPerSample, 16u);
    EXPECT_TRUE(outcome.report.target.chart.flagged.empty());
    EXPECT_TRUE(outcome.report.target.scan.pixels.empty()) << "the scan is not kept";
    std::vector<Patch> read;
    std::string error;
    ASSERT_TRUE(measure::ReadMeasurementFiles({dir.Path("read.ti3")}, {}, read, error)) << error;
    ASSERT_EQ(read.size(), 24u);
    for (std::size_t i = 0; i < read.size(); ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(read[i].rgb[c], patches[i].rgb[c], 1.0 / 255) << read[i].name;
    // The saved measurements fit to the same matrix.
    const fit::FitOutcome again =
        fit::RunFitWorkflow(MeasurementsRequest(dir.Path("read.ti3"), dir.Path("again.ini")));
    ASSERT_EQ(again.status, fit::FitStatus::Written) << again.error;
    // The matrices are compared without a tolerance, so the saved text must carry enough digits
    // for the second fit to start from the same numbers and reach the same result.
    EXPECT_EQ(again.report.result.profile.matrix, outcome.report.result.profile.matrix);

    // Dust in the middle of B03 is named, and the profile still written.
    const tintara::imageio::Image dusty = RenderColorChecker(patches, {8});
    // One dusty patch of 24 is about 4 %, well under the share at which the gate refuses, so this
    // run shows the flag alone and not a refusal.
    fit::FitRequest dust = ChartRequest(WriteScan(dir, "dusty.tif", dusty), reference, dir.Path("dusty.ini"));
    const fit::FitOutcome flagged = fit::RunFitWorkflow(dust);
    ASSERT_EQ(flagged.status, fit::FitStatus::Written) << flagged.error;
    const std::vector<std::string> &names = flagged.report.target.chart.flagged;
    // Cell 8 is row 1, column 2 when counted from 0. Names letter the rows from A and number the
    // columns from 01, which makes it B03.
    EXPECT_EQ(names, std::vector<std::string>{"B03"});

    // The scan and the reference the wrong way round are said to be so.
    const fit::FitOutcome swapped =
        fit::RunFitWorkflow(ChartRequest(reference, scan, dir.Path("swapped.ini")));
    EXPECT_EQ(swapped.status, fit::FitStatus::Failed);
    // The file given as the reference is named first, because it is the one found to be an image.
    // The second half is added only because the file given as the scan is in fact a reference.
    EXPECT_EQ(swapped.error,
              scan + ": an image, not a reference file, and " + reference +
                  ", given as the scan, is one: the scan and the reference are the wrong way round");
    // A scan given as the reference of measurements that are no reference
    // either is only an image where the reference belongs.
    const fit::FitOutcome twoScans = fit::RunFitWorkflow(ChartRequest(scan, scan, dir.Path("two.ini")));
    EXPECT_EQ(twoScans.error, scan + ": an image, not a CGATS file of measurements");
    // A profile where the scan belongs is named as one.
    const fit::FitOutcome profileAsScan =
        fit::RunFitWorkflow(ChartRequest(dir.Path("chart.ini"), reference, dir.Path("profile.ini")));
    // chart.ini is the profile that the first fit of this test wrote, so this check has to stay
    // after that one.
    EXPECT_EQ(profileAsScan.error, dir.Path("chart.ini") + ": a profile, not a scan of the chart");

    fit::FitRequest outside = ChartRequest(scan, reference, dir.Path("outside.ini"));
    // The corners describe a grid of 500 by 300 pixels, while the rendered scan has only 176 by
    // 128.
    outside.source.corners = "0,0,500,0,500,300,0,300";
    const fit::FitOutcome refused = fit::RunFitWorkflow(outside);
    EXPECT_EQ(refused.status, fit::FitStatus::Failed);
    EXPECT_NE(refused.error.find("outside"), std::string::npos) << refused.error;
    EXPECT_FALSE(std::filesystem::exists(dir.Path("outside.ini")));
}

// Each rule of the gate, on the two sides of its limit: a case just inside
// passes, one just beyond is refused with the rule's sentence.
TEST(FitGate, EachRuleRefusesJustBeyondItsLimit) {
    QuietTrace quiet;
    ScratchDir dir;
    const std::vector<Patch> patches = ScannedColorChecker();
    const std::string scan = WriteScan(dir, "scan.tif", RenderColorChecker(patches));
    // References of another edition of the card: the 24 and some the chart lacks.
    auto edition = [&](std::size_t extra) {
        // The extra references repeat colours of the card under the names E1, E2 and so on, which
        // no cell of the chart has, so they stay unmatched. At most 24 can be added this way. Each
        // entry is copied out before push_back, which may move the vector's storage.
        std::vector<Patch> reference = measure::ColorChecker24();
        for (std::size_t i = 0; i < extra; ++i) {
            Patch more = reference[i];
            more.name = "E" + std::to_string(i + 1);
            reference.push_back(more);
        }
        return WriteMeasurements(dir, "edition" + std::to_string(extra) + ".ti3", reference);
    };
    const std::string reference = edition(0);
    // The pairs straddle the limits. Unmatched references are 2 / 26 = 7.7 % and 3 / 27 = 11.1 %;
    // flagged patches are 4 / 24 = 16.7 % and 5 / 24 = 20.8 %, which the message rounds to 21 %.
    // With 24 patches a single patch moves the share by about 4 %.
    struct Case {
        const char *name;
        std::string scan, reference;
        const char *problem; // nullptr: passes
    } cases[] = {
        {"2 of 26 references unmatched", scan, edition(2), nullptr},
        {"3 of 27 references unmatched", scan, edition(3),
         "3 of the reference's 27 patches (11 %) were matched to no cell of the chart"},
        {"4 of 24 patches flagged", WriteScan(dir, "dust4.tif", RenderColorChecker(patches, {0, 7, 14, 21})),
         reference, nullptr},
        {"5 of 24 patches flagged",
         WriteScan(dir, "dust5.tif", RenderColorChecker(patches, {0, 7, 14, 21, 23})), reference,
         "5 of the 24 patches (21 %) are flagged in the scan, more than 20 %"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string profile = dir.Path("gate.ini");
        // Replace is not set, so a profile left by a passing case would make the next one fail at
        // the path check. It would also spoil the last check, that a refused fit writes nothing.
        std::filesystem::remove(profile);
        const fit::FitOutcome outcome = fit::RunFitWorkflow(ChartRequest(c.scan, c.reference, profile));
        if (!c.problem) {
            EXPECT_EQ(outcome.status, fit::FitStatus::Written) << outcome.error;
            EXPECT_TRUE(outcome.report.problems.empty())
                << (outcome.report.problems.empty() ? "" : outcome.report.problems[0]);
            continue;
        }
        EXPECT_EQ(outcome.status, fit::FitStatus::Refused) << outcome.error;
        EXPECT_EQ(outcome.remedy, fit::FitRemedy::CheckChart);
        // Exactly one problem shows that the rule under test fired alone. The size is asserted,
        // not just expected, because the next line reads the first entry.
        ASSERT_EQ(outcome.report.problems.size(), 1u);
        EXPECT_EQ(outcome.report.problems[0], c.problem);
        EXPECT_FALSE(std::filesystem::exists(profile));
    }
}

// Patches off by far more than noise explains: a few are forgiven (a
// patch damaged on the chart), more refuse the fit, though the mean passes.
TEST(FitGate, PatchesFarOffRefuseBeyondTheirAllowance) {
    QuietTrace quiet;
    ScratchDir dir;
    auto scanned = [](unsigned count) {
        std::vector<Patch> target = measure::It8LikeTarget(count, 3);
        measure::ScanPatches(measure::DefaultFlatbed(), target, 0.002, 5);
        return target;
    };
    // Both targets are scanned once and copied into the cases, so the damage done to one case's
    // patches does not carry over to the next.
    const std::vector<Patch> small = scanned(96), large = scanned(288);
    struct Case {
        const char *name;
        std::vector<Patch> patches;
        std::size_t off;
        bool refused;
    } cases[] = {
        {"2 of 96", small, 2, false}, // at most 2 ...
        {"3 of 96", small, 3, true},
        {"5 of 288", large, 5, false}, // ... or 2 %
        {"6 of 288", large, 6, true},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Lightness turned over on patches far from mid-grey: a reference
        // that is wrong there by 30 dE00 and more.
        std::vector<std::size_t> damaged;
        // Steps of 7 spread the damage over the target, and the search ends once enough patches
        // are found. Undamaged indices are left alone, so the list can serve as the full answer to
        // which patches should be off.
        for (std::size_t i = 0; i < c.patches.size() && damaged.size() < c.off; i += 7)
            if (std::abs(c.patches[i].lab[0] - 50) > 25) {
                Patch &patch = c.patches[i];
                patch.lab[0] = 100 - patch.lab[0];
                patch.lab[1] = -patch.lab[1];
                patch.lab[2] = -patch.lab[2];
                damaged.push_back(i);
            }
        // Guards the setup: if the target held too few very light or dark patches, the case would
        // damage fewer than its name says and test another number.
        ASSERT_EQ(damaged.size(), c.off);
        fit::FitRequest request =
            MeasurementsRequest(WriteMeasurements(dir, "off.ti3", c.patches), dir.Path("off.ini"));
        request.terms = 10;
        // The cases share off.ini, and the passing ones write it. Without this the next case would
        // end as Failed at the path check.
        request.replace = true;
        const fit::FitOutcome outcome = fit::RunFitWorkflow(request);
        ASSERT_NE(outcome.status, fit::FitStatus::Failed) << outcome.error;
        // The damaged patches, and only they, are off.
        const std::vector<double> &held = outcome.report.result.crossValidatedErrors.sixteen;
        // The held-out errors stand in the order of the patches, so the index is compared with the
        // damaged list. The equality works both ways: a damaged patch below the limit fails, and
        // so does a sound one above it.
        for (std::size_t i = 0; i < held.size(); ++i)
            EXPECT_EQ(held[i] > fit::kPatchOffLimit,
                      std::find(damaged.begin(), damaged.end(), i) != damaged.end())
                << c.patches[i].name << " " << held[i];
        // The mean stays under its own limit in every case, refused ones included. So it is the
        // number of far-off patches, and not the mean, that refuses the fit.
        EXPECT_LT(fit::JudgedCrossValidatedMean(outcome.report.result, fit::Depth::Both),
                  fit::kMaxCrossValidatedMean);
        if (!c.refused) {
            EXPECT_EQ(outcome.status, fit::FitStatus::Written);
            EXPECT_TRUE(outcome.report.problems.empty());
            continue;
        }
        EXPECT_EQ(outcome.status, fit::FitStatus::Refused);
        ASSERT_EQ(outcome.report.problems.size(), 1u);
        // Only the start of the sentence is compared, because the worst patches named after it
        // depend on the fitted figures.
        EXPECT_EQ(outcome.report.problems[0].rfind(
                      "the reference colours do not match the measurements: " + std::to_string(c.off) +
                          " patches are more than 20 dE00 off (held out, 16-bit "
                          "pass; the worst, ",
                      0),
                  0u)
            << outcome.report.problems[0];
    }
}

// The card as an 8-bit scan, written as a JPEG of that quality.
std::string WriteJpeg(const ScratchDir &dir, const std::string &name, const tintara::imageio::Image &scan,
                      int quality) {
    tintara::imageio::Image eight = scan;
    // The depth has to be changed before the next line, as RowBytes() then gives one byte a
    // sample. Sample i is byte i here and bytes 2i and 2i + 1 in the 16-bit scan.
    eight.info.bitsPerSample = 8;
    eight.pixels.resize(eight.info.RowBytes() * eight.info.height);
    for (std::size_t i = 0; i < eight.pixels.size(); ++i) {
        std::uint16_t v;
        std::memcpy(&v, &scan.pixels[2 * i], 2);
        // Rounds to the nearest 8-bit code, since 65535 / 255 = 257: 128 gives 256 / 257 = 0, 129
        // gives 1, and 65535 gives 65663 / 257 = 255. The sum is computed as int, so it does not
        // overflow 16 bits.
        eight.pixels[i] = std::uint8_t((v + 128) / 257);
    }
    tintara::imageio::WriteOptions options;
    options.format = tintara::imageio::ImageFormat::Jpeg;
    options.quality = quality;
    std::string error;
    EXPECT_TRUE(tintara::imageio::WriteImage(dir.Path(name), eight, options, error)) << error;
    return dir.Path(name);
}

// A JPEG's ringing makes pixels stand apart in nearly every patch: not
// counted as dust, said as a warning, and the profile as good as the
// TIFF's on the patches held out. Only where the grid's patches come out
// mixed, with colours that still fit, is the JPEG named as the cause.
TEST(FitGate, JpegRingingIsNotDust) {
    QuietTrace quiet;
    ScratchDir dir;
    const std::vector<Patch> patches = ScannedColorChecker();
    const std::string reference = WriteMeasurements(dir, "reference.ti3", measure::ColorChecker24());
    const tintara::imageio::Image scan = RenderColorChecker(patches);
    const fit::FitOutcome tiff =
        fit::RunFitWorkflow(ChartRequest(WriteScan(dir, "scan.tif", scan), reference, dir.Path("tiff.ini")));
    ASSERT_EQ(tiff.status, fit::FitStatus::Written) << tiff.error;
    EXPECT_EQ(tiff.report.scanWarning, "");
    // The lossless scan's held-out mean is the yardstick for the JPEG cases, which are rendered
    // from the same image and so differ only in the file format.
    const double tiffMean = fit::JudgedCrossValidatedMean(tiff.report.result, fit::Depth::Both);
    std::vector<Patch> otherColours = measure::ColorChecker24();
    const std::vector<Patch> other = measure::It8LikeTarget(24, 99);
    // Names stay the card's, so every cell still finds its reference and the rule on unmatched
    // patches keeps quiet. Only the colours are wrong.
    for (std::size_t i = 0; i < otherColours.size(); ++i)
        std::copy(other[i].lab, other[i].lab + 3, otherColours[i].lab);
    const std::string wrongReference = WriteMeasurements(dir, "other.ti3", otherColours);
    struct Case {
        int quality;
        bool wrongReference;
        fit::FitStatus status;
        fit::FitRemedy remedy;
        const char *problem; // the start of the one problem; nullptr: none
    } cases[] = {
        {60, false, fit::FitStatus::Written, fit::FitRemedy::None, nullptr},
        {80, false, fit::FitStatus::Written, fit::FitRemedy::None, nullptr},
        {95, false, fit::FitStatus::Written, fit::FitRemedy::None, nullptr},
        {30, false, fit::FitStatus::Refused, fit::FitRemedy::ScanToTiff,
         "7 of the 24 patches (29 %) are flagged in the scan, more than 20 %: the scan is a JPEG of quality "
         "about 30, "
         "whose ringing mixes the patches' colours"},
        // The JPEG is not blamed for a wrong reference, flags or not.
        {30, true, fit::FitStatus::Refused, fit::FitRemedy::CheckChart, "the cross-validated mean dE00 is "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.quality) + (c.wrongReference ? ", wrong reference" : ""));
        // The two cases of quality 30 differ only in the reference, and the suffix gives each its
        // own scan and profile name.
        const std::string name = "q" + std::to_string(c.quality) + (c.wrongReference ? "w" : "");
        const std::string jpeg = WriteJpeg(dir, name + ".jpg", scan, c.quality);
        const fit::FitOutcome outcome = fit::RunFitWorkflow(
            ChartRequest(jpeg, c.wrongReference ? wrongReference : reference, dir.Path(name + ".ini")));
        EXPECT_EQ(outcome.status, c.status) << outcome.error;
        EXPECT_EQ(outcome.report.target.jpegQuality, std::uint32_t(c.quality));
        // More than 6 of 24 flags is over 25 %, past the 20 % that refuses a dusty scan. This must
        // hold for the accepted cases too: if ringing flagged nothing, their passing would not
        // show that such flags are forgiven.
        EXPECT_GT(outcome.report.target.chart.flagged.size(), 6u) << "the ringing no longer flags patches";
        if (!c.problem) {
            EXPECT_TRUE(outcome.report.problems.empty())
                << (outcome.report.problems.empty() ? "" : outcome.report.problems[0]);
            EXPECT_NE(outcome.report.scanWarning.find(
                          " patches vary as the compression of a JPEG of quality about " +
                          std::to_string(c.quality) + " makes them (not counted as dust)"),
                      std::string::npos)
                << outcome.report.scanWarning;
            EXPECT_NE(outcome.profileText.find("; WARNING: " + outcome.report.scanWarning),
                      std::string::npos);
            // Held out on 24 patches the means move by up to a unit with the
            // model the cross-validation picks; a profile spoilt by the
            // compression is several units off.
            EXPECT_LT(fit::JudgedCrossValidatedMean(outcome.report.result, fit::Depth::Both), tiffMean + 1.5);
            continue;
        }
        EXPECT_EQ(outcome.remedy, c.remedy);
        ASSERT_FALSE(outcome.report.problems.empty());
        EXPECT_EQ(outcome.report.problems[0].rfind(c.problem, 0), 0u) << outcome.report.problems[0];
        // All problems are searched, not just the first, since blame for the JPEG could stand in a
        // later one.
        if (c.remedy != fit::FitRemedy::ScanToTiff) {
            for (const std::string &problem : outcome.report.problems)
                EXPECT_EQ(problem.find("JPEG"), std::string::npos) << problem;
        }
    }
}

// A scan that records a correction (as tintara correct writes it) is
// measured, fitted and verified, with a warning naming the profile it went
// through; the same pixels without the record go without one.
TEST(FitGate, AScanCorrectedAlreadyIsSaid) {
    QuietTrace quiet;
    ScratchDir dir;
    const std::string reference = WriteMeasurements(dir, "reference.ti3", measure::ColorChecker24());
    const tintara::imageio::Image scan = RenderColorChecker(ScannedColorChecker());
    const std::string plain = WriteScan(dir, "scan.tif", scan);
    tintara::imageio::CorrectionRecord record;
    record.profile = "scanner.ini";
    record.software = "tintara 1.0.0";
    record.checksum = "sha256:" + std::string(64, '7');
    tintara::imageio::PreparedMetadata prepared;
    std::string error;
    // The XMP packet is made from the plain scan and the record, and only the packet is used
    // below. Both files get the same pixels, so a warning can come only from the record.
    ASSERT_TRUE(tintara::imageio::PrepareMetadata(plain, record.software, record, prepared, error)) << error;
    tintara::imageio::WriteOptions options;
    options.format = tintara::imageio::ImageFormat::Tiff;
    options.compression = tintara::imageio::Compression::None;
    options.xmpPacket = prepared.xmpPacket;
    ASSERT_TRUE(tintara::imageio::WriteImage(dir.Path("corrected.tif"), scan, options, error)) << error;
    const std::string expected =
        "the scan records a correction with scanner.ini already, and a profile fitted to "
        "it corrects scans twice; fit the uncorrected scan of the target";
    const std::string verifying = "the scan records a correction with scanner.ini already, and the profile "
                                  "corrects it a second time; verify on an uncorrected scan of the target";
    struct Case {
        const char *name;
        std::string warning, verifyWarning;
    } cases[] = {{"scan.tif", "", ""}, {"corrected.tif", expected, verifying}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The profile takes the scan's full name, scan.tif.ini and corrected.tif.ini, so the
        // second fit does not meet the first one's file.
        const std::string profile = dir.Path(std::string(c.name) + ".ini");
        const fit::FitOutcome outcome =
            fit::RunFitWorkflow(ChartRequest(dir.Path(c.name), reference, profile));
        ASSERT_EQ(outcome.status, fit::FitStatus::Written) << outcome.error;
        EXPECT_EQ(outcome.report.scanWarning, c.warning);
        fit::VerifyRequest verify;
        verify.profilePath = profile;
        // Verification reads its patches from the same kind of source as a fit, so the scan,
        // chart, reference and corners are taken from a fit request and the rest of it is dropped.
        verify.source = ChartRequest(dir.Path(c.name), reference, profile).source;
        const fit::VerifyOutcome checked = fit::RunVerifyWorkflow(verify);
        ASSERT_EQ(checked.status, fit::VerifyStatus::Within) << checked.error;
        EXPECT_EQ(checked.scanWarning, c.verifyWarning);
        const std::string member = "\"scan_warning\": \"" + c.verifyWarning + "\",\n";
        // Without a warning the key must be missing altogether, not present with an empty value.
        // With one, the first place the key occurs must be where the whole member starts.
        EXPECT_EQ(checked.json.find("\"scan_warning\""),
                  c.verifyWarning.empty() ? std::string::npos : checked.json.find(member))
            << checked.json;
        EXPECT_EQ(checked.json.find(member) == std::string::npos, c.verifyWarning.empty()) << checked.json;
        // The warning is the text's last line, as the program prints it.
        const std::string line = c.verifyWarning.empty() ? "" : "warning: " + c.verifyWarning + "\n";
        // If the first "warning: " starts exactly one line's length before the end, the warning is
        // the last line and no other comes before it.
        EXPECT_EQ(checked.text.find("warning: "),
                  c.verifyWarning.empty() ? std::string::npos : checked.text.size() - line.size())
            << checked.text;
        if (!c.warning.empty()) {
            EXPECT_NE(outcome.profileText.find("; WARNING: " + c.warning), std::string::npos)
                << outcome.profileText;
        }
    }
}

// Refused results describe themselves in every output but the profile; by
// force they are written with their problems in the profile.
TEST(FitGate, RefusedFitsAreDescribedAndForcedOnesSayWhy) {
    QuietTrace quiet;
    ScratchDir dir;
    const std::string wrong = WriteMeasurements(dir, "wrong.ti3", MismatchedColorChecker());
    fit::FitRequest request = MeasurementsRequest(wrong, dir.Path("gate.ini"));
    request.report = dir.Path("r.json");
    request.patches = dir.Path("p.csv");
    request.plot = dir.Path("p.png");
    const fit::FitOutcome refused = fit::RunFitWorkflow(request);
    ASSERT_EQ(refused.status, fit::FitStatus::Refused) << refused.error;
    EXPECT_EQ(refused.remedy, fit::FitRemedy::CheckTarget);
    ASSERT_FALSE(refused.report.problems.empty());
    // Only part of the sentence is searched for, so its figures may change with the fit without
    // breaking the check.
    EXPECT_NE(refused.report.problems[0].find("the device RGB does not belong to the reference colours"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("gate.ini")));
    EXPECT_NE(ReadText(dir.Path("r.json")).find("\"written_to_file\": false"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir.Path("p.csv")));
    EXPECT_TRUE(std::filesystem::exists(dir.Path("p.png")));

    // Force is the flag that turns the refusal into a written profile; replace alone would leave
    // it refused.
    request.force = true;
    request.replace = true;
    const fit::FitOutcome forced = fit::RunFitWorkflow(request);
    ASSERT_EQ(forced.status, fit::FitStatus::Written) << forced.error;
    // Force changes what is done with the judgement, not the judgement: the same problems must be
    // reported, and the first of them is repeated word for word in the profile.
    EXPECT_EQ(forced.report.problems, refused.report.problems);
    const std::string text = ReadText(dir.Path("gate.ini"));
    EXPECT_NE(text.find("; WARNING: written with --force, though it is no profile of this target: " +
                        refused.report.problems[0]),
              std::string::npos)
        << text;
}

// Lines of a JSON report without those that differ between runs of the same
// fit: its time and where its profile went.
std::string WithoutTimeAndPath(const std::string &json) {
    // Works on whole lines, so it relies on the report giving the two members lines of their own.
    // Anything else on such a line would be dropped from the comparison as well.
    std::string kept;
    std::size_t at = 0;
    while (at < json.size()) {
        std::size_t end = json.find('\n', at);
        // The end is set one past the newline, so kept lines stay separate. A last line without a
        // newline ends at the text's size, which also ends the loop.
        end = end == std::string::npos ? json.size() : end + 1;
        const std::string line = json.substr(at, end - at);
        if (line.find("\"seconds\":") == std::string::npos && line.find("\"profile\":") == std::string::npos)
            kept += line;
        at = end;
    }
    return kept;
}

// Progress counts every piece of work of every phase, one at a time, and
// ends at its total: every start (three for each term count and subset)
// and every refinement, the folds and the fit on all patches alike.
TEST(FitWorkflow, ProgressCountsEveryPieceOfWork) {
    QuietTrace quiet;
    ScratchDir dir;
    const std::string measurements = WriteMeasurements(dir, "cc.ti3", ScannedColorChecker());
    struct Case {
        std::int32_t terms;
        int folds;
        unsigned threads;
        // With 4 terms and 3 folds there is one term count, giving 4 x 1 x 4 = 16 pieces. The last
        // case leaves the term count open, so all 7 that 24 patches allow are tried: 4 x 7 x 3 =
        // 84.
        std::size_t pieces; // (3 starts + 1 refinement) x term counts x (folds + 1)
    } cases[] = {{4, 3, 1, 4 * 1 * 4}, {4, 3, 4, 4 * 1 * 4}, {0, 2, 3, 4 * 7 * 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.terms);
        fit::FitRequest request = MeasurementsRequest(measurements, fit::kProfileNotWritten);
        request.terms = c.terms;
        request.folds = c.folds;
        request.threads = c.threads;
        std::vector<std::pair<std::size_t, std::size_t>> calls;
        // The vector is filled without a lock, so this relies on the workflow making its calls one
        // at a time even when several threads do the work.
        request.progress = [&](std::size_t done, std::size_t total) { calls.emplace_back(done, total); };
        const fit::FitOutcome outcome = fit::RunFitWorkflow(request);
        ASSERT_EQ(outcome.status, fit::FitStatus::Written) << outcome.error;
        if (c.terms == 0) {
            EXPECT_EQ(outcome.report.result.trials.size(), 7u); // the term counts 24 patches allow
        }
        ASSERT_EQ(calls.size(), c.pieces);
        // The count must start at 1 and rise by one in the order of the calls, with the same total
        // throughout. As there are exactly that many calls, the last one reports the total.
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].first, i + 1);
            EXPECT_EQ(calls[i].second, c.pieces);
        }
    }
}

// One thread and four: the same profile, report and per-patch figures to
// the byte.
TEST(FitWorkflow, SameOutputsOnAnyNumberOfThreads) {
    QuietTrace quiet;
    ScratchDir dir;
    const std::string measurements = WriteMeasurements(dir, "cc.ti3", ScannedColorChecker());
    std::string profiles[2], reports[2], tables[2];
    const unsigned threads[2] = {1, 4};
    for (int run = 0; run < 2; ++run) {
        // The thread count is part of the file names, so the second run neither meets nor
        // overwrites the first one's outputs.
        const std::string stem = dir.Path("j" + std::to_string(threads[run]));
        fit::FitRequest request = MeasurementsRequest(measurements, stem + ".ini");
        // Leaving the term count open makes the threads share many fits, and the choice between
        // the results must not depend on which of them finishes first.
        request.terms = 0;
        request.threads = threads[run];
        request.report = stem + ".json";
        request.patches = stem + ".csv";
        const fit::FitOutcome outcome = fit::RunFitWorkflow(request);
        ASSERT_EQ(outcome.status, fit::FitStatus::Written) << outcome.error;
        profiles[run] = ReadText(stem + ".ini");
        reports[run] = ReadText(stem + ".json");
        tables[run] = ReadText(stem + ".csv");
    }
    // Makes sure that the reports have content, as two empty texts would also compare equal.
    EXPECT_NE(reports[0].find("\"trials\""), std::string::npos);
    EXPECT_EQ(profiles[0], profiles[1]);
    EXPECT_EQ(WithoutTimeAndPath(reports[0]), WithoutTimeAndPath(reports[1]));
    EXPECT_EQ(tables[0], tables[1]);
}

// The rows of a CSV text split at commas (the names here hold none), the
// header first.
std::vector<std::vector<std::string>> CsvRows(const std::string &text) {
    std::vector<std::vector<std::string>> rows;
    std::size_t start = 0;
    while (start < text.size()) {
        // Without a final newline find returns npos, and the minimum turns that into the end of
        // the text, so the last row is still read.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::vector<std::string> fields;
        for (std::size_t from = start;;) {
            // A comma beyond the line is cut back to the line's end, which marks the last field.
            // For "a,b" the first comma is at 1 and the second search gives the end, 3. A line
            // ending in a comma yields an empty last field, so a row without a flag still has its
            // full number of fields.
            const std::size_t comma = std::min(text.find(',', from), end);
            fields.push_back(text.substr(from, comma - from));
            if (comma == end)
                break;
            from = comma + 1;
        }
        rows.push_back(fields);
        start = end + 1;
    }
    return rows;
}

// The number after key in a JSON text, from offset on.
double JsonNumberAfter(const std::string &json, const std::string &key, std::size_t offset) {
    const std::size_t at = json.find(key, offset);
    EXPECT_NE(at, std::string::npos) << key;
    // A missing key returns -1, which no mean of colour differences can be, so the caller's
    // comparison fails too instead of passing by chance. strtod stops at the first character that
    // does not belong to the number.
    return at == std::string::npos ? -1.0 : std::strtod(json.c_str() + at + key.size(), nullptr);
}

// --patches holds each patch as the report counts it: its means are the
// written profile's and the cross-validation's.
TEST(FitWorkflow, PatchesFileHoldsEachPatchAsTheReportCountsIt) {
    QuietTrace quiet;
    ScratchDir dir;
    const std::vector<Patch> patches = ScannedColorChecker();
    fit::FitRequest request =
        MeasurementsRequest(WriteMeasurements(dir, "cc.ti3", patches), dir.Path("cc.ini"));
    request.terms = 7;
    request.folds = 5;
    request.space = tintara::colour::Space::ProPhoto;
    request.report = dir.Path("r.json");
    request.patches = dir.Path("p.csv");
    const fit::FitOutcome outcome = fit::RunFitWorkflow(request);
    ASSERT_EQ(outcome.status, fit::FitStatus::Written) << outcome.error;
    const auto rows = CsvRows(ReadText(dir.Path("p.csv")));
    ASSERT_EQ(rows.size(), 25u);
    const std::vector<std::string> header = {"name",
                                             "device_r",
                                             "device_g",
                                             "device_b",
                                             "reference_L",
                                             "reference_a",
                                             "reference_b",
                                             "L_8bit",
                                             "a_8bit",
                                             "b_8bit",
                                             "dE00_8bit",
                                             "L_16bit",
                                             "a_16bit",
                                             "b_16bit",
                                             "dE00_16bit",
                                             "cross_validated_dE00_8bit",
                                             "cross_validated_dE00_16bit",
                                             "flag"};
    // Asserted before any figure is read, because the columns below are looked up in this expected
    // header and not in the file's own.
    ASSERT_EQ(rows[0], header);
    // Takes the row in the file, where 0 is the header, so patch i stands in row i + 1. The column
    // must be one of the header's names, as the position found is used as an index directly.
    auto number = [&](std::size_t row, const std::string &column) {
        const std::size_t at = std::size_t(std::find(header.begin(), header.end(), column) - header.begin());
        return std::strtod(rows[row][at].c_str(), nullptr);
    };
    double sum8 = 0, sum16 = 0, sumHeld16 = 0;
    for (std::size_t i = 0; i < patches.size(); ++i) {
        ASSERT_EQ(rows[i + 1].size(), header.size()) << i;
        EXPECT_EQ(rows[i + 1][0], patches[i].name);
        EXPECT_NEAR(number(i + 1, "device_g"), patches[i].rgb[1], 1e-6);
        EXPECT_NEAR(number(i + 1, "reference_L"), patches[i].lab[0], 1e-4);
        // This is the 16-bit cross-validated column, second from the end. An empty field would be
        // read as 0 and quietly lower the mean summed below, so it is ruled out first.
        EXPECT_FALSE(rows[i + 1][header.size() - 2].empty()) << i;
        sum8 += number(i + 1, "dE00_8bit");
        sum16 += number(i + 1, "dE00_16bit");
        sumHeld16 += number(i + 1, "cross_validated_dE00_16bit");
    }
    const std::string json = ReadText(dir.Path("r.json"));
    // The keys for 8 and 16 bits occur in several objects of the report, so the search for a mean
    // has to start at the object it belongs to.
    const std::size_t written = json.find("\"written\"");
    EXPECT_NEAR(sum8 / 24, JsonNumberAfter(json, "\"8bit\": {\"mean\": ", written), 1e-5);
    EXPECT_NEAR(sum16 / 24, JsonNumberAfter(json, "\"16bit\": {\"mean\": ", written), 1e-5);
    // The held-out column follows the result the profile was made from: the refined fit if the
    // report says it was refined, otherwise the baseline. The mean must be read from the matching
    // object.
    const bool refined = json.find("\"refined\": true") != std::string::npos;
    const std::size_t cv = json.find(refined ? "\"cross_validated\"" : "\"baseline_cross_validated\"");
    EXPECT_NEAR(sumHeld16 / 24, JsonNumberAfter(json, "\"16bit\": {\"mean\": ", cv), 1e-5);

    // As JSON, by the extension.
    request.replace = true;
    request.patches = dir.Path("p.json");
    ASSERT_EQ(fit::RunFitWorkflow(request).status, fit::FitStatus::Written);
    const std::string patchesJson = ReadText(dir.Path("p.json"));
    EXPECT_EQ(patchesJson.rfind("[\n  {\"name\": \"A01\", \"device_rgb\": [", 0), 0u) << patchesJson;
    EXPECT_NE(patchesJson.find("\"cross_validated_dE00\": {\"8bit\": "), std::string::npos);
}

// The worst patches of a verification, most wrong first by the sum of both
// passes (neither pass alone), ties in the patches' order.
TEST(VerifyWorkflow, WorstPatchesInOrderOfBothPasses) {
    // The sums are B 3.1, D 3.0, E 3.0, C 2.7, A 2.0 and F 0.2. D and E tie and keep their order.
    // The 8-bit errors alone would put E before D, and the 16-bit errors alone would put C first.
    struct Row {
        const char *name;
        double error8, error16;
    } rows[] = {{"A", 1.0, 1.0}, {"B", 3.0, 0.1}, {"C", 0.2, 2.5},
                {"D", 1.5, 1.5}, {"E", 2.0, 1.0}, {"F", 0.1, 0.1}};
    fit::Verification verification;
    for (const Row &row : rows) {
        fit::PatchResult result;
        result.name = row.name;
        result.error8 = row.error8;
        result.error16 = row.error16;
        verification.patches.push_back(result);
    }
    verification.stats = fit::SummarisePatches(verification.patches);
    // The last argument limits the list to four patches, so A and F must not appear in it.
    const std::string text =
        fit::VerificationText("p.ini", {"m.ti3"}, tintara::colour::Space::Srgb, verification, 4);
    EXPECT_NE(
        text.find("worst patches (dE00 8-bit, 16-bit): B 3.00/0.10 D 1.50/1.50 E 2.00/1.00 C 0.20/2.50\n"),
        std::string::npos)
        << text;
}

// A profile fitted in one space is verified in it unless another is named;
// the pass judged against the limit is the one asked for.
TEST(VerifyWorkflow, JudgesInTheRecordedSpaceAndThePassAskedFor) {
    QuietTrace quiet;
    ScratchDir dir;
    const std::vector<Patch> patches = ScannedColorChecker();
    const std::string measurements = WriteMeasurements(dir, "cc.ti3", patches);
    fit::FitRequest request = MeasurementsRequest(measurements, dir.Path("cc.ini"));
    request.terms = 7;
    request.space = tintara::colour::Space::ProPhoto;
    ASSERT_EQ(fit::RunFitWorkflow(request).status, fit::FitStatus::Written);
    // The same reference colours beside device RGB lowered by a tenth, as if the scanner had
    // become darker since the profile was fitted. The old profile then gives colours that are off
    // by more than the limit.
    std::vector<Patch> drifted = patches;
    for (Patch &patch : drifted)
        for (double &v : patch.rgb)
            v *= 0.9;
    const std::string later = WriteMeasurements(dir, "later.ti3", drifted);

    fit::VerifyRequest verify;
    verify.profilePath = dir.Path("cc.ini");
    verify.source.files = {measurements};
    verify.maxMean = 1.5;
    const fit::VerifyOutcome same = fit::RunVerifyWorkflow(verify);
    ASSERT_EQ(same.status, fit::VerifyStatus::Within) << same.error;
    EXPECT_EQ(same.space, tintara::colour::Space::ProPhoto);
    EXPECT_EQ(same.verification.patches.size(), 24u);
    // The request names no pass here, and the mean judged is the 16-bit one. The next run asks for
    // the 8-bit pass instead.
    EXPECT_EQ(same.judgedMean, same.verification.stats.sixteen.mean);

    verify.source.files = {later};
    verify.judged = fit::Depth::Eight;
    // A space named in the request takes precedence over the ProPhoto recorded in the profile.
    verify.space = tintara::colour::Space::Srgb;
    const fit::VerifyOutcome moved = fit::RunVerifyWorkflow(verify);
    ASSERT_EQ(moved.status, fit::VerifyStatus::AboveLimit) << moved.error;
    EXPECT_EQ(moved.space, tintara::colour::Space::Srgb);
    EXPECT_EQ(moved.judgedMean, moved.verification.stats.eight.mean);
    // The two means must differ, otherwise the equality above could not tell which pass was
    // judged.
    EXPECT_NE(moved.verification.stats.eight.mean, moved.verification.stats.sixteen.mean);

    // A space this build does not know: named, not guessed.
    std::string text = ReadText(dir.Path("cc.ini"));
    // 14 is the length of "Space=prophoto", so exactly the recorded setting is exchanged and the
    // rest of the profile stays valid.
    text.replace(text.find("Space=prophoto"), 14, "Space=cmyk");
    FILE *file = std::fopen(dir.Path("cmyk.ini").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(text.c_str(), file);
    std::fclose(file);
    verify.profilePath = dir.Path("cmyk.ini");
    // The sRGB named for the previous run must be cleared, or it would take precedence and the
    // unknown space in the profile would not matter.
    verify.space.reset();
    const fit::VerifyOutcome unknown = fit::RunVerifyWorkflow(verify);
    EXPECT_EQ(unknown.status, fit::VerifyStatus::Failed);
    EXPECT_EQ(unknown.remedy, fit::FitRemedy::NameSpace);
    EXPECT_NE(unknown.error.find("records the unknown colour space 'cmyk'"), std::string::npos)
        << unknown.error;
}

// The warning names the narrowest wider space that holds every reference,
// or the widest and how many it holds.
TEST(SpaceCoverage, NamesTheNarrowestSpaceHoldingEveryColour) {
    using tintara::colour::Space;
    // Colours encoded in a space, as references in Lab.
    auto colour = [](Space space, double r, double g, double b) {
        Patch patch;
        patch.name = "X";
        const double rgb[3] = {r, g, b};
        // Converts a single colour, as the count of 1 says. A colour inside its own space may lie
        // outside a narrower one once it is expressed in Lab, which is how the cases get
        // references that a space cannot hold.
        tintara::colour::SpaceConverter(space).RgbToLab(rgb, patch.lab, 1);
        return patch;
    };
    const Patch grey = colour(Space::Srgb, 0.5, 0.5, 0.5);
    const Patch adobeGreen = colour(Space::AdobeRgb, 0.1, 0.8, 0.1);   // outside srgb
    const Patch prophotoBlue = colour(Space::ProPhoto, 0.1, 0.2, 0.8); // outside adobe-rgb
    Patch impossible;
    impossible.name = "X";
    // So strong a green at this lightness lies outside all three spaces, ProPhoto included, so no
    // wider space can be recommended for it.
    impossible.lab[0] = 50;
    impossible.lab[1] = -200;
    impossible.lab[2] = 150;
    // The spaces widen from sRGB over Adobe RGB to ProPhoto. With prophotoBlue and the impossible
    // colour even the widest holds only one of two, so the warning gives a number; from ProPhoto
    // itself there is nothing wider to name.
    struct Case {
        const char *name;
        Space space;
        std::vector<Patch> references;
        const char *ending; // of the warning; nullptr: no warning
    } cases[] = {
        {"inside", Space::Srgb, {grey, grey}, nullptr},
        {"adobe-rgb is enough", Space::Srgb, {grey, adobeGreen}, " holds); adobe-rgb holds all of them"},
        {"prophoto is needed",
         Space::Srgb,
         {adobeGreen, prophotoBlue},
         " holds); prophoto holds all of them"},
        {"from adobe-rgb",
         Space::AdobeRgb,
         {adobeGreen, prophotoBlue},
         " holds); prophoto holds all of them"},
        {"none holds all", Space::Srgb, {prophotoBlue, impossible}, " holds); prophoto holds 1 of them"},
        {"none is wider", Space::ProPhoto, {impossible}, " from the nearest colour prophoto holds)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = fit::SpaceCoverageText(fit::CheckSpaceCoverage(c.references, c.space));
        if (!c.ending) {
            EXPECT_EQ(text, "");
            continue;
        }
        // Only the ending is compared, because what comes before it is not what tells these cases
        // apart.
        const std::string ending = c.ending;
        // Asserted because the sizes are unsigned: with a shorter text the subtraction below would
        // wrap round and substr would throw.
        ASSERT_GE(text.size(), ending.size()) << text;
        EXPECT_EQ(text.substr(text.size() - ending.size()), ending) << text;
    }
}

} // namespace
