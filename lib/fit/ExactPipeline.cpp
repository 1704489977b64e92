#include "fit/ExactPipeline.h"

#include <cmath>

#include "engine/TermCounts.h"

namespace tintara::fit {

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
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<std::uint8_t>(i);
    if (points.empty())
        return;
    std::vector<CtrlPoint> all;
    all.push_back({0, 0});
    all.insert(all.end(), points.begin(), points.end());
    all.push_back({255, 255});
    CPolyCurve curve;
    if (!curve.SetPoints(all.data(), static_cast<std::int32_t>(all.size())))
        return;
    // The clamp and truncation of the tone-curve stage.
    for (int i = 0; i < 256; ++i) {
        double v = curve.Evaluate(static_cast<double>(i));
        table[i] = !(v >= 0.0) ? 0 : v > 255.0 ? 255 : static_cast<std::uint8_t>(v);
    }
}

void ExactPipeline::Load(const FittedProfile &profile) {
    for (int k = 0; k < 6; ++k) {
        m_engine.m_coefR[k] = profile.coef[0][k];
        m_engine.m_coefG[k] = profile.coef[1][k];
        m_engine.m_coefB[k] = profile.coef[2][k];
    }
    m_engine.PrepareLinearTable();
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < profile.terms; ++k)
            m_engine.m_pMatrix[kStoreRow * c + k] = profile.Weight(c, k);
    m_engine.m_nMatrixCount = 3 * profile.terms;
    BuildToneTable(profile.curves[0], m_engine.m_curveR);
    BuildToneTable(profile.curves[1], m_engine.m_curveG);
    BuildToneTable(profile.curves[2], m_engine.m_curveB);
    m_engine.m_bReady = 1;
}

bool ExactPipeline::Activate(const std::string &path) {
    m_engine.SetTintaraFileName(path.c_str());
    return m_engine.m_bReady != 0;
}

void ExactPipeline::ReadTerms(std::vector<float> &terms) const {
    terms.resize(static_cast<std::size_t>(m_engine.TermCount()));
    for (std::size_t k = 0; k < terms.size(); ++k)
        terms[k] = m_engine.m_pTerms[kStoreRow * k];
}

void ExactPipeline::Terms8(const double rgb[3], std::vector<float> &terms) {
    m_engine.MakeTerms(m_engine.m_linearR[Sample8(rgb[0])], m_engine.m_linearG[Sample8(rgb[1])],
                       m_engine.m_linearB[Sample8(rgb[2])]);
    ReadTerms(terms);
}

namespace {
// The 16-bit pass sends both bytes of a sample through the 8-bit table.
std::int32_t TwoByteLookup(const std::uint8_t *table, std::uint16_t sample) {
    return table[sample >> 8] * 256 + table[sample & 0xFF];
}
} // namespace

void ExactPipeline::Terms16(const double rgb[3], std::vector<float> &terms) {
    m_engine.MakeTerms16(TwoByteLookup(m_engine.m_linearR, Sample16(rgb[0])),
                         TwoByteLookup(m_engine.m_linearG, Sample16(rgb[1])),
                         TwoByteLookup(m_engine.m_linearB, Sample16(rgb[2])));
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
    m_engine.TintaraFun(pixels.data(), 1, static_cast<std::uint32_t>(patches.size()), 0);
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
    m_engine.TintaraFun30_36(pixels.data(), 1, static_cast<std::uint32_t>(patches.size()), 0);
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
        errors.eight[i] = colour::DeltaE00(patches[i].lab, &lab8[3 * i]);
        errors.sixteen[i] = colour::DeltaE00(patches[i].lab, &lab16[3 * i]);
    }
    return errors;
}

} // namespace tintara::fit
