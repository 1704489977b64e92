// Engine states that tests set directly, without a profile.
#ifndef TINTARA_TESTS_ENGINESTATES_H
#define TINTARA_TESTS_ENGINESTATES_H

#include "engine/TintaraEngine.h"
#include "EngineInternals.h"

namespace tintara::test {

// All six tables the identity, T = 4 and the rows (1,0,0,0), (0,1,0,0),
// (0,0,1,0): a ready engine that changes no 8-bit pixel.
inline void MakeNeutral(CTintaraEngine &engine) {
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        Fields(engine).m_linearR[i] = Fields(engine).m_linearG[i] = Fields(engine).m_linearB[i] = v;
        Fields(engine).m_curveR[i] = Fields(engine).m_curveG[i] = Fields(engine).m_curveB[i] = v;
    }
    Fields(engine).m_nMatrixCount = 12;
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k)
            Fields(engine).m_pMatrix[40 * c + k] = (c == k) ? 1.0f : 0.0f;
    Fields(engine).m_bReady = 1;
}

// Sets row c of the matrix (T values).
inline void SetRow(CTintaraEngine &engine, int c, std::initializer_list<float> weights) {
    int k = 0;
    for (float w : weights)
        Fields(engine).m_pMatrix[40 * c + k++] = w;
}

} // namespace tintara::test

#endif
