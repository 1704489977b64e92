// The handle API of tintara_engine.h: engines opened on one profile each,
// immutable once open, so their passes may run on any number of threads at
// once. It reports through results and messages, not through the trace: the
// trace lines belong to the seven exports of tintara.h.
#include "tintara_engine.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "EngineFace.h"
#include "engine/ProfileReader.h"

namespace {

// Turns plain C calls into calls on a C++ engine held behind an opaque handle. Both open functions
// wrap their input as a ProfileSource and share Open, which vets the flags and the profile,
// activates an engine and gives the caller a handle to own until tintara_engine_close. The correct
// functions test their arguments first, because the passes behind them test nothing, and return 0
// with the pixels untouched when a test fails. The query functions accept a null handle and answer
// with 0, an empty text or a null pointer.
constexpr unsigned kOpenFlags = TINTARA_POSITIVE;
constexpr unsigned kCorrectFlags = TINTARA_BGR;

void Report(char *error, std::size_t size, const char *format, ...) {
    if (!error || size == 0)
        return;
    std::va_list args;
    va_start(args, format);
    // A message longer than the buffer is cut to size - 1 characters and still terminated.
    std::vsnprintf(error, size, format, args);
    va_end(args);
}

} // namespace

// Open releases a handle only after its activation is accepted, so the correct functions need not
// ask whether the engine is ready.
struct tintara_engine {
    tintara::Engine engine;
    unsigned flags = 0;
    // As large as the buffer RecordedSpaceText reads into, so the copy cannot be cut. It lives in
    // the handle so that the pointer tintara_engine_space returns stays valid until close.
    char space[tintara::kNumberValueBuffer] = {};
};

namespace {

tintara_engine *Open(const tintara::ProfileSource &source, unsigned flags, char *error, std::size_t size) {
    try {
        if (flags & ~kOpenFlags) {
            Report(error, size, "unknown open flags 0x%x", flags & ~kOpenFlags);
            return nullptr;
        }
        tintara::Activation refused;
        // The path is tried first because HasProfileSection is also false for a file that does not
        // open, which would then be reported as not a profile. Engine::Activate has no result for
        // a missing section, so that refusal has to be made here.
        if (source.path && !tintara::OpensAsProfile(source.path))
            refused.refusal = tintara::Refusal::kDoesNotOpen;
        else if (!tintara::HasProfileSection(tintara::kMatrixSection, source))
            refused.refusal = tintara::Refusal::kNotAProfile;
        if (!refused.Accepted()) {
            Report(error, size, "%s", tintara::RefusalText(refused).c_str());
            return nullptr;
        }
        // The unique_ptr frees the handle on a refusal or an exception.
        auto handle = std::make_unique<tintara_engine>();
        // Activation can still refuse a profile that has the section, for example one with 15
        // entries.
        const tintara::Activation activation = handle->engine.Activate(source);
        if (!activation.Accepted()) {
            Report(error, size, "%s", tintara::RefusalText(activation).c_str());
            return nullptr;
        }
        handle->flags = flags;
        const std::string space = tintara::RecordedSpaceText(source);
        std::snprintf(handle->space, sizeof handle->space, "%s", space.c_str());
        // Success leaves an empty message, so no old text stays in the caller's buffer.
        Report(error, size, "%s", "");
        return handle.release();
    } catch (const std::bad_alloc &) {
        Report(error, size, "%s", tintara::RefusalText({tintara::Refusal::kOutOfMemory, 0}).c_str());
    } catch (...) {
        // Exceptions stop here, since the callers of the exported functions may be C code.
        Report(error, size, "the engine could not be opened");
    }
    return nullptr;
}

// The distance between line starts, or false when the lines cannot be
// those of a buffer: a stride shorter than a line, or sizes beyond memory.
bool LineBytes(std::uint32_t lines, std::uint32_t perLine, std::size_t pixelBytes, std::size_t stride,
               std::size_t &lineBytes) {
    // Dividing first keeps the product below from wrapping: with a 32-bit size_t and 3 bytes a
    // pixel, at most 1431655765 pixels pass.
    if (perLine > SIZE_MAX / pixelBytes)
        return false;
    const std::size_t packed = perLine * pixelBytes;
    // A stride of 0 means packed lines. For 1000 pixels of 3 bytes, 0 gives 3000, 3072 is kept and
    // 2999 is refused.
    lineBytes = stride == 0 ? packed : stride;
    if (lineBytes < packed)
        return false;
    // Testing for zero lines first avoids a division by zero.
    return lines == 0 || lineBytes <= SIZE_MAX / lines;
}

} // namespace

extern "C" {

TINTARA_API tintara_engine *TINTARA_CALL tintara_engine_open(const char *profile_path, unsigned flags, char *error,
                                                             size_t error_size) {
    // A null path has to stop here, as ProfileSource takes it to mean bytes in memory.
    if (!profile_path) {
        Report(error, error_size, "no profile path given");
        return nullptr;
    }
    return Open(tintara::ProfileSource::File(profile_path), flags, error, error_size);
}

TINTARA_API tintara_engine *TINTARA_CALL tintara_engine_open_text(const char *text, size_t length, unsigned flags,
                                                                  char *error, size_t error_size) {
    if (!text) {
        Report(error, error_size, "no profile text given");
        return nullptr;
    }
    return Open(tintara::ProfileSource::Memory(text, length), flags, error, error_size);
}

// Closing null does nothing. No pass may still be running on the handle.
TINTARA_API void TINTARA_CALL tintara_engine_close(tintara_engine *engine) { delete engine; }

TINTARA_API int TINTARA_CALL tintara_correct8(const tintara_engine *engine, uint8_t *pixels, uint32_t lines,
                                              uint32_t pixels_per_line, size_t line_stride, unsigned flags) {
    std::size_t lineBytes = 0;
    if (!engine || !pixels || (flags & ~kCorrectFlags) || !LineBytes(lines, pixels_per_line, 3, line_stride, lineBytes))
        return 0;
    engine->engine.CorrectLines8(pixels, lines, pixels_per_line, lineBytes, (flags & TINTARA_BGR) != 0);
    return 1;
}

TINTARA_API int TINTARA_CALL tintara_correct16(const tintara_engine *engine, uint16_t *pixels, uint32_t lines,
                                               uint32_t pixels_per_line, size_t line_stride, unsigned flags) {
    std::size_t lineBytes = 0;
    // The stride counts bytes, not samples, although pixels points to 16-bit values: 1000 packed
    // pixels take 6000.
    if (!engine || !pixels || (flags & ~kCorrectFlags) || !LineBytes(lines, pixels_per_line, 6, line_stride, lineBytes))
        return 0;
    engine->engine.CorrectLines16(pixels, lines, pixels_per_line, lineBytes, (flags & TINTARA_BGR) != 0);
    return 1;
}

TINTARA_API unsigned TINTARA_CALL tintara_engine_flags(const tintara_engine *engine) {
    return engine ? engine->flags : 0;
}

TINTARA_API int TINTARA_CALL tintara_engine_terms(const tintara_engine *engine) {
    return engine ? engine->engine.TermCount() : 0;
}

TINTARA_API const char *TINTARA_CALL tintara_engine_model(const tintara_engine *engine) {
    return engine ? tintara::ModelName(engine->engine.TermCount()) : "";
}

TINTARA_API const char *TINTARA_CALL tintara_engine_space(const tintara_engine *engine) {
    return engine ? engine->space : "";
}

TINTARA_API const uint8_t *TINTARA_CALL tintara_engine_table(const tintara_engine *engine, int table) {
    if (!engine || table < TINTARA_INPUT_R || table > TINTARA_OUTPUT_B)
        return nullptr;
    // Input table numbers serve directly as channels, while output numbers are shifted so that
    // TINTARA_OUTPUT_R becomes channel 0.
    return table < TINTARA_OUTPUT_R ? engine->engine.InputTable(table) : engine->engine.ToneTable(table - TINTARA_OUTPUT_R);
}

TINTARA_API const char *TINTARA_CALL tintara_version(void) { return TINTARA_VERSION_TEXT; }

} // extern "C"
