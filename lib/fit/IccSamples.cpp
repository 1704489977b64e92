/*
 * Turns an RGB input ICC profile into patches of device RGB with the CIELAB the profile gives
 * them, and measures how closely a fitted profile follows it. ReadIccSamples builds three sets: a
 * grid with extra greys to fit on, random colours and all 256 greys to judge by. ClipIccSamples
 * then replaces colours the working space cannot hold, and has to run before the samples are
 * compared with an engine's output. MeasureIccFollow runs the two judging sets through an engine
 * and keeps the figures. The text functions word samples and figures as comments, a report or
 * JSON, and leave out what was not clipped or measured.
 */
#include "fit/IccSamples.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/JsonText.h"
#include "base/NumberText.h"
#include "imageio/IccFile.h"

namespace tintara::fit {

namespace {

// Changing the seed changes the random colours, so figures measured before and after would no
// longer be comparable.
constexpr std::uint32_t kCheckSeed = 20270103;

// Each phrase carries its article because the caller puts " profile of " and the data's name after
// it, as in "an output (printer) profile of CMYK data".
const char *ClassName(cmsProfileClassSignature c) {
    switch (c) {
    case cmsSigInputClass:
        return "an input";
    case cmsSigDisplayClass:
        return "a display";
    case cmsSigOutputClass:
        return "an output (printer)";
    case cmsSigLinkClass:
        return "a device link";
    case cmsSigAbstractClass:
        return "an abstract";
    case cmsSigColorSpaceClass:
        return "a colour space";
    case cmsSigNamedColorClass:
        return "a named colour";
    }
    // There is no default case: a signature not listed, which a file may well hold, falls out of
    // the switch to here.
    return "an unknown class of";
}

// The caller words RGB itself and asks here only for other data, so "non-RGB" is true of whatever
// is not listed.
const char *SpaceOfData(cmsColorSpaceSignature s) {
    switch (s) {
    case cmsSigGrayData:
        return "grey";
    case cmsSigCmykData:
        return "CMYK";
    case cmsSigCmyData:
        return "CMY";
    case cmsSigLabData:
        return "CIELAB";
    case cmsSigXYZData:
        return "XYZ";
    default:
        break;
    }
    return "non-RGB";
}

// Two lowercase digits a byte, high half first: 0x3f gives "3f", and the 16 bytes give 32
// characters.
std::string Hex(const cmsUInt8Number id[16]) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        text += digits[id[i] >> 4];
        text += digits[id[i] & 15];
    }
    return text;
}

// One patch of 8-bit device RGB, named by it; the 16-bit pass sees the
// same colour (v * 257).
measure::Patch GridPatch(int r, int g, int b) {
    // Only the name and rgb are set here; lab and source wait for AddLab, which converts a whole
    // set in one call.
    measure::Patch patch;
    patch.name = "RGB " + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b);
    const int v[3] = {r, g, b};
    for (int c = 0; c < 3; ++c)
        patch.rgb[c] = v[c] / 255.0;
    return patch;
}

// Spreads steps levels evenly over 0..255, both ends included. With 5 steps, i = 1 gives 63.75,
// rounded to 64, and i = 4 gives 255. It needs at least 2 steps, as the divisor is steps - 1.
int GridValue(int i, int steps) { return static_cast<int>(std::lround(255.0 * i / (steps - 1))); }

// The ICC's CIELAB of every patch, from the 16-bit device RGB the engine's
// passes see. False (naming the colour) where a damaged profile gives NaN.
bool AddLab(cmsHTRANSFORM transform, const std::string &path, std::vector<measure::Patch> &patches,
            std::string &error) {
    // Three values a patch, interleaved, as the transform's 16-bit RGB and double Lab formats lay
    // them out; value c of patch i is at 3 * i + c in both buffers.
    std::vector<std::uint16_t> rgb(3 * patches.size());
    for (std::size_t i = 0; i < patches.size(); ++i)
        for (int c = 0; c < 3; ++c)
            rgb[3 * i + c] = Sample16(patches[i].rgb[c]);
    std::vector<double> lab(rgb.size());
    // The last argument counts pixels, not values: patches.size(), a third of the buffer's length.
    cmsDoTransform(transform, rgb.data(), lab.data(), static_cast<cmsUInt32Number>(patches.size()));
    for (std::size_t i = 0; i < patches.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            if (!std::isfinite(lab[3 * i + c])) {
                // Patches before this one already have their lab when the function gives up, so a
                // set is of use only after a true return.
                error = path + ": the ICC profile gives no colour (not a finite CIELAB) for " + patches[i].name;
                return false;
            }
            patches[i].lab[c] = lab[3 * i + c];
        }
        // The source lets a later message, such as that of CheckPatches, say which file a patch
        // came from.
        patches[i].source = path;
    }
    return true;
}

// Frees whatever was opened on every return path of ReadIccSamples, skipping handles still null.
// It must not be copied, since both copies would free the same handles.
struct Handles {
    cmsHPROFILE icc = nullptr, lab = nullptr;
    cmsHTRANSFORM transform = nullptr;
    ~Handles() {
        if (transform)
            cmsDeleteTransform(transform);
        if (lab)
            cmsCloseProfile(lab);
        if (icc)
            cmsCloseProfile(icc);
    }
};

} // namespace

// Expects fresh samples: notRgbInput, clipped and the clipping figures are not reset here. On
// false, error names the file and samples may be partly filled.
bool ReadIccSamples(const std::string &path, IccSamples &samples, std::string &error) {
    std::vector<std::uint8_t> bytes;
    if (!imageio::ReadIccFile(path, bytes, error))
        return false;
    Handles h;
    h.icc = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (!h.icc) {
        error = path + ": not an ICC profile that can be read";
        return false;
    }
    const cmsProfileClassSignature profileClass = cmsGetDeviceClass(h.icc);
    const cmsColorSpaceSignature data = cmsGetColorSpace(h.icc);
    // Checked before any transform is made, because Little CMS can also apply display or printer
    // profiles, whose colours do not describe what a scanner saw.
    if (profileClass != cmsSigInputClass || data != cmsSigRgbData) {
        error = path + ": " + ClassName(profileClass) + " profile of " +
                (data == cmsSigRgbData ? "RGB" : SpaceOfData(data)) +
                " data; only an RGB input profile says what a scanner's RGB means";
        // Lets the caller tell a readable profile of the wrong kind from a file that could not be
        // read.
        samples.notRgbInput = true;
        return false;
    }
    IccOrigin &origin = samples.origin;
    origin.path = path;
    char description[512] = {};
    if (cmsGetProfileInfoASCII(h.icc, cmsInfoDescription, "en", "US", description, sizeof description) > 0)
        origin.description = description;
    origin.version = cmsGetProfileVersion(h.icc);
    // True only when both tables are absent; either one takes precedence over the matrix, in the
    // same order as the choice of origin.table below.
    origin.matrixShaper = !cmsIsTag(h.icc, cmsSigAToB0Tag) && !cmsIsTag(h.icc, cmsSigAToB1Tag);
    // Relative colorimetric, as colour-managed programs apply an input
    // profile: its A2B1 where it has one, else its A2B0, else the matrix.
    origin.table = cmsIsTag(h.icc, cmsSigAToB1Tag)   ? "A2B1"
                   : cmsIsTag(h.icc, cmsSigAToB0Tag) ? "A2B0"
                                                     : "matrix/TRC";
    // The ID as the header would carry it, computed over the file's bytes.
    if (cmsMD5computeID(h.icc)) {
        // cmsMD5computeID stores the ID in the open profile's header, so it has to succeed before
        // the header is read. Otherwise origin.id is left as it was, and an empty one is worded
        // "not computed".
        cmsUInt8Number id[16];
        cmsGetHeaderProfileID(h.icc, id);
        origin.id = Hex(id);
    }
    // A null white point means D50, the white of the ICC connection space.
    h.lab = cmsCreateLab4Profile(nullptr);
    // Lab as doubles keeps Little CMS from resampling the profile into a
    // table of its own: the colours are the profile's own.
    if (h.lab)
        h.transform = cmsCreateTransform(h.icc, TYPE_RGB_16, h.lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOOPTIMIZE);
    // Covers a failed Lab profile too: without h.lab no transform was tried and the handle is
    // still null.
    if (!h.transform) {
        error = path + ": Little CMS cannot apply it to RGB (its tables are damaged or missing)";
        return false;
    }

    samples.fitted.clear();
    for (int r = 0; r < kIccGridSteps; ++r)
        for (int g = 0; g < kIccGridSteps; ++g)
            for (int b = 0; b < kIccGridSteps; ++b)
                samples.fitted.push_back(GridPatch(GridValue(r, kIccGridSteps), GridValue(g, kIccGridSteps),
                                                   GridValue(b, kIccGridSteps)));
    // The greys between the grid's: a scan's neutrals matter most.
    for (int i = 0; i < kIccNeutralSteps; ++i) {
        // The first and last levels are 0 and 255 on both scales, so at least those two are
        // skipped. A grey added twice would weigh double in the fit.
        const int v = GridValue(i, kIccNeutralSteps);
        bool onGrid = false;
        for (int j = 0; j < kIccGridSteps; ++j)
            onGrid = onGrid || GridValue(j, kIccGridSteps) == v;
        if (!onGrid)
            samples.fitted.push_back(GridPatch(v, v, v));
    }
    // The held-out colours, the same on every machine.
    samples.cube.clear();
    std::uint32_t state = kCheckSeed;
    auto next = [&state]() {
        // A linear congruential generator that relies on unsigned arithmetic wrapping at 2^32. The
        // top byte is taken because the low bits of such a generator repeat after short periods.
        state = state * 1664525u + 1013904223u;
        return static_cast<int>(state >> 24);
    };
    for (std::size_t i = 0; i < kIccCheckColours; ++i) {
        // Separate declarators run left to right. Calls to next() written as arguments of
        // GridPatch could run in any order, and the colours would differ between compilers.
        const int r = next(), g = next(), b = next();
        samples.cube.push_back(GridPatch(r, g, b));
    }
    samples.neutral.clear();
    for (int v = 0; v < 256; ++v)
        samples.neutral.push_back(GridPatch(v, v, v));
    // Stops at the first set that fails, so error names that colour and the later sets stay
    // without CIELAB.
    return AddLab(h.transform, path, samples.fitted, error) && AddLab(h.transform, path, samples.cube, error) &&
           AddLab(h.transform, path, samples.neutral, error);
}

namespace {

// Encoded values this far outside 0..1 are rounding; a colour moved less
// than this by the clipping was inside.
constexpr double kOutsideDelta = 0.01;

// Clips every patch; returns how many moved and the farthest distance.
std::size_t Clip(std::vector<measure::Patch> &patches, const colour::SpaceConverter &converter, double &farthest) {
    // Takes each CIELAB to the space's encoded RGB, clamps it there and converts it back; the
    // distance between the two CIELAB values tells whether the colour was outside. Only raises
    // farthest, so the caller sets its start.
    std::vector<double> lab, rgb, back;
    for (const measure::Patch &patch : patches)
        lab.insert(lab.end(), patch.lab, patch.lab + 3);
    rgb.assign(lab.size(), 0.0);
    back.assign(lab.size(), 0.0);
    if (patches.empty())
        return 0;
    converter.LabToRgb(lab.data(), rgb.data(), patches.size());
    // std::clamp would hand a NaN back unchanged, so values that are not finite are set to 0
    // first.
    for (double &v : rgb)
        v = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
    converter.RgbToLab(rgb.data(), back.data(), patches.size());
    std::size_t moved = 0;
    for (std::size_t i = 0; i < patches.size(); ++i) {
        const double delta = colour::DeltaE00(&lab[3 * i], &back[3 * i]);
        // A colour inside keeps the profile's own CIELAB, not the copy that went through the
        // conversion and back with its rounding.
        if (delta <= kOutsideDelta)
            continue;
        ++moved;
        farthest = std::max(farthest, delta);
        for (int c = 0; c < 3; ++c)
            patches[i].lab[c] = back[3 * i + c];
    }
    return moved;
}

} // namespace

// Meant to run once on samples just read: a second call with the same converter would find the
// colours already inside and overwrite cubeOutside and farthestOutside with figures near zero.
void ClipIccSamples(IccSamples &samples, const colour::SpaceConverter &converter) {
    // Only the random colours are counted as outside; the fitted and grey sets are clipped alike,
    // but their distances are dropped.
    double ignored = 0;
    Clip(samples.fitted, converter, ignored);
    Clip(samples.neutral, converter, ignored);
    samples.farthestOutside = 0;
    samples.cubeOutside = Clip(samples.cube, converter, samples.farthestOutside);
    samples.clipped = true;
    samples.space = converter.GetSpace();
}

// The engine must already have the profile to be judged loaded, as nothing is loaded here.
IccFollow MeasureIccFollow(const IccSamples &samples, ExactPipeline &engine,
                           const colour::SpaceConverter &converter, Depth judged) {
    IccFollow follow;
    follow.measured = true;
    const PassErrors cube = engine.Errors(samples.cube, converter);
    const PassErrors neutral = engine.Errors(samples.neutral, converter);
    follow.cube8 = base::Summarise(cube.eight);
    follow.cube16 = base::Summarise(cube.sixteen);
    follow.neutral8 = base::Summarise(neutral.eight);
    follow.neutral16 = base::Summarise(neutral.sixteen);
    follow.cubeCount = samples.cube.size();
    follow.neutralCount = samples.neutral.size();
    // Depth::Both is judged on the 16-bit pass, like Depth::Sixteen; IccFollowText makes the same
    // choice and has to stay in step.
    const bool eight = judged == Depth::Eight;
    // Both calls share follow.worstDelta, so the worst is found over the two sets together. The
    // comparison is strict: on a tie the earlier patch stays, and random colours come before
    // greys.
    auto consider = [&](const std::vector<measure::Patch> &patches, const PassErrors &errors, bool isNeutral) {
        const std::vector<double> &deltas = eight ? errors.eight : errors.sixteen;
        for (std::size_t i = 0; i < deltas.size(); ++i)
            if (deltas[i] > follow.worstDelta) {
                follow.worstDelta = deltas[i];
                follow.worstNeutral = isNeutral;
                for (int c = 0; c < 3; ++c)
                    follow.worstRgb[c] = Sample8(patches[i].rgb[c]);
            }
    };
    consider(samples.cube, cube, false);
    consider(samples.neutral, neutral, true);
    return follow;
}

// The mean and p95 are of the random colours alone, while the max is the worst of both sets, so it
// can be larger than cube.max and belong to a grey.
std::string IccFollowText(const IccFollow &follow, Depth judged) {
    const bool eight = judged == Depth::Eight;
    const base::ErrorStats &cube = eight ? follow.cube8 : follow.cube16;
    return "mean " + base::FormatFixed(cube.mean, 2) + ", p95 " + base::FormatFixed(cube.p95, 2) + ", max " +
           base::FormatFixed(follow.worstDelta, 2) + " dE00 at RGB " + std::to_string(follow.worstRgb[0]) + "," +
           std::to_string(follow.worstRgb[1]) + "," + std::to_string(follow.worstRgb[2]) + " (" +
           (eight ? "8" : "16") + "-bit pass, " + std::to_string(follow.cubeCount) + " random colours and " +
           std::to_string(follow.neutralCount) + " greys)";
}

namespace {

std::string OriginText(const IccOrigin &o) {
    return o.path + (o.description.empty() ? std::string() : " (\"" + o.description + "\")") + ", ICC " +
           base::FormatFixed(o.version, 1) + " input profile, " + o.table + ", profile ID " +
           (o.id.empty() ? std::string("not computed") : o.id);
}

std::string StatsLine(const base::ErrorStats &s) {
    return base::FormatFixed(s.mean, 3) + " " + base::FormatFixed(s.p95, 3) + " " + base::FormatFixed(s.max, 2);
}

std::string JsonStats(const base::ErrorStats &s) {
    return "{\"mean\": " + base::FormatNumber(s.mean, 6) + ", \"p95\": " + base::FormatNumber(s.p95, 6) +
           ", \"max\": " + base::FormatNumber(s.max, 6) + "}";
}

} // namespace

// Empty when the samples were not clipped or no random colour moved; callers use that to leave the
// line out.
std::string OutsideText(const IccSamples &samples) {
    if (!samples.clipped || samples.cubeOutside == 0)
        return "";
    return std::to_string(samples.cubeOutside) + " of the " + std::to_string(samples.cube.size()) +
           " random colours lie outside " + colour::SpaceName(samples.space) + " (by up to " +
           base::FormatFixed(samples.farthestOutside, 1) +
           " dE00), where the passes clamp: measured against the ICC's colour clipped into the space";
}

// Each entry is one line without a line break or comment sign. The figures are added only when
// follow was measured.
std::vector<std::string> IccComments(const IccSamples &samples, const IccFollow &follow) {
    const IccOrigin &origin = samples.origin;
    std::vector<std::string> lines;
    lines.push_back("Sampled from " + OriginText(origin));
    if (!OutsideText(samples).empty())
        lines.push_back(OutsideText(samples));
    if (follow.measured)
        lines.push_back("dE00 from the ICC (mean p95 max), " + std::to_string(follow.cubeCount) +
                        " random colours: 8-bit " + StatsLine(follow.cube8) + ", 16-bit " +
                        StatsLine(follow.cube16) + "; " + std::to_string(follow.neutralCount) + " greys: 8-bit " +
                        StatsLine(follow.neutral8) + ", 16-bit " + StatsLine(follow.neutral16));
    return lines;
}

std::string IccReportText(const IccSamples &samples, const IccFollow &follow) {
    std::string text = "sampled from " + OriginText(samples.origin) + "\n";
    // An unmeasured follow has no figures worth printing, so the report ends after the origin.
    if (!follow.measured)
        return text;
    if (!OutsideText(samples).empty())
        text += OutsideText(samples) + "\n";
    text += "dE00 from the ICC (mean p95 max)    8-bit pass          16-bit pass\n";
    // A count below 100000 gets one more space, so that five digits fill the same width as six and
    // the figures stay under their headings.
    text += "  " + std::to_string(follow.cubeCount) + " random colours" +
            std::string(follow.cubeCount < 100000 ? 1 : 0, ' ') + "            " + StatsLine(follow.cube8) +
            "    " + StatsLine(follow.cube16) + "\n";
    text += "  " + std::to_string(follow.neutralCount) + " greys                        " +
            StatsLine(follow.neutral8) + "    " + StatsLine(follow.neutral16) + "\n";
    text += "departs most at RGB " + std::to_string(follow.worstRgb[0]) + "," + std::to_string(follow.worstRgb[1]) +
            "," + std::to_string(follow.worstRgb[2]) + (follow.worstNeutral ? " (a grey)" : "") + ": " +
            base::FormatFixed(follow.worstDelta, 2) + " dE00\n";
    return text;
}

// Returns one object, whose "follow" member is absent when nothing was measured. The outside
// figures come from samples, the others from follow.
std::string IccJson(const IccSamples &samples, const IccFollow &follow) {
    const IccOrigin &origin = samples.origin;
    std::string j = "{\"path\": " + base::JsonString(origin.path) +
                    ", \"description\": " + base::JsonString(origin.description) +
                    ", \"profile_id\": " + base::JsonString(origin.id) +
                    ", \"version\": " + base::FormatNumber(origin.version, 3) +
                    ", \"table\": " + base::JsonString(origin.table);
    if (follow.measured)
        j += ",\n    \"follow\": {\"random_colours\": " + std::to_string(follow.cubeCount) +
             ", \"outside_space\": " + std::to_string(samples.cubeOutside) +
             ", \"farthest_outside\": " + base::FormatNumber(samples.farthestOutside, 6) +
             ", \"greys\": " + std::to_string(follow.neutralCount) + ",\n      \"cube\": {\"8bit\": " +
             JsonStats(follow.cube8) + ", \"16bit\": " + JsonStats(follow.cube16) +
             "},\n      \"neutral\": {\"8bit\": " + JsonStats(follow.neutral8) +
             ", \"16bit\": " + JsonStats(follow.neutral16) + "},\n      \"worst\": {\"rgb\": [" +
             std::to_string(follow.worstRgb[0]) + ", " + std::to_string(follow.worstRgb[1]) + ", " +
             std::to_string(follow.worstRgb[2]) + "], \"dE00\": " + base::FormatNumber(follow.worstDelta, 6) +
             "}}";
    // Closes the object opened with "path"; the "}}" above closes only "worst" and "follow".
    return j + "}";
}

} // namespace tintara::fit
