// LoadTintaraData: the regression matrix and the three input polynomials of
// the profile. The tone-curve control points are read later, by the curve
// stage, through ReadIntList.
#include <cstdio>

#include "engine/ProfileReader.h"
#include "engine/ProfileSchema.h"
#include "engine/TermCounts.h"
#include "engine/TintaraEngine.h"
#include "trace/DebugTrace.h"

namespace {

void ReadPolynomial(int channel, float *coef, const tintara::ProfileSource &source) {
    for (int k = 0; k < tintara::kCoefCount; ++k)
        coef[k] = static_cast<float>(tintara::ReadProfileNumber(
            tintara::kCoefSections[channel], tintara::kCoefLetters[channel], k, "1", source));
}

} // namespace

std::int32_t CTintaraEngine::LoadTintaraData() {
    DebugTrace("In LoadTintaraData");
    const char *path = m_strProfile.c_str();
    char line[64];
    if (!tintara::OpensAsProfile(path)) {
        RefusalLine({LoadResult::kDoesNotOpen, 0}, line);
        DebugTrace("%s", line);
        return 0;
    }
    DebugTrace("OpenFile Success!");
    std::int32_t count = 0;
    if (!ReadNumbers(tintara::ProfileSource::File(path), count)) {
        RefusalLine({LoadResult::kUnsupportedCount, count}, line);
        DebugTrace("%s", line);
        DebugTrace("Out LoadTintaraData");
        return 0;
    }
    DebugTrace("Out LoadTintaraData");
    return 1;
}

void CTintaraEngine::RefusalLine(const LoadOutcome &outcome, char (&line)[64]) {
    switch (outcome.result) {
    case LoadResult::kLoaded:
        line[0] = '\0';
        return;
    case LoadResult::kDoesNotOpen:
        std::snprintf(line, sizeof line, "OpenFile Failed!");
        return;
    case LoadResult::kUnsupportedCount:
        // Counting stops at the limit, so a longer run is named by it.
        std::snprintf(line, sizeof line,
                      outcome.count < tintara::kMatrixCountLimit ? "Unsupported Matrix Count %d"
                                                                 : "Unsupported Matrix Count %d or more",
                      static_cast<int>(outcome.count));
        return;
    }
    line[0] = '\0';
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
