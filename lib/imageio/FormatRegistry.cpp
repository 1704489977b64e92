// The formats' rows, and the look-ups and checks every front end shares.
#include "imageio/FormatRegistry.h"

#include <algorithm>
#include <cctype>

namespace tintara::imageio {

namespace {

bool IsTiff(const unsigned char *head, std::size_t size) {
    return size >= 4 && ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'));
}
bool IsPng(const unsigned char *head, std::size_t size) { return size >= 1 && head[0] == 0x89; }
bool IsJpeg(const unsigned char *head, std::size_t size) { return size >= 1 && head[0] == 0xFF; }
bool IsPnm(const unsigned char *head, std::size_t size) { return size >= 1 && head[0] == 'P'; }

std::unique_ptr<ImageReader> OpenTiff(const std::string &path, unsigned threads, std::string &error) {
    return OpenTiffReader(path, threads, error);
}
std::unique_ptr<ImageReader> OpenPng(const std::string &path, unsigned, std::string &error) {
    return OpenPngReader(path, error);
}
std::unique_ptr<ImageReader> OpenJpeg(const std::string &path, unsigned, std::string &error) {
    return OpenJpegReader(path, error);
}
std::unique_ptr<ImageReader> OpenPnm(const std::string &path, unsigned, std::string &error) {
    return OpenPnmReader(path, error);
}

// In the order the signatures are tried; the documentation and the
// library's messages name the formats so.
std::vector<FormatRow> MakeRows() {
    std::vector<FormatRow> rows;
    rows.push_back({ImageFormat::Tiff, "tiff", "TIFF", "TIFF", {"tif", "tiff"}, ".tif", IsTiff, "IM", OpenTiff,
                    CreateTiffWriter, TiffTakes, {8, 16}, ExtraChannels::Any,
                    /*readsStreams=*/false, /*writesStreams=*/false, /*lossless=*/true,
                    {/*icc=*/true, /*resolution=*/true, /*texts=*/true, /*orientation=*/true, /*exif=*/true,
                     /*xmp=*/true, /*iptc=*/true},
                    {{Compression::None, "none", nullptr, {}},
                     {Compression::Lzw, "lzw", nullptr, {}},
                     {Compression::Deflate, "deflate", "zip", {0, 12}},
                     {Compression::Zstd, "zstd", nullptr, {1, 22}}},
                    nullptr, {}, {}});
    rows.push_back({ImageFormat::Png, "png", "PNG", "PNG", {"png"}, ".png", IsPng, "\x89", OpenPng,
                    CreatePngWriter, nullptr, {8, 16}, ExtraChannels::UnassociatedAlpha, true, true, true,
                    {true, true, true, true, true, true, true}, {}, "deflate", {0, 9}, {}});
    rows.push_back({ImageFormat::Jpeg, "jpeg", "JPEG", "JPEG", {"jpg", "jpeg"}, ".jpg", IsJpeg, "\xFF", OpenJpeg,
                    CreateJpegWriter, nullptr, {8}, ExtraChannels::None, true, true, /*lossless=*/false,
                    {true, true, true, true, true, true, true}, {}, nullptr, {}, {1, 100}});
    rows.push_back({ImageFormat::Pnm, "pnm", "PNM", "PNM (P6)", {"pnm", "ppm"}, ".ppm", IsPnm, "P", OpenPnm,
                    CreatePnmWriter, nullptr, {8, 16}, ExtraChannels::None, true, true, true,
                    {false, false, false, false, false, false, false}, {}, nullptr, {}, {}});
    return rows;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool CanHold(const FormatRow &row, const ImageInfo &info, std::string &why) {
    if (!row.HoldsDepth(info.bitsPerSample)) {
        std::string depths;
        for (std::uint32_t bits : row.depths)
            depths += (depths.empty() ? "" : " or ") + std::to_string(bits);
        why = std::string(row.holds) + " holds only " + depths + " bits per sample; the image has " +
              std::to_string(info.bitsPerSample) + " (write " +
              Alternatives(FormatNames([&](const FormatRow &other) { return other.HoldsDepth(info.bitsPerSample); },
                                       true)) +
              " instead)";
        return false;
    }
    const std::size_t extra = info.extras.size();
    switch (row.extras) {
    case ExtraChannels::Any:
        return true;
    case ExtraChannels::UnassociatedAlpha:
        // An alpha that is never premultiplied, as PNG's.
        if (extra == 0 || (extra == 1 && info.extras[0] == ExtraKind::UnassociatedAlpha))
            return true;
        why = std::string(row.holds) +
              " holds only an unassociated alpha channel besides R, G and B; the image has " +
              std::to_string(extra) + " extra channel(s)" +
              (extra == 1 ? (info.extras[0] == ExtraKind::AssociatedAlpha ? " (premultiplied alpha)" : " (not alpha)")
                          : "");
        return false;
    case ExtraChannels::None:
        if (extra == 0)
            return true;
        why = std::string(row.holds) + " holds only R, G and B; the image has " + std::to_string(extra) +
              " extra channel(s)";
        return false;
    }
    return false;
}

std::string Range(const LevelRange &range) {
    return std::to_string(range.low) + " to " + std::to_string(range.high);
}

} // namespace

bool FormatRow::HoldsDepth(std::uint32_t bits) const {
    return std::find(depths.begin(), depths.end(), bits) != depths.end();
}

const std::vector<FormatRow> &Formats() {
    static const std::vector<FormatRow> rows = MakeRows();
    return rows;
}

std::vector<const FormatRow *> OutputChoices() {
    std::vector<const FormatRow *> choices;
    for (bool lossless : {true, false})
        for (const FormatRow &row : Formats())
            if (row.lossless == lossless)
                choices.push_back(&row);
    return choices;
}

const FormatRow &Row(ImageFormat format) {
    for (const FormatRow &row : Formats())
        if (row.format == format)
            return row;
    return Formats().front(); // every ImageFormat has a row
}

const FormatRow *FindFormat(const std::string &word) {
    for (const FormatRow &row : Formats()) {
        bool named = word == row.name;
        for (const char *extension : row.extensions)
            named = named || word == extension;
        if (named)
            return &row;
    }
    return nullptr;
}

const FormatRow *SniffFormat(const unsigned char *head, std::size_t size) {
    for (const FormatRow &row : Formats())
        if (row.sniff(head, size))
            return &row;
    return nullptr;
}

const char *FormatName(ImageFormat format) { return Row(format).title; }

bool FormatFromExtension(const std::string &path, ImageFormat &format) {
    std::size_t dot = path.find_last_of('.');
    std::size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    const std::string extension = Lower(path.substr(dot + 1));
    for (const FormatRow &row : Formats())
        for (const char *own : row.extensions)
            if (extension == own) {
                format = row.format;
                return true;
            }
    return false;
}

std::vector<const CompressionChoice *> CompressionChoices() {
    std::vector<const CompressionChoice *> choices;
    for (const FormatRow &row : Formats())
        for (const CompressionChoice &choice : row.compressions)
            if (std::none_of(choices.begin(), choices.end(),
                             [&](const CompressionChoice *seen) { return seen->compression == choice.compression; }))
                choices.push_back(&choice);
    return choices;
}

bool CompressionFromWord(const std::string &word, Compression &compression) {
    for (const CompressionChoice *choice : CompressionChoices())
        if (word == choice->name || (choice->alias && word == choice->alias)) {
            compression = choice->compression;
            return true;
        }
    return false;
}

std::vector<std::string> CompressionNames() {
    std::vector<std::string> names;
    for (const CompressionChoice *choice : CompressionChoices())
        names.push_back(choice->name);
    return names;
}

std::string Alternatives(const std::vector<std::string> &words, const char *quote) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + (quote + words[i] + quote);
    return text;
}

bool CanWrite(ImageFormat format, const ImageInfo &info, std::string &why) {
    return CanHold(Row(format), info, why);
}

bool CheckWrite(const ImageInfo &info, const WriteOptions &options, std::string &why, Remedy &remedy) {
    remedy = Remedy::None;
    const FormatRow &row = Row(options.format);
    if (!CanHold(row, info, why))
        return false;
    if (row.levels.Any() && options.level != kDefaultLevel && !row.levels.Holds(options.level)) {
        why = std::string(row.title) + " " + row.codec + " level must be " + Range(row.levels);
        return false;
    }
    if (row.quality.Any() && !row.quality.Holds(options.quality)) {
        why = std::string(row.title) + " quality must be " + Range(row.quality);
        return false;
    }
    return !row.takes || row.takes(info, options, why, remedy);
}

} // namespace tintara::imageio
