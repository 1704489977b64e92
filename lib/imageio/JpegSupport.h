// What the JPEG reader and writer share: libjpeg's errors caught as text
// (it leaves by longjmp, so each call into it sits behind a setjmp), and
// the marker names of the metadata both carry.
#ifndef TINTARA_IMAGEIO_JPEGSUPPORT_H
#define TINTARA_IMAGEIO_JPEGSUPPORT_H

#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstring>

namespace tintara::imageio {

struct JpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char text[JMSG_LENGTH_MAX] = {};
    // libjpeg only warns when data is missing or cannot be decoded (the
    // file or a scan ends early, a bad code, a lost restart marker) and
    // gives grey in its place; the first such warning, which the reader
    // refuses as damage.
    char lost[JMSG_LENGTH_MAX] = {};
};

inline void OnJpegError(j_common_ptr cinfo) {
    auto *errors = reinterpret_cast<JpegErrors *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->text);
    std::longjmp(errors->jump, 1);
}

inline void OnJpegMessage(j_common_ptr cinfo, int level) {
    auto *errors = reinterpret_cast<JpegErrors *>(cinfo->err);
    const int code = cinfo->err->msg_code;
    if (level < 0 && !errors->lost[0] &&
        (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE || code == JWRN_MUST_RESYNC))
        (*cinfo->err->format_message)(cinfo, errors->lost);
}

// Installs the handlers on a fresh error manager.
inline jpeg_error_mgr *UseJpegErrors(JpegErrors &errors) {
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = OnJpegError;
    errors.manager.emit_message = OnJpegMessage;
    return &errors.manager;
}

constexpr int kExifMarker = JPEG_APP0 + 1;
constexpr int kIccMarker = JPEG_APP0 + 2;
constexpr char kExifSignature[] = "Exif\0"; // followed by one more zero byte
constexpr std::size_t kExifSignatureBytes = 6;
// XMP in APP1: this name, its zero, then the packet, all in one marker.
constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";
constexpr std::size_t kXmpSignatureBytes = sizeof kXmpSignature;
constexpr std::size_t kMaxMarkerBytes = 65533;
constexpr char kIccSignature[] = "ICC_PROFILE"; // with its terminating zero
constexpr std::size_t kIccSignatureBytes = 12;

} // namespace tintara::imageio

#endif
