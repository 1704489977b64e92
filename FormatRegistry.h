// Every image format the library reads and writes, one row each: its names,
// file-name extensions, signature, reader and writer, what it can hold and
// its codec options. Everything that names, recognises, opens or writes a
// format (the dispatch, the program's options and help, the Python module,
// the batch) reads these rows; adding a format is a reader, a writer and a
// row in FormatRegistry.cpp.
#ifndef TINTARA_IMAGEIO_FORMATREGISTRY_H
#define TINTARA_IMAGEIO_FORMATREGISTRY_H

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "imageio/ImageIO.h"
#include "imageio/Remedy.h"

namespace tintara::imageio {

// Levels a codec takes, low to high; none when high < low.
struct LevelRange {
    int low = 0;
    int high = -1;
    bool Any() const { return low <= high; }
    bool Holds(int level) const { return level >= low && level <= high; }
};

// One compression a format's writer can be asked for by name.
struct CompressionChoice {
    Compression compression;
    const char *name;  // "none", "lzw", "deflate", "zstd"
    const char *alias; // another word for it ("zip"), or nullptr
    LevelRange levels; // what --level may be with it
};

// Which channels besides R, G and B a format holds.
enum class ExtraChannels { None, UnassociatedAlpha, Any };

// What a format's files carry over besides the pixels.
struct CarriedMetadata {
    bool icc = false;
    bool resolution = false;
    bool texts = false;
    bool orientation = false;
};

// The first bytes a reader is chosen by.
constexpr std::size_t kSignatureBytes = 4;

struct FormatRow {
    ImageFormat format;
    const char *name;  // "tiff": what the program's --format and Python's format= take
    const char *title; // "TIFF": in messages and ImageInfo descriptions
    const char *holds; // how messages call what the writer writes: "PNM (P6)"
    std::vector<const char *> extensions; // lower case, without the dot; each also names the format
    const char *outputExtension;          // given to an output named after its input, with the dot

    // Whether the first size bytes (up to kSignatureBytes) are this format's.
    bool (*sniff)(const unsigned char *head, std::size_t size);
    // The bytes the format's files can begin with: all there is to look at
    // on a pipe, where one byte can be pushed back.
    const char *leadBytes;
    // threads: workers decoding ahead, where the format allows.
    std::unique_ptr<ImageReader> (*open)(const std::string &path, unsigned threads, std::string &error);
    std::unique_ptr<ImageWriter> (*create)(std::FILE *file, const std::string &name, const ImageInfo &info,
                                           const WriteOptions &options, std::string &error);
    // Whether the writer takes these codec options for this image; if not,
    // why not (the row's levels and compressions give the limits).
    bool (*takes)(const ImageInfo &info, const WriteOptions &options, std::string &why, Remedy &remedy);

    // Capabilities.
    std::vector<std::uint32_t> depths; // bits per sample it holds
    ExtraChannels extras;
    bool readsStreams;  // can be read from a pipe ("-")
    bool writesStreams; // can be written to one
    bool lossless;
    CarriedMetadata metadata;

    // Codec options.
    std::vector<CompressionChoice> compressions; // what --compression chooses among; empty: one codec
    LevelRange levels;                           // its one codec's levels, when it has no choice
    LevelRange quality;                          // JPEG quality
    int defaultQuality;                          // when quality is taken; else 0

    bool HoldsDepth(std::uint32_t bits) const;
};

// Every format, in the order the library tries their signatures.
const std::vector<FormatRow> &Formats();
// The formats as the program and Python offer them for output: lossless
// ones first, each group in registry order.
std::vector<const FormatRow *> OutputChoices();

const FormatRow &Row(ImageFormat format);
// A format's name or one of its extensions ("tif", "jpg"), or nullptr.
const FormatRow *FindFormat(const std::string &word);
// The format whose signature head (size bytes) shows, or nullptr.
const FormatRow *SniffFormat(const unsigned char *head, std::size_t size);

// A compression's name or alias ("zip") among every format's choices, or
// false.
bool CompressionFromWord(const std::string &word, Compression &compression);
// Every compression a writer can be asked for by name, each once (not
// Input: that is the absence of a choice).
std::vector<const CompressionChoice *> CompressionChoices();

// "a, b or c", each word between quote marks.
std::string Alternatives(const std::vector<std::string> &words, const char *quote = "");
// The names of formats for which keep(row) holds, as Alternatives gives them.
template <typename Keep> std::vector<std::string> FormatNames(Keep keep, bool titles = false) {
    std::vector<std::string> names;
    for (const FormatRow *row : OutputChoices())
        if (keep(*row))
            names.push_back(titles ? row->title : row->name);
    return names;
}

// Whether options can write the image in options.format: channels, depth
// and codec options; if not, why not and what would help.
bool CheckWrite(const ImageInfo &info, const WriteOptions &options, std::string &why, Remedy &remedy);

// The readers and writers the rows name.
std::unique_ptr<ImageWriter> CreateTiffWriter(std::FILE *file, const std::string &name, const ImageInfo &info,
                                              const WriteOptions &options, std::string &error);
std::unique_ptr<ImageWriter> CreatePngWriter(std::FILE *file, const std::string &name, const ImageInfo &info,
                                             const WriteOptions &options, std::string &error);
std::unique_ptr<ImageWriter> CreateJpegWriter(std::FILE *file, const std::string &name, const ImageInfo &info,
                                              const WriteOptions &options, std::string &error);
std::unique_ptr<ImageWriter> CreatePnmWriter(std::FILE *file, const std::string &name, const ImageInfo &info,
                                             std::string &error);
bool TiffTakes(const ImageInfo &info, const WriteOptions &options, std::string &why, Remedy &remedy);
bool PngTakes(const ImageInfo &info, const WriteOptions &options, std::string &why, Remedy &remedy);

} // namespace tintara::imageio

#endif
