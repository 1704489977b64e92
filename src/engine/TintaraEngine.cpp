#include "engine/TintaraEngine.h"

#include <exception>
#include <new>

#include "engine/TermCounts.h"
#include "trace/DebugTrace.h"

namespace {
float *ObtainStoreFromHeap(std::size_t count) { return new (std::nothrow) float[count]; }
} // namespace

CTintaraEngine::CTintaraEngine() { Construct(ObtainStoreFromHeap); }

CTintaraEngine::CTintaraEngine(StoreSource obtainStore) {
    Construct(obtainStore ? obtainStore : ObtainStoreFromHeap);
}

void CTintaraEngine::Construct(StoreSource obtainStore) {
    m_pTerms = nullptr;
    m_pMatrix = nullptr;
    m_nMatrixCount = 0;
    // Neither store is cleared: a load writes every place the regression reads.
    m_pMatrix = obtainStore(tintara::kStoreValues);
    m_pTerms = obtainStore(tintara::kStoreValues);
    if (!m_pMatrix || !m_pTerms)
        DebugTrace("Init Class Failed");
    m_bReady = 0;
    for (int i = 0; i < 256; ++i) {
        m_curveR[i] = static_cast<std::uint8_t>(i);
        m_curveG[i] = static_cast<std::uint8_t>(i);
        m_curveB[i] = static_cast<std::uint8_t>(i);
    }
}

CTintaraEngine::~CTintaraEngine() {
    delete[] m_pMatrix;
    delete[] m_pTerms;
}

void CTintaraEngine::SetTintaraFileName(const char *path) {
    const char *text = path ? path : "";
    DebugTrace("In SetTintaraFileName");
    DebugTrace("Color Match Profile Name =%s", text);
    try {
        m_strProfile = text;
    } catch (const std::exception &) {
        // No room for the path: an empty one fails to open, so the engine
        // ends up not ready instead of reloading the previous profile.
        m_strProfile.clear();
    }
    if (m_pMatrix && m_pTerms) {
        DebugTrace("Class Init:Data Matrix Alloc Successfully");
        m_bReady = 1;
    }
    if (m_bReady) {
        DebugTrace("Load Color match data");
        m_bReady = LoadTintaraData();
        if (m_bReady) {
            DebugTrace("Load Color Match Data Successfully");
            DebugTrace("Prepare Color Match Table");
            PrepareLinearTable();
            PrepareCurveTable();
        }
    }
    DebugTrace("Out SetTintaraFileName");
}
