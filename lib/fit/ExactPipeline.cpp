/*
 * Runs patch colours through the engine's 8-bit and 16-bit passes and measures how far the results
 * lie from the reference. Load or Activate must first prepare the engine, which the other methods
 * share. Errors calls CorrectedLab, which calls Correct8 and Correct16; these quantise the
 * patches, let the engine correct them in place and scale them back to 0 to 1. Terms8 and Terms16
 * instead stop at the regression terms of a single pixel.
 */
#include "fit/ExactPipeline.h"

#include <cmath>

#include "EngineFace.h"

namespace tintara::fit {

// Rounds to the nearest step and clamps: 0.5 becomes 128. The negated test also sends NaN to 0,
// which a plain comparison with zero would let through to the cast.
std::uint8_t Sample8(double value) {
    double v = std::floor(value * 255.0 + 0.5);
    if (!(v > 0.0))
        return 0;
    return v >= 255.0 ? 255 : static_cast<std::uint8_t>(v);
}

std::uint16_t Sample16(double value) {
    double v = std::floor(value * 65535.0 + 0.5);
    if (!(v > 0.0))
        return 0;
    return v >= 65535.0 ? 65535 : static_cast<std::uint16_t>(v);
}

void BuildToneTable(const std::vector<CtrlPoint> &points, std::uint8_t table[256]) {
    // The identity is written first, so it is what remains when there are no points.
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<std::uint8_t>(i);
    if (points.empty())
        return;
    std::vector<CtrlPoint> all;
    all.push_back({0, 0});
    all.insert(all.end(), points.begin(), points.end());
    all.push_back({255, 255});
    ToneTableFromPoints(all.data(), all.size(), table);
}

bool ExactPipeline::Load(const FittedProfile &profile) {
    std::uint8_t tones[3][256];
    for (int c = 0; c < 3; ++c)
        BuildToneTable(profile.curves[c], tones[c]);
    // The engine gets the finished tone tables, one for each channel, not the curve points.
    return m_engine.LoadNumbers(profile.matrix.data(), profile.terms, profile.coef, tones);
}

bool ExactPipeline::Activate(const std::string &path) {
    return m_engine.Activate(ReadProfileBytes(path)).Accepted();
}

void ExactPipeline::ReadTerms(std::vector<float> &terms) const {
    // Sized by the engine's own term count, so the caller's vector may arrive with any length.
    terms.resize(static_cast<std::size_t>(m_engine.TermCount()));
    for (std::size_t k = 0; k < terms.size(); ++k)
        terms[k] = m_engine.Term(static_cast<int>(k));
}

// Each sample indexes its channel's input table directly. The terms are left in the engine by
// MakeTerms, so they must be read out before the next pixel overwrites them.
void ExactPipeline::Terms8(const double rgb[3], std::vector<float> &terms) {
    m_engine.MakeTerms(m_engine.InputTable(0)[Sample8(rgb[0])], m_engine.InputTable(1)[Sample8(rgb[1])],
                       m_engine.InputTable(2)[Sample8(rgb[2])]);
    ReadTerms(terms);
}

void ExactPipeline::Terms16(const double rgb[3], std::vector<float> &terms) {
    m_engine.MakeTerms16(InputValue16(Sample16(rgb[0]), m_engine.InputTable(0)),
                         InputValue16(Sample16(rgb[1]), m_engine.InputTable(1)),
                         InputValue16(Sample16(rgb[2]), m_engine.InputTable(2)));
    ReadTerms(terms);
}

void ExactPipeline::Correct8(const std::vector<measure::Patch> &patches, std::vector<double> &rgb) {
    std::vector<std::uint8_t> pixels;
    for (const measure::Patch &patch : patches)
        for (double v : patch.rgb)
            pixels.push_back(Sample8(v));
    rgb.clear();
    if (patches.empty())
        return;
    // The patches pass as one line of pixels. An engine that is not ready leaves them alone, so
    // the result is then the quantised input, uncorrected.
    if (m_engine.Ready())
        m_engine.CorrectLines8(pixels.data(), 1, patches.size(), pixels.size(), false);
    for (std::uint8_t v : pixels)
        rgb.push_back(v / 255.0);
}

void ExactPipeline::Correct16(const std::vector<measure::Patch> &patches, std::vector<double> &rgb) {
    std::vector<std::uint16_t> pixels;
    for (const measure::Patch &patch : patches)
        for (double v : patch.rgb)
            pixels.push_back(Sample16(v));
    rgb.clear();
    if (patches.empty())
        return;
    if (m_engine.Ready())
        m_engine.CorrectLines16(pixels.data(), 1, patches.size(), 2 * pixels.size(), false);
    for (std::uint16_t v : pixels)
        rgb.push_back(v / 65535.0);
}

void ExactPipeline::CorrectedLab(const std::vector<measure::Patch> &patches,
                                 const colour::SpaceConverter &converter, std::vector<double> &lab8,
                                 std::vector<double> &lab16) {
    std::vector<double> rgb;
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<double> &lab = pass == 0 ? lab8 : lab16;
        if (pass == 0)
            Correct8(patches, rgb);
        else
            Correct16(patches, rgb);
        // RgbToLab writes through a bare pointer, so the room must be there beforehand.
        lab.assign(patches.size() * 3, 0.0);
        converter.RgbToLab(rgb.data(), lab.data(), patches.size());
    }
}

PassErrors ExactPipeline::Errors(const std::vector<measure::Patch> &patches,
                                 const colour::SpaceConverter &converter) {
    PassErrors errors;
    std::vector<double> lab8, lab16;
    CorrectedLab(patches, converter, lab8, lab16);
    errors.eight.resize(patches.size());
    errors.sixteen.resize(patches.size());
    for (std::size_t i = 0; i < patches.size(); ++i) {
        // Lab values lie three to a patch, in patch order, so patch i starts at 3 * i.
        errors.eight[i] = colour::DeltaE00(patches[i].lab, &lab8[3 * i]);
        errors.sixteen[i] = colour::DeltaE00(patches[i].lab, &lab16[3 * i]);
    }
    return errors;
}

} // namespace tintara::fit
