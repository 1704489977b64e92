/*
 * tintara.h - colour correction of scanner image data, in place.
 *
 * The library holds two correction engines: the reflective engine (functions
 * without "Pos") and the positive engine for transparencies (functions with
 * "Pos"). Name a profile for an engine, then hand it buffers of pixels.
 *
 * Pixel buffers: pScanData addresses nLines lines of nPixels pixels, each
 * pixel three samples, each line 3 * nPixels samples directly followed by the
 * next line (no padding, no stride). The 24-bit passes take unsigned 8-bit
 * samples, the 48-bit passes unsigned 16-bit samples in the host's byte order
 * (any address is accepted). Only the low 16 bits of bBGR count: nonzero means
 * each pixel is stored B,G,R, zero means R,G,B. There is no size argument: the
 * caller guarantees nLines * nPixels * 3 samples.
 *
 * Results: 1 when the call completed (also when there was nothing to do), 0
 * when it was refused (null buffer, or the engine has no usable profile).
 * Progress and refusals are reported as trace lines on the debugger output
 * (standard error outside Windows).
 *
 * Calls on one engine must not overlap; the two engines are independent.
 */
#ifndef TINTARA_H
#define TINTARA_H

#include <stdint.h>

#if defined(_WIN32)
#define TINTARA_CALL __stdcall
#define TINTARA_API
#else
#define TINTARA_CALL
#if defined(TINTARA_BUILDING_LIBRARY) && defined(__GNUC__)
#define TINTARA_API __attribute__((visibility("default")))
#else
#define TINTARA_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Ordinal 1. Activates the reflective engine with the profile at path (an
 * INI file). Returns nothing: whether the profile was usable shows in the
 * trace and in the result of the next pass. */
TINTARA_API void TINTARA_CALL SetTintaraFileName(const char *path);

/* Ordinal 2. Corrects 24-bit pixels (8 bits per sample) on the reflective
 * engine. */
TINTARA_API int32_t TINTARA_CALL TintaraFun(uint8_t *pScanData, uint32_t nLines, uint32_t nPixels,
                                            int32_t bBGR);

/* Ordinal 3. Corrects 48-bit pixels (16 bits per sample) on the reflective
 * engine. */
TINTARA_API int32_t TINTARA_CALL TintaraFun30_36(uint16_t *pScanData, uint32_t nLines, uint32_t nPixels,
                                                 int32_t bBGR);

/* Ordinal 4. Activates the positive engine with the profile at path. */
TINTARA_API void TINTARA_CALL SetPosTintaraFileName(const char *path);

/* Ordinal 5. Corrects 24-bit pixels on the positive engine. */
TINTARA_API int32_t TINTARA_CALL PosTintaraFun(uint8_t *pScanData, uint32_t nLines, uint32_t nPixels,
                                               int32_t bBGR);

/* Ordinal 6. Corrects 48-bit pixels on the positive engine. */
TINTARA_API int32_t TINTARA_CALL PosTintaraFun30_36(uint16_t *pScanData, uint32_t nLines, uint32_t nPixels,
                                                    int32_t bBGR);

/* Ordinal 7. Accepts its argument and does nothing; kept for hosts that
 * resolve it. */
TINTARA_API void TINTARA_CALL DoSomething(int32_t nValue);

#ifdef __cplusplus
}
#endif

#endif /* TINTARA_H */
