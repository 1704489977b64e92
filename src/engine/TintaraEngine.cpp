/*
 * Sets up an engine's two float stores and turns a profile into the numbers and tables the pixel
 * passes read. A profile comes in by path with trace, by source without trace, or as numbers
 * already in memory. Each way ends in the ready flag, which stays 0 unless both stores exist and
 * the load succeeded. Coefficients must be in place before the input tables are built from them.
 */
#include "engine/TintaraEngine.h"

#include <cstring>
#include <exception>
#include <new>

#include "engine/EngineLines.h"
#include "engine/ProfileReader.h"

#include "engine/TermCounts.h"
#include "trace/DebugTrace.h"

namespace {
// Gives nullptr instead of throwing when memory runs out, so construction still completes and the
// engine just never becomes ready.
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
    // The destructor does not run when a constructor throws, so the matrix store has to be
    // released here.
    try {
        m_pTerms = obtainStore(tintara::kStoreValues);
    } catch (...) {
        // A source that throws leaves no store behind.
        delete[] m_pMatrix;
        throw;
    }
    if (!m_pMatrix || !m_pTerms) {
        char line[64];
        tintara::FormatEngineLine({tintara::Refusal::kOutOfMemory, 0}, line, sizeof line);
        DebugTrace("%s", line);
    }
    m_bReady = 0;
    // Identity tone curves: value i maps to i until a profile replaces them.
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
        // Set only to let the load below start; its result then replaces the flag.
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

CTintaraEngine::LoadOutcome CTintaraEngine::Activate(const tintara::ProfileSource &source) {
    m_bReady = 0;
    if (!m_pMatrix || !m_pTerms)
        return {LoadResult::kDoesNotOpen, 0};
    // A source without a path skips the open test.
    if (source.path && !tintara::OpensAsProfile(source.path))
        return {LoadResult::kDoesNotOpen, 0};
    std::int32_t count = 0;
    if (!ReadNumbers(source, count))
        return {LoadResult::kUnsupportedCount, count};
    BuildLinearTables();
    BuildToneTables(source);
    m_bReady = 1;
    return {LoadResult::kLoaded, count};
}

bool CTintaraEngine::LoadNumbers(const float *weights, std::int32_t terms, const float (&coef)[3][6],
                                 const std::uint8_t (&tones)[3][256]) {
    m_bReady = 0;
    if (!m_pMatrix || !m_pTerms || !weights || !tintara::IsSupportedTermCount(terms))
        return false;
    // Packed rows spread out to rows of 40: with 4 terms, weights[6] (c = 1, k = 2) goes to place
    // 42.
    for (std::int32_t c = 0; c < 3; ++c)
        for (std::int32_t k = 0; k < terms; ++k)
            m_pMatrix[tintara::kStoreRow * c + k] = weights[c * terms + k];
    // Kept as N, since TermCount() divides by 3.
    m_nMatrixCount = 3 * terms;
    for (int k = 0; k < 6; ++k) {
        m_coefR[k] = coef[0][k];
        m_coefG[k] = coef[1][k];
        m_coefB[k] = coef[2][k];
    }
    BuildLinearTables();
    std::memcpy(m_curveR, tones[0], sizeof m_curveR);
    std::memcpy(m_curveG, tones[1], sizeof m_curveG);
    std::memcpy(m_curveB, tones[2], sizeof m_curveB);
    m_bReady = 1;
    return true;
}

float CTintaraEngine::Weight(int c, int k) const { return m_pMatrix[tintara::kStoreRow * c + k]; }

// Terms lie one to a row, in column 0, so term 2 is at place 80.
float CTintaraEngine::Term(int k) const { return m_pTerms[tintara::kStoreRow * k]; }
