// Helpers for the tintara program's tests: a scratch directory, running the
// program, images with random pixels, input files written straight through
// libtiff and libpng (not through the program's own writers), and the
// exported passes as the reference.
#ifndef TINTARA_TESTS_TOOLS_TOOLTESTSUPPORT_H
#define TINTARA_TESTS_TOOLS_TOOLTESTSUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/ImageIO.h"

namespace tooltest {

using tintara::imageio::Image;

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    std::string Path(const std::string &name) const { return m_path + "/" + name; }
    // Names of the files in the directory, sorted.
    std::vector<std::string> Files() const;

private:
    std::string m_path;
};

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program with args; shellPrefix comes before it in the shell
// command (redirections, ulimit), stdinFile feeds standard input.
RunResult RunTool(const std::vector<std::string> &args, const std::string &stdinFile = "",
                  const std::string &shellPrefix = "");

// The same with stdinFile's bytes on a pipe to standard input, where the
// program cannot learn their size.
RunResult RunToolOnPipe(const std::vector<std::string> &args, const std::string &stdinFile);

// The same with standard output, or standard error, on a pseudo-terminal
// (no real terminal needed); out (err) holds what reached the terminal.
enum class TerminalStream { Output, Errors };
RunResult RunToolOnTerminal(const std::vector<std::string> &args, const std::string &stdinFile = "",
                            TerminalStream stream = TerminalStream::Output);

// Whether a pseudo-terminal can be opened here (a build container may have
// none); why not, when not, for the test's skip.
bool PseudoTerminalAvailable(std::string &why);

std::string ExampleProfile(const std::string &name); // examples/NAME
// The pixels of an image file as the image library reads them (throws
// when it cannot).
std::vector<std::uint8_t> PixelsOf(const std::string &path);
std::string ReadFileBytes(const std::string &path);
void WriteFileBytes(const std::string &path, const std::string &bytes);
bool FileExists(const std::string &path);

// width x height pixels of channels samples, random but fixed by seed.
Image RandomImage(std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint32_t channels,
                  std::uint32_t seed);

std::uint32_t SampleAt(const Image &image, std::size_t index);

// The colour channels as a packed R,G,B buffer, and back.
std::vector<std::uint8_t> PackedRGB(const Image &image);

// What the exported pass of the mode gives for the image's colour channels
// (packed R,G,B samples, 16-bit ones in host order).
std::vector<std::uint8_t> ExportedPass(const Image &image, const std::string &profile, bool positive);

struct TiffLayout {
    std::uint16_t compression = 1;
    bool planar = false;
    bool tiled = false;
    std::uint32_t tileWidth = 16; // multiples of 16, as libtiff writes them
    std::uint32_t tileLength = 16;
    bool bigEndian = false;
    std::uint32_t rowsPerStrip = 7;
    std::vector<std::uint16_t> extraKinds; // ExtraSamples values
    std::uint16_t photometric = 2;         // RGB
    std::uint16_t sampleFormat = 1;        // unsigned
    bool withMetadata = false;             // 300 dpi, orientation 6, description, ICC
};
void WriteTiffDirect(const std::string &path, const Image &image, const TiffLayout &layout);

struct PngLayout {
    bool interlaced = false;
    bool withMetadata = false; // pHYs 11811 per metre, text, iCCP
    int colourType = -1;       // -1: from the channels
    // An RGB image's transparent colour (tRNS), in the image's sample range.
    bool hasColourKey = false;
    std::uint16_t colourKey[3] = {};
};
void WritePngDirect(const std::string &path, const Image &image, const PngLayout &layout);

void WritePnmDirect(const std::string &path, const Image &image);

// The first bytes of an interlaced 16-bit RGBA PNG of width x height
// pixels: its header and a few bytes of image data, then its end.
std::string InterlacedPngHeader(std::uint32_t width, std::uint32_t height);

// A small valid RGB ICC profile (Little CMS's sRGB).
std::string SrgbIccProfile();

} // namespace tooltest

#endif
