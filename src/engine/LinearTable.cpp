// PrepareLinearTable: the three 256-entry input tables, each from a
// polynomial of degree 5 evaluated at i / 255.
#include "engine/Normalisation.h"
#include "engine/TintaraEngine.h"
#include "trace/DebugTrace.h"

namespace {

std::uint8_t LinearEntry(const float *coef, double x) {
    double c0 = coef[0], c1 = coef[1], c2 = coef[2], c3 = coef[3], c4 = coef[4], c5 = coef[5];
    double p = ((((c5 * x + c4) * x + c3) * x + c2) * x + c1) * x + c0;
    double v = p * 255.0;
    // Rounding to single precision comes before the clamp and the truncation.
    float f = static_cast<float>(v);
    if (!(f >= 0.0f))
        return 0;
    if (f <= 255.0f)
        return static_cast<std::uint8_t>(f);
    return 255;
}

} // namespace

std::int32_t CTintaraEngine::PrepareLinearTable() {
    DebugTrace("In PrepareLinearTable");
    BuildLinearTables();
    DebugTrace("Out PrepareLinearTable");
    return 1;
}

void CTintaraEngine::BuildLinearTables() {
    for (int i = 0; i < 256; ++i) {
        double x = static_cast<double>(i) * static_cast<double>(tintara::kNormalise8);
        m_linearR[i] = LinearEntry(m_coefR, x);
        m_linearG[i] = LinearEntry(m_coefG, x);
        m_linearB[i] = LinearEntry(m_coefB, x);
    }
}
