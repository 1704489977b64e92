// libtiff over a C stream, with libtiff's messages collected per handle
// instead of printed, and a cap on the memory any one request may take.
#ifndef TINTARA_IMAGEIO_TIFFSTREAM_H
#define TINTARA_IMAGEIO_TIFFSTREAM_H

#include <tiffio.h>

#include <cstdio>
#include <string>

namespace tintara::imageio {

class TiffStream {
public:
    TiffStream() = default;
    ~TiffStream();
    TiffStream(const TiffStream &) = delete;
    TiffStream &operator=(const TiffStream &) = delete;

    // mode as for TIFFOpen ("r", "w", "w8" for BigTIFF). The stream is not
    // closed by Close; its owner closes it.
    bool Open(std::FILE *file, const std::string &name, const char *mode);
    // Flushes a file being written; false if that failed.
    bool Close();

    TIFF *Handle() const { return m_tif; }
    // libtiff's last error, or fallback when it gave none.
    std::string LastError(const char *fallback) const;
    void ClearError() { m_error.clear(); }

private:
    static int OnError(TIFF *, void *user, const char *module, const char *format, va_list args);
    static int OnWarning(TIFF *, void *user, const char *module, const char *format, va_list args);

    TIFF *m_tif = nullptr;
    std::string m_error;
};

} // namespace tintara::imageio

#endif
