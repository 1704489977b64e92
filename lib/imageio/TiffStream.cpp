/*
 * Lets libtiff read and write through a caller's C stream by giving it callbacks that wrap stdio.
 * Open installs the error and warning handlers with this object as their user pointer, so a
 * message raised while libtiff works lands in m_error, where LastError finds it. Close flushes a
 * written file before releasing the handle and does nothing on a second call, so the destructor
 * may follow an explicit Close.
 */
#include "imageio/TiffStream.h"

#include <fcntl.h>

#include <cstdarg>
#include <cstdint>

#include "imageio/InputFile.h"

namespace tintara::imageio {

namespace {

// One strip or tile, or one of libtiff's own tables: the same bound as the
// PNG reader's. Scans have narrow strips and tiles, and libtiff reads long
// strips in pieces, so 64 MiB is far above any honest request.
constexpr tmsize_t kMaxSingleAllocation = tmsize_t(64) << 20;

std::FILE *StreamOf(thandle_t handle) { return static_cast<std::FILE *>(handle); }

tmsize_t ReadProc(thandle_t handle, void *buffer, tmsize_t size) {
    return static_cast<tmsize_t>(std::fread(buffer, 1, static_cast<std::size_t>(size), StreamOf(handle)));
}

tmsize_t WriteProc(thandle_t handle, void *buffer, tmsize_t size) {
    return static_cast<tmsize_t>(std::fwrite(buffer, 1, static_cast<std::size_t>(size), StreamOf(handle)));
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    if (Seek64(StreamOf(handle), static_cast<std::int64_t>(offset), whence) != 0)
        return static_cast<toff_t>(-1);
    // libtiff expects the new position, not the zero that a stdio seek returns.
    return static_cast<toff_t>(Tell64(StreamOf(handle)));
}

int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t handle) {
    std::FILE *file = StreamOf(handle);
    // Finding the size moves the stream, so the position is put back before returning.
    std::int64_t here = Tell64(file);
    if (Seek64(file, 0, SEEK_END) != 0)
        return 0;
    std::int64_t end = Tell64(file);
    Seek64(file, here, SEEK_SET);
    return end < 0 ? 0 : static_cast<toff_t>(end);
}

// Zero tells libtiff that mapping is not available, so it reads through ReadProc.
int MapProc(thandle_t, void **, toff_t *) { return 0; }
void UnmapProc(thandle_t, void *, toff_t) {}

} // namespace

TiffStream::~TiffStream() { Close(); }

int TiffStream::OnError(TIFF *, void *user, const char *, const char *format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    static_cast<TiffStream *>(user)->m_error = text;
    // Nonzero marks the message as handled, which keeps libtiff's global handler from printing it.
    return 1;
}

int TiffStream::OnWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

bool TiffStream::Open(std::FILE *file, const std::string &name, const char *mode) {
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (!options) {
        m_error = "out of memory";
        return false;
    }
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, this);
    m_tif = TIFFClientOpenExt(name.c_str(), mode, file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                              MapProc, UnmapProc, options);
    TIFFOpenOptionsFree(options);
    return m_tif != nullptr;
}

bool TiffStream::Close() {
    if (!m_tif)
        return true;
    bool ok = true;
    // TIFFClose returns nothing, so a failed write can only be noticed by flushing first.
    if (TIFFGetMode(m_tif) != O_RDONLY)
        ok = TIFFFlush(m_tif) == 1;
    TIFFClose(m_tif);
    m_tif = nullptr;
    return ok;
}

std::string TiffStream::LastError(const char *fallback) const { return m_error.empty() ? fallback : m_error; }

} // namespace tintara::imageio
