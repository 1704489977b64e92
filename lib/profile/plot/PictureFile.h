// What every picture of the tools shares: text Cairo accepts, and the PNG
// written only when complete (through the project's AtomicOutput).
#ifndef TINTARA_PROFILE_PLOT_PICTUREFILE_H
#define TINTARA_PROFILE_PLOT_PICTUREFILE_H

#include <cairo.h>

#include <string>

namespace tintara::plot {

// Cairo refuses text that is not UTF-8 and then draws nothing more on the
// context; file names and profile values may be in any encoding, so each
// byte that does not belong to a well-formed sequence becomes '?'.
std::string DrawableText(const std::string &text);

// Writes a Cairo stream (PNG or SVG) into a stdio file; the closure is the
// FILE *.
cairo_status_t WriteToFile(void *closure, const unsigned char *data, unsigned int length);

// Writes an image surface as PNG to path ("-": standard output), replacing
// an earlier file only when complete; false with a message.
bool WritePng(cairo_surface_t *surface, const std::string &path, std::string &error);

// Frees the font caches that drawing text fills (Cairo's and fontconfig's),
// for a program that draws no more, so that leak checkers see none. No
// Cairo object may be in use anywhere in the process.
void ReleaseDrawingCaches();

} // namespace tintara::plot

#endif
