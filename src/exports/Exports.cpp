// The seven exported functions. Each traces one line naming the mode and the
// operation and hands its arguments unchanged to one engine operation.
#include "tintara.h"

#include "exports/TintaraApp.h"
#include "trace/DebugTrace.h"

extern "C" {

// Changes the reflective engine alone; the positive one keeps its own profile.
TINTARA_API void TINTARA_CALL SetTintaraFileName(const char *path) {
    // The text is itself the printf format, so a percent sign in it would need doubling. Tracing
    // first puts this line ahead of whatever the engine reports.
    DebugTrace("reflective set color match Profile");
    theApp.m_reflective.SetTintaraFileName(path);
}

TINTARA_API int32_t TINTARA_CALL TintaraFun(uint8_t *pScanData, uint32_t nLines, uint32_t nPixels,
                                            int32_t bBGR) {
    DebugTrace("reflective do 24bit color match");
    // The engine's result goes back as it is, with no check of the arguments here.
    return theApp.m_reflective.TintaraFun(pScanData, nLines, nPixels, bBGR);
}

// The same engine as TintaraFun, so one profile call serves both sample depths.
TINTARA_API int32_t TINTARA_CALL TintaraFun30_36(uint16_t *pScanData, uint32_t nLines, uint32_t nPixels,
                                                 int32_t bBGR) {
    DebugTrace("reflective do 48bit color match");
    return theApp.m_reflective.TintaraFun30_36(pScanData, nLines, nPixels, bBGR);
}

TINTARA_API void TINTARA_CALL SetPosTintaraFileName(const char *path) {
    DebugTrace("Positive set color match Profile");
    // Must be m_positive, the engine that both Pos passes below use.
    theApp.m_positive.SetTintaraFileName(path);
}

TINTARA_API int32_t TINTARA_CALL PosTintaraFun(uint8_t *pScanData, uint32_t nLines, uint32_t nPixels,
                                               int32_t bBGR) {
    DebugTrace("Positive do 24bit color match");
    return theApp.m_positive.TintaraFun(pScanData, nLines, nPixels, bBGR);
}

TINTARA_API int32_t TINTARA_CALL PosTintaraFun30_36(uint16_t *pScanData, uint32_t nLines, uint32_t nPixels,
                                                    int32_t bBGR) {
    DebugTrace("Positive do 48bit color match");
    // Samples here are 16 bits wide, three to a 48-bit pixel.
    return theApp.m_positive.TintaraFun30_36(pScanData, nLines, nPixels, bBGR);
}

// Ignores its argument and, unlike the other six, neither traces nor reaches an engine. The cast
// only quiets the unused-parameter warning.
TINTARA_API void TINTARA_CALL DoSomething(int32_t nValue) { (void)nValue; }

} // extern "C"
