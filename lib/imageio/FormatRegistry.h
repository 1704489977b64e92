// Every image format the library reads and writes, one row each: its names,
// file-name extensions, signature, reader and writer, what it can hold and
// its codec options. Everything that names, recognises, opens or writes a
// format (the dispatch, the program's options and help, the Python module,
// the batch) reads these rows; adding a format is a reader, a writer and a
// row in FormatRegistry.cpp.
#ifndef TINTARA_IMAGEIO_FORMATREGISTRY_H
#define TINTARA_IMAGEIO_FORMATREGISTRY_H

#include <cstddef>
#include <cstdint>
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
    LevelRange levels; // what a level may be with it; none: it takes no level
};

// Which channels besides R, G and B a format holds.
enum class ExtraChannels { None, UnassociatedAlpha, Any };

// What a format's files carry over besides the pixels. The first four its
// reader and writer handle; EXIF, XMP and IPTC are carried whole from file
// to file (MetadataCarry.h).
struct CarriedMetadata {
    bool icc = false;
    bool resolution = false;
    bool texts = false;
    bool orientation = false;
    bool exif = false;
    bool xmp = false;
    bool iptc = false;

    bool AnyBlock() const { return exif || xmp || iptc; }
};

// The first bytes a reader is chosen by.
constexpr std::size_t kSignatureBytes = 4;

// A format's row; FormatRegistry.cpp builds each with every field named
// (FormatRowBuilder), so that a row reads as what the format is.
struct FormatRow {
    ImageFormat format = ImageFormat::Tiff;
    const char *name = nullptr;  // "tiff": what the program's --format and Python's format= take
    const char *title = nullptr; // "TIFF": in messages and in an image's description
    const char *holds = nullptr; // what messages call the files the writer writes: "PNM (P6)"
    std::vector<const char *> extensions; // lower case, without the dot; each also names the format
    const char *outputExtension = nullptr; // given to an output named after its input, with the dot

    // Whether the first size bytes (up to kSignatureBytes) are this format's.
    bool (*sniff)(const unsigned char *head, std::size_t size) = nullptr;
    // The bytes the format's files can begin with: all there is to look at
    // on a pipe, where one byte can be pushed back.
    const char *leadBytes = nullptr;
    // threads: workers decoding ahead, where the format allows.
    std::unique_ptr<ImageReader> (*open)(const std::string &path, unsigned threads, std::string &error) = nullptr;
    std::unique_ptr<ImageWriter> (*create)(std::FILE *file, const std::string &name, const ImageInfo &info,
                                           const WriteOptions &options, std::string &error) = nullptr;
    // Whether the writer takes these codec options for this image, beyond
    // what the row's levels and quality say; if not, why not. May be null.
    bool (*takes)(const ImageInfo &info, const WriteOptions &options, std::string &why, Remedy &remedy) = nullptr;

    // Capabilities.
    std::vector<std::uint32_t> depths; // bits per sample it holds
    ExtraChannels extras = ExtraChannels::None;
    bool readsStreams = false;  // can be read from a pipe ("-")
    bool writesStreams = false; // can be written to one
    bool lossless = true;
    CarriedMetadata metadata;

    // Codec options.
    std::vector<CompressionChoice> compressions; // what a compression is chosen among; empty: one codec
    const char *codec = nullptr;                 // that one codec, when there is no choice ("deflate")
    LevelRange levels;                           // its levels
    LevelRange quality;                          // what a quality may be; none: it takes no quality
    bool predictors = false;                     // whether a predictor can be chosen

    bool HoldsDepth(std::uint32_t bits) const;
};

// Every format, in the order the library tries their signatures.
const std::vector<FormatRow> &Formats();
// The formats as the program and Python offer them for output: lossless
// ones first, each group in registry order.
std::vector<const FormatRow *> OutputChoices();

// The row of format, or nullptr for a value no row has (a number cast to
// ImageFormat): the callers refuse it rather than take another format's.
const FormatRow *Row(ImageFormat format);
// A format's name or one of its extensions ("tif", "jpg"), or nullptr.
const FormatRow *FindFormat(const std::string &word);
// The format whose signature the first size bytes show, or nullptr.
const FormatRow *SniffFormat(const unsigned char *head, std::size_t size);

// Every compression a writer can be asked for by name, each once (never
// Input: that is the absence of a choice).
std::vector<const CompressionChoice *> CompressionChoices();
// A compression's name or alias ("zip"), or false.
bool CompressionFromWord(const std::string &word, Compression &compression);

// "a, b or c", each word between quote marks.
std::string Alternatives(const std::vector<std::string> &words, const char *quote = "");
// The names (or titles) of the output choices for which keep(row) holds.
template <typename Keep> std::vector<std::string> FormatNames(Keep keep, bool titles = false) {
    std::vector<std::string> names;
    for (const FormatRow *row : OutputChoices())
        if (keep(*row))
            names.push_back(titles ? row->title : row->name);
    return names;
}
inline std::vector<std::string> FormatNames() {
    return FormatNames([](const FormatRow &) { return true; });
}
std::vector<std::string> CompressionNames();

// What is wrong with a format no row has.
std::string UnknownFormat(ImageFormat format);

// The format an output named path is written in: the one asked for (null:
// none), which the name's extension must then name too; else the one the
// extension names; else (no extension, or standard output "-") input's.
// Null with why when the name's extension names no format, or another
// than the one asked for: a file's name says what it holds.
const FormatRow *OutputFormat(const std::string &path, const FormatRow *asked, ImageFormat input, std::string &why);

// Whether options can write the image in options.format: channels, depth
// and codec options (one the format does not take is refused, not
// ignored); if not, why not and what would help.
bool CheckWrite(const ImageInfo &info, const WriteOptions &options, std::string &why, Remedy &remedy);

// The writers and option checks the rows name.
std::unique_ptr<ImageWriter> CreateTiffWriter(std::FILE *file, const std::string &name, const ImageInfo &info,
                                              const WriteOptions &options, std::string &error);
std::unique_ptr<ImageWriter> CreatePngWriter(std::FILE *file, const std::string &name, const ImageInfo &info,
                                             const WriteOptions &options, std::string &error);
std::unique_ptr<ImageWriter> CreateJpegWriter(std::FILE *file, const std::string &name, const ImageInfo &info,
                                              const WriteOptions &options, std::string &error);
std::unique_ptr<ImageWriter> CreatePnmWriter(std::FILE *file, const std::string &name, const ImageInfo &info,
                                             const WriteOptions &options, std::string &error);
bool TiffTakes(const ImageInfo &info, const WriteOptions &options, std::string &why, Remedy &remedy);

} // namespace tintara::imageio

#endif
