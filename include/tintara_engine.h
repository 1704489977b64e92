/*
 * tintara_engine.h - correction engines as handles, for hosts that need more
 * than the two engines of tintara.h: any number of engines open at once, each
 * usable from any number of threads at once.
 *
 * An engine is opened on one profile and never changes afterwards; close it
 * when done. Its passes correct pixels in place and give the same bytes as
 * TintaraFun and TintaraFun30_36 of tintara.h on the same profile, activated
 * on a fresh engine (the first activation of its mode in the process). A
 * later activation of the exports on a profile without curve points for a
 * channel keeps the previous profile's tone curve there, as the profile
 * format documents; an engine opened here always starts from the identity.
 *
 * Pixel buffers: lines lines of pixels_per_line pixels, each pixel three
 * samples (R,G,B, or B,G,R with TINTARA_BGR; green is always the middle one),
 * 8-bit, or 16-bit in the host's byte order at any address. line_stride is
 * the distance in bytes from the start of one line to the start of the next,
 * at least the line's own size; 0 means packed lines. The caller guarantees
 * the whole buffer.
 *
 * Results: open returns NULL when it refuses the profile and writes a
 * one-line reason into error (NUL-terminated, cut to error_size - 1
 * characters; error may be NULL). The passes return 1 when done (also when
 * there is nothing to do) and 0 when refused: a null engine, null pixels, an
 * unknown flag, a line_stride shorter than a line, or sizes whose buffer
 * would not fit in the address space (lines * line_stride beyond SIZE_MAX).
 * Nothing here writes trace lines, and nothing throws.
 */
#ifndef TINTARA_ENGINE_H
#define TINTARA_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#include "tintara.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tintara_engine tintara_engine;

/* Flags of tintara_engine_open and tintara_engine_open_text. */
#define TINTARA_POSITIVE 1u /* the profile is the positive engine's (slides) */

/* Flags of tintara_correct8 and tintara_correct16. */
#define TINTARA_BGR 1u /* samples in B,G,R order */

/* The six 256-entry tables of an engine, for tintara_engine_table. */
#define TINTARA_INPUT_R 0
#define TINTARA_INPUT_G 1
#define TINTARA_INPUT_B 2
#define TINTARA_OUTPUT_R 3
#define TINTARA_OUTPUT_G 4
#define TINTARA_OUTPUT_B 5

/* Opens an engine on the profile file at profile_path. Refused as the
 * library's activation refuses a profile (the file does not open, or its
 * number of [Matrix] entries gives no model), and when the file has no
 * [Matrix] section at all. */
TINTARA_API tintara_engine *TINTARA_CALL tintara_engine_open(const char *profile_path, unsigned flags, char *error,
                                                             size_t error_size);

/* The same from length bytes of profile text in memory, read as a file of
 * those bytes would be. */
TINTARA_API tintara_engine *TINTARA_CALL tintara_engine_open_text(const char *text, size_t length, unsigned flags,
                                                                  char *error, size_t error_size);

/* Closes the engine; NULL is accepted. No pass may be running on it. */
TINTARA_API void TINTARA_CALL tintara_engine_close(tintara_engine *engine);

/* Correct pixels in place. Calls on one engine may overlap. */
TINTARA_API int TINTARA_CALL tintara_correct8(const tintara_engine *engine, uint8_t *pixels, uint32_t lines,
                                              uint32_t pixels_per_line, size_t line_stride, unsigned flags);
TINTARA_API int TINTARA_CALL tintara_correct16(const tintara_engine *engine, uint16_t *pixels, uint32_t lines,
                                               uint32_t pixels_per_line, size_t line_stride, unsigned flags);

/* What an engine holds. For a NULL engine: 0, "" or NULL. */
/* The flags it was opened with. */
TINTARA_API unsigned TINTARA_CALL tintara_engine_flags(const tintara_engine *engine);
/* T, the number of regression terms (0 when the profile has no weights). */
TINTARA_API int TINTARA_CALL tintara_engine_terms(const tintara_engine *engine);
/* The model of those terms, such as "linear with constant"; "" for T = 0. */
TINTARA_API const char *TINTARA_CALL tintara_engine_model(const tintara_engine *engine);
/* The colour space the corrected RGB is in, as the profile records it
 * (Space= of section [Tintara], for example "srgb"); "" when it records none. */
TINTARA_API const char *TINTARA_CALL tintara_engine_space(const tintara_engine *engine);
/* One of the six tables (TINTARA_INPUT_R ... TINTARA_OUTPUT_B), 256 entries,
 * valid until the engine is closed; NULL for another number. */
TINTARA_API const uint8_t *TINTARA_CALL tintara_engine_table(const tintara_engine *engine, int table);

/* The library's version, such as "1.0.0". */
TINTARA_API const char *TINTARA_CALL tintara_version(void);

#ifdef __cplusplus
}
#endif

#endif /* TINTARA_ENGINE_H */
