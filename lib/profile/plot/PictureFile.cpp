/*
 * Replaces bytes that Cairo could not take as text, and carries finished drawings to disk.
 * WritePng lets Cairo encode into an AtomicOutput through the WriteToFile callback, then commits
 * it, or aborts it when encoding fails.
 */
#include "profile/plot/PictureFile.h"

#include <fontconfig/fontconfig.h>

#include <cstdio>

#include "imageio/AtomicOutput.h"

namespace tintara::plot {

std::string DrawableText(const std::string &text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // A length of 0 marks bytes that cannot start a sequence: continuation bytes, 0xC0, 0xC1
        // and anything above 0xF4.
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                           : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        bool whole = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k)
            whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (whole && length >= 3) {
            // Overlong forms, UTF-16 surrogates and code points past U+10FFFF.
            const unsigned char second = static_cast<unsigned char>(text[i + 1]);
            whole = !(lead == 0xE0 && second < 0xA0) && !(lead == 0xED && second >= 0xA0) &&
                    !(lead == 0xF0 && second < 0x90) && !(lead == 0xF4 && second >= 0x90);
        }
        if (!whole || lead == 0) {
            out += '?';
            ++i;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

cairo_status_t WriteToFile(void *closure, const unsigned char *data, unsigned int length) {
    return std::fwrite(data, 1, length, static_cast<std::FILE *>(closure)) == length ? CAIRO_STATUS_SUCCESS
                                                                                      : CAIRO_STATUS_WRITE_ERROR;
}

bool WritePng(cairo_surface_t *surface, const std::string &path, std::string &error) {
    // The surface is checked before the output is created, so a failed drawing leaves no temporary
    // file to remove.
    cairo_surface_flush(surface);
    cairo_status_t status = cairo_surface_status(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = path + ": cannot draw the picture: " + cairo_status_to_string(status);
        return false;
    }
    imageio::AtomicOutput output;
    if (!output.Create(path, error))
        return false;
    status = cairo_surface_write_to_png_stream(surface, WriteToFile, output.File());
    if (status != CAIRO_STATUS_SUCCESS) {
        output.Abort();
        error = path + ": cannot write the picture: " + cairo_status_to_string(status);
        return false;
    }
    return output.Commit(error);
}

void ReleaseDrawingCaches() {
    // Cairo goes first, as its cached fonts hold fontconfig objects that FcFini expects to be
    // released.
    cairo_debug_reset_static_data();
    FcFini();
}

} // namespace tintara::plot
