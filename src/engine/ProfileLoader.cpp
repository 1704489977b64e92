// LoadTintaraData: the regression matrix and the three input polynomials of
// the profile. The tone-curve control points are read later, by the curve
// stage, through ReadIntList.
#include "engine/EngineLines.h"
#include "engine/ProfileReader.h"
#include "engine/TermCounts.h"
#include "engine/TintaraEngine.h"
#include "trace/DebugTrace.h"

#include <cstdio>

namespace {

void ReadPolynomial(int channel, float *coef, const tintara::ProfileSource &source) {
    for (int k = 0; k < tintara::kCoefCount; ++k)
        coef[k] = static_cast<float>(tintara::ReadProfileNumber(
            tintara::kCoefSections[channel], tintara::kCoefLetters[channel], k, "1", source));
}

} // namespace

namespace tintara {

void FormatEngineLine(const Activation &activation, char *buffer, std::size_t size) {
    if (!buffer || size == 0)
        return;
    buffer[0] = '\0';
    switch (activation.refusal) {
    case Refusal::kDoesNotOpen:
        std::snprintf(buffer, size, "OpenFile Failed!");
        break;
    case Refusal::kNoModel:
    case Refusal::kTooManyEntries:
        // Counting stops at the limit, so a longer run is named by it.
        if (activation.count < kMatrixCountLimit)
            std::snprintf(buffer, size, "Unsupported Matrix Count %d", static_cast<int>(activation.count));
        else
            std::snprintf(buffer, size, "Unsupported Matrix Count %d or more", static_cast<int>(activation.count));
        break;
    case Refusal::kOutOfMemory:
        // The constructor's line: an engine without its stores never loads.
        std::snprintf(buffer, size, "Init Class Failed");
        break;
    default:
        break;
    }
}

} // namespace tintara

std::int32_t CTintaraEngine::LoadTintaraData() {
    DebugTrace("In LoadTintaraData");
    const char *path = m_strProfile.c_str();
    if (!tintara::OpensAsProfile(path)) {
        char line[64];
        tintara::FormatEngineLine({tintara::Refusal::kDoesNotOpen, 0}, line, sizeof line);
        DebugTrace("%s", line);
        return 0;
    }
    DebugTrace("OpenFile Success!");
    std::int32_t count = 0;
    if (!ReadNumbers(tintara::ProfileSource::File(path), count)) {
        char line[64];
        tintara::FormatEngineLine({tintara::Refusal::kNoModel, count}, line, sizeof line);
        DebugTrace("%s", line);
        DebugTrace("Out LoadTintaraData");
        return 0;
    }
    DebugTrace("Out LoadTintaraData");
    return 1;
}

bool CTintaraEngine::ReadNumbers(const tintara::ProfileSource &source, std::int32_t &count) {
    // Counting pass: the unbroken run of nonzero T0, T1, ...
    count = tintara::CountMatrixEntries(source, tintara::kMatrixCountLimit);
    std::int32_t terms = count / 3;
    if (count > 0 && !tintara::IsSupportedTermCount(terms))
        return false;
    m_nMatrixCount = count;

    for (std::int32_t i = 0; i < count; ++i) {
        float weight = static_cast<float>(
            tintara::ReadProfileNumber(tintara::kMatrixSection, tintara::kMatrixLetter, i, "1", source));
        m_pMatrix[tintara::kStoreRow * (i / terms) + (i % terms)] = weight;
    }

    ReadPolynomial(0, m_coefR, source);
    ReadPolynomial(1, m_coefG, source);
    ReadPolynomial(2, m_coefB, source);
    return true;
}
