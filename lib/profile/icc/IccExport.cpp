#include "profile/icc/IccExport.h"

#include <lcms2.h>

#include <cmath>
#include <memory>

#include "EngineFace.h"
#include "base/Paths.h"
#include "profile/compare/EngineColours.h"

namespace tintara::icc {

namespace {

// Entries of each curve, between which Little CMS interpolates linearly:
// one every four codes, so that the steps of the 16-bit stages (every 256
// codes) fall on entries. It reads no curve of 32768 entries or more back.
constexpr unsigned kCurveEntries = 16385;
// The colour table holds each channel sum v (1.0 full scale) as 0.8 v +
// 0.1, so sums from -0.125 to 1.125 fit: the clamp of the output stage then
// lies in the curves, not across cells of the table.
constexpr double kSumScale = 0.8;
constexpr double kSumOffset = 0.1;
// Little CMS keeps XYZ in a pipeline divided by the largest value its
// 16-bit encoding holds.
constexpr double kMaxEncodableXyz = 1.0 + 32767.0 / 32768.0;
// The most entries a lut16Type curve may have.
constexpr unsigned kLut16Entries = 4096;
// The version 2 table holds XYZ raised to this power, much as the colour
// spaces encode light: its cells are then about as even to the eye as the
// space's (XYZ itself crowds the dark colours into the first cells).
constexpr double kCompanding = 1.0 / 2.4;

double Component(const cmsCIEXYZ &xyz, int row) { return row == 0 ? xyz.X : row == 1 ? xyz.Y : xyz.Z; }


cmsUInt16Number Word(double unit) {
    return static_cast<cmsUInt16Number>(std::lround(std::min(1.0, std::max(0.0, unit)) * 65535.0));
}

// The engine's 16-bit input stage for one channel, sampled.
std::vector<cmsUInt16Number> InputStage(const std::uint8_t *table, unsigned entries) {
    std::vector<cmsUInt16Number> words(entries);
    for (unsigned i = 0; i < entries; ++i) {
        auto x = static_cast<std::uint16_t>(std::lround(i * 65535.0 / (entries - 1)));
        words[i] = static_cast<cmsUInt16Number>(InputValue16(x, table));
    }
    return words;
}

// The engine's 16-bit output stage for one channel (clamp, tone table) as a
// function of the sum the colour table stores, then decoded to linear light
// by the space's curve.
std::vector<cmsUInt16Number> OutputStage(const std::uint8_t *tone, const cmsToneCurve *decode) {
    std::vector<cmsUInt16Number> words(kCurveEntries);
    for (unsigned k = 0; k < kCurveEntries; ++k) {
        double sum = (k / double(kCurveEntries - 1) - kSumOffset) / kSumScale;
        std::uint16_t out = OutputSample16(sum, tone);
        words[k] = Word(cmsEvalToneCurveFloat(decode, static_cast<cmsFloat32Number>(out / 65535.0)));
    }
    return words;
}

cmsMLU *Text(cmsContext context, const std::string &text) {
    cmsMLU *mlu = cmsMLUalloc(context, 1);
    if (mlu)
        cmsMLUsetASCII(mlu, "en", "US", text.c_str());
    return mlu;
}

struct ProfileCloser {
    void operator()(void *profile) const { cmsCloseProfile(profile); }
};
struct PipelineFreer {
    void operator()(cmsPipeline *pipeline) const { cmsPipelineFree(pipeline); }
};
struct MluFreer {
    void operator()(cmsMLU *mlu) const { cmsMLUfree(mlu); }
};

class CurveSet {
public:
    ~CurveSet() {
        for (cmsToneCurve *curve : m_curves)
            if (curve)
                cmsFreeToneCurve(curve);
    }
    cmsToneCurve **Curves() { return m_curves; }
    bool Complete() const { return m_curves[0] && m_curves[1] && m_curves[2]; }

private:
    cmsToneCurve *m_curves[3] = {};
};

// Appends a stage to the pipeline, which then owns it.
bool Append(cmsPipeline *pipeline, cmsStage *stage) {
    if (!stage)
        return false;
    if (cmsPipelineInsertStage(pipeline, cmsAT_END, stage))
        return true;
    cmsStageFree(stage);
    return false;
}

// Grid levels of the colour table, as outputs of the input stage.
std::vector<std::int32_t> GridLevels(unsigned n) {
    std::vector<std::int32_t> levels(n);
    for (unsigned j = 0; j < n; ++j)
        levels[j] = static_cast<std::int32_t>(std::lround(j * 65535.0 / (n - 1)));
    return levels;
}

// Version 4 (lutAtoBType): input curves, a colour table of the engine's
// regression, then the output stage and the space's decoding in curves, the
// space's matrix, and identity curves.
cmsPipeline *Version4Table(cmsContext context, Engine &engine, const cmsToneCurve *const decode[3],
                           const cmsCIEXYZ *const colorants[3], unsigned n) {
    // The colour table: the engine's regression at each grid node, the
    // node's value taken as the output of the input stage. Little CMS's
    // order: the first channel varies slowest.
    const std::vector<std::int32_t> levels = GridLevels(n);
    std::vector<cmsUInt16Number> table;
    table.reserve(3 * n * n * n);
    for (unsigned r = 0; r < n; ++r)
        for (unsigned g = 0; g < n; ++g)
            for (unsigned b = 0; b < n; ++b) {
                engine.MakeTerms16(levels[r], levels[g], levels[b]);
                for (std::int32_t c = 0; c < 3; ++c)
                    table.push_back(Word(engine.ChannelSum(c) * kSumScale + kSumOffset));
            }

    const std::uint8_t *linear[3] = {engine.InputTable(0), engine.InputTable(1), engine.InputTable(2)};
    const std::uint8_t *tone[3] = {engine.ToneTable(0), engine.ToneTable(1), engine.ToneTable(2)};
    CurveSet input, output, identity;
    for (int c = 0; c < 3; ++c) {
        std::vector<cmsUInt16Number> in = InputStage(linear[c], kCurveEntries);
        std::vector<cmsUInt16Number> out = OutputStage(tone[c], decode[c]);
        input.Curves()[c] = cmsBuildTabulatedToneCurve16(context, kCurveEntries, in.data());
        output.Curves()[c] = cmsBuildTabulatedToneCurve16(context, kCurveEntries, out.data());
        identity.Curves()[c] = cmsBuildGamma(context, 1.0);
    }
    double matrix[9];
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c)
            matrix[3 * row + c] = Component(*colorants[c], row) / kMaxEncodableXyz;
    const double offset[3] = {0.0, 0.0, 0.0};

    std::unique_ptr<cmsPipeline, PipelineFreer> pipeline(cmsPipelineAlloc(context, 3, 3));
    bool built = pipeline && input.Complete() && output.Complete() && identity.Complete() &&
                 Append(pipeline.get(), cmsStageAllocToneCurves(context, 3, input.Curves())) &&
                 Append(pipeline.get(), cmsStageAllocCLut16bit(context, n, 3, 3, table.data())) &&
                 Append(pipeline.get(), cmsStageAllocToneCurves(context, 3, output.Curves())) &&
                 Append(pipeline.get(), cmsStageAllocMatrix(context, 3, 3, matrix, offset)) &&
                 Append(pipeline.get(), cmsStageAllocToneCurves(context, 3, identity.Curves()));
    return built ? pipeline.release() : nullptr;
}

// Version 2 (lut16Type) has only input curves, a colour table and output
// curves, the last in the connection space: the output stage, the space's
// decoding and its matrix go into the table, which holds XYZ companded, and
// the output curves undo the companding. The table cannot follow the steps
// of the output stage nor its clamp as curves do, hence its finer default.
cmsPipeline *Version2Table(cmsContext context, Engine &engine, const cmsToneCurve *const decode[3],
                           const cmsCIEXYZ *const colorants[3], unsigned n) {
    const std::vector<std::int32_t> levels = GridLevels(n);
    const std::uint8_t *tone[3] = {engine.ToneTable(0), engine.ToneTable(1), engine.ToneTable(2)};
    std::vector<cmsUInt16Number> table;
    table.reserve(3 * n * n * n);
    for (unsigned r = 0; r < n; ++r)
        for (unsigned g = 0; g < n; ++g)
            for (unsigned b = 0; b < n; ++b) {
                engine.MakeTerms16(levels[r], levels[g], levels[b]);
                double light[3];
                for (std::int32_t c = 0; c < 3; ++c) {
                    std::uint16_t out = OutputSample16(engine.ChannelSum(c), tone[c]);
                    light[c] = cmsEvalToneCurveFloat(decode[c], static_cast<cmsFloat32Number>(out / 65535.0));
                }
                for (int row = 0; row < 3; ++row) {
                    double xyz = 0.0;
                    for (int c = 0; c < 3; ++c)
                        xyz += Component(*colorants[c], row) * light[c];
                    table.push_back(Word(std::pow(std::max(0.0, xyz / kMaxEncodableXyz), kCompanding)));
                }
            }

    const std::uint8_t *linear[3] = {engine.InputTable(0), engine.InputTable(1), engine.InputTable(2)};
    std::vector<cmsUInt16Number> expand(kLut16Entries);
    for (unsigned k = 0; k < kLut16Entries; ++k)
        expand[k] = Word(std::pow(k / double(kLut16Entries - 1), 1.0 / kCompanding));
    CurveSet input, output;
    for (int c = 0; c < 3; ++c) {
        std::vector<cmsUInt16Number> in = InputStage(linear[c], kLut16Entries);
        input.Curves()[c] = cmsBuildTabulatedToneCurve16(context, kLut16Entries, in.data());
        output.Curves()[c] = cmsBuildTabulatedToneCurve16(context, kLut16Entries, expand.data());
    }
    std::unique_ptr<cmsPipeline, PipelineFreer> pipeline(cmsPipelineAlloc(context, 3, 3));
    bool built = pipeline && input.Complete() && output.Complete() &&
                 Append(pipeline.get(), cmsStageAllocToneCurves(context, 3, input.Curves())) &&
                 Append(pipeline.get(), cmsStageAllocCLut16bit(context, n, 3, 3, table.data())) &&
                 Append(pipeline.get(), cmsStageAllocToneCurves(context, 3, output.Curves()));
    return built ? pipeline.release() : nullptr;
}

} // namespace

bool ExportIcc(const std::string &profilePath, const ExportSettings &settings, std::vector<std::uint8_t> &bytes,
               std::string &error) {
    if (settings.version != 2 && settings.version != 4) {
        error = "ICC profiles are written in version 2 or 4";
        return false;
    }
    const unsigned points = settings.clutPoints != 0 ? settings.clutPoints
                            : settings.version == 2 ? kDefaultClutPointsVersion2
                                                    : kDefaultClutPoints;
    if (points < 2 || points > 255) {
        error = "the colour table needs 2 to 255 grid points a side";
        return false;
    }
    compare::ProfileEngine loaded;
    if (!loaded.Load(profilePath, error))
        return false;
    Engine &engine = loaded.Engine();
    cmsContext context = nullptr;
    std::unique_ptr<void, ProfileCloser> space(colour::CreateSpaceProfile(settings.space));
    const cmsTagSignature trcTags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    const cmsTagSignature colorantTags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    const cmsToneCurve *decode[3] = {};
    const cmsCIEXYZ *colorants[3] = {};
    for (int c = 0; c < 3 && space; ++c) {
        decode[c] = static_cast<const cmsToneCurve *>(cmsReadTag(space.get(), trcTags[c]));
        colorants[c] = static_cast<const cmsCIEXYZ *>(cmsReadTag(space.get(), colorantTags[c]));
    }
    if (!space || !decode[0] || !decode[1] || !decode[2] || !colorants[0] || !colorants[1] || !colorants[2]) {
        error = "the colour space's profile lacks its curves or colorants";
        return false;
    }

    std::unique_ptr<void, ProfileCloser> icc(cmsCreateProfilePlaceholder(context));
    std::unique_ptr<cmsPipeline, PipelineFreer> pipeline(
        settings.version == 2 ? Version2Table(context, engine, decode, colorants, points)
                              : Version4Table(context, engine, decode, colorants, points));
    if (!icc || !pipeline) {
        error = "out of memory building the ICC profile";
        return false;
    }

    const std::string name = base::BaseName(profilePath);
    std::unique_ptr<cmsMLU, MluFreer> description(
        Text(context, "Tintara " + name + (settings.positive ? " (positive)" : "") + ", " +
                          colour::SpaceName(settings.space)));
    std::unique_ptr<cmsMLU, MluFreer> copyright(
        Text(context, "Made by tintara icc from the scanner profile " + name + "; no rights added"));
    cmsHPROFILE h = icc.get();
    // Set before the tags are written: Little CMS picks the tag types of the
    // version (lut16Type and textDescriptionType for version 2).
    cmsSetProfileVersion(h, settings.version == 2 ? 2.4 : 4.3);
    cmsSetDeviceClass(h, cmsSigInputClass);
    cmsSetColorSpace(h, cmsSigRgbData);
    cmsSetPCS(h, cmsSigXYZData);
    cmsSetHeaderRenderingIntent(h, INTENT_RELATIVE_COLORIMETRIC);
    if (!description || !copyright || !cmsWriteTag(h, cmsSigProfileDescriptionTag, description.get()) ||
        !cmsWriteTag(h, cmsSigCopyrightTag, copyright.get()) ||
        !cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ()) ||
        !cmsWriteTag(h, cmsSigAToB0Tag, pipeline.get())) {
        error = "Little CMS could not write the ICC profile's tags";
        return false;
    }
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(h, nullptr, &size) || size == 0) {
        error = "Little CMS could not serialise the ICC profile";
        return false;
    }
    bytes.resize(size);
    if (!cmsSaveProfileToMem(h, bytes.data(), &size)) {
        error = "Little CMS could not serialise the ICC profile";
        return false;
    }
    bytes.resize(size);
    return true;
}

} // namespace tintara::icc
