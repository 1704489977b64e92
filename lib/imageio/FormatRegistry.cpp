// The formats' rows, and the look-ups and checks every front end shares.
#include "imageio/FormatRegistry.h"

#include <algorithm>
#include <utility>

#include "base/Paths.h"

namespace tintara::imageio {

namespace {

// Only the byte-order mark, II or MM, is compared, yet four bytes must be there: a lone "II" is
// not taken for TIFF.
bool IsTiff(const unsigned char *head, std::size_t size) {
    return size >= 4 && ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'));
}
// This test and the next two decide on the first byte alone, which is all a pipe can offer. IsTiff
// needs more, and the TIFF row does not read streams.
bool IsPng(const unsigned char *head, std::size_t size) { return size >= 1 && head[0] == 0x89; }
bool IsJpeg(const unsigned char *head, std::size_t size) { return size >= 1 && head[0] == 0xFF; }
bool IsPnm(const unsigned char *head, std::size_t size) { return size >= 1 && head[0] == 'P'; }

std::unique_ptr<ImageReader> OpenTiff(const std::string &path, unsigned threads, std::string &error) {
    return OpenTiffReader(path, threads, error);
}
// The thread count is accepted and dropped, so that this reader has the signature FormatRow::open
// asks for; the JPEG and PNM ones below do the same.
std::unique_ptr<ImageReader> OpenPng(const std::string &path, unsigned, std::string &error) {
    return OpenPngReader(path, error);
}
std::unique_ptr<ImageReader> OpenJpeg(const std::string &path, unsigned, std::string &error) {
    return OpenJpegReader(path, error);
}
std::unique_ptr<ImageReader> OpenPnm(const std::string &path, unsigned, std::string &error) {
    return OpenPnmReader(path, error);
}

// A row with each field named where it is given; what is not given keeps
// FormatRow's defaults (lossless, no streams, no metadata, no codec options).
class FormatRowBuilder {
public:
    FormatRowBuilder(ImageFormat format, const char *name, const char *title) {
        m_row.format = format;
        m_row.name = name;
        m_row.title = title;
        // Messages about what a file can hold use the title unless Holds replaces it later in the
        // chain.
        m_row.holds = title;
    }
    // What messages call the files its writer writes, when not its title.
    FormatRowBuilder &Holds(const char *files) { return Set(m_row.holds, files); }
    FormatRowBuilder &Extensions(std::vector<const char *> extensions, const char *outputExtension) {
        m_row.extensions = std::move(extensions);
        return Set(m_row.outputExtension, outputExtension);
    }
    // The two belong together: leadBytes must list each first byte that sniff can accept, as "IM"
    // does for IsTiff, or a look at one byte and a look at the whole head would disagree.
    FormatRowBuilder &Signature(bool (*sniff)(const unsigned char *, std::size_t), const char *leadBytes) {
        m_row.sniff = sniff;
        return Set(m_row.leadBytes, leadBytes);
    }
    FormatRowBuilder &Reader(decltype(FormatRow::open) open) { return Set(m_row.open, open); }
    FormatRowBuilder &Writer(decltype(FormatRow::create) create) { return Set(m_row.create, create); }
    FormatRowBuilder &OptionCheck(decltype(FormatRow::takes) takes) { return Set(m_row.takes, takes); }
    FormatRowBuilder &Depths(std::vector<std::uint32_t> depths) { return Set(m_row.depths, std::move(depths)); }
    FormatRowBuilder &Extras(ExtraChannels extras) { return Set(m_row.extras, extras); }
    FormatRowBuilder &ReadsStreams() { return Set(m_row.readsStreams, true); }
    FormatRowBuilder &WritesStreams() { return Set(m_row.writesStreams, true); }
    // Unlike the other switches this one clears a flag that starts true. It also moves the format
    // behind the lossless ones in OutputChoices, and so in every message that lists formats.
    FormatRowBuilder &Lossy() { return Set(m_row.lossless, false); }
    FormatRowBuilder &CarriesIcc() { return Set(m_row.metadata.icc, true); }
    FormatRowBuilder &CarriesResolution() { return Set(m_row.metadata.resolution, true); }
    FormatRowBuilder &CarriesTexts() { return Set(m_row.metadata.texts, true); }
    FormatRowBuilder &CarriesOrientation() { return Set(m_row.metadata.orientation, true); }
    // The metadata blocks Exiv2 carries from input to output.
    FormatRowBuilder &CarriesExifXmpIptc() {
        m_row.metadata.exif = m_row.metadata.xmp = m_row.metadata.iptc = true;
        return *this;
    }
    FormatRowBuilder &Compressions(std::vector<CompressionChoice> choices) {
        return Set(m_row.compressions, std::move(choices));
    }
    // The one codec of a format without a choice of compression.
    FormatRowBuilder &Codec(const char *codec, LevelRange levels) {
        // A row with levels must have a codec name too, because CheckWrite puts it into the
        // message for a level out of range.
        m_row.codec = codec;
        return Set(m_row.levels, levels);
    }
    FormatRowBuilder &Quality(LevelRange quality) { return Set(m_row.quality, quality); }
    FormatRowBuilder &Predictors() { return Set(m_row.predictors, true); }
    // Moves the row out, so a builder can be built from only once.
    FormatRow Build() { return std::move(m_row); }

private:
    // Forwarding lets the vectors be moved into the row. The returned reference points at a
    // temporary builder, which lives until the end of the full expression; each chain therefore
    // has to end in Build within the same statement.
    template <typename Field, typename Value> FormatRowBuilder &Set(Field &field, Value &&value) {
        field = std::forward<Value>(value);
        return *this;
    }
    FormatRow m_row;
};

// In the order the signatures are tried; the documentation and the
// library's messages name the formats so.
std::vector<FormatRow> MakeRows() {
    std::vector<FormatRow> rows;
    // The level ranges sit with each compression here and the row's own levels stay empty, so
    // CheckWrite's range test passes TIFF by and the options go on to TiffTakes.
    rows.push_back(FormatRowBuilder(ImageFormat::Tiff, "tiff", "TIFF")
                       .Extensions({"tif", "tiff"}, ".tif")
                       .Signature(IsTiff, "IM")
                       .Reader(OpenTiff)
                       .Writer(CreateTiffWriter)
                       .OptionCheck(TiffTakes)
                       .Depths({8, 16})
                       .Extras(ExtraChannels::Any)
                       .CarriesIcc()
                       .CarriesResolution()
                       .CarriesTexts()
                       .CarriesOrientation()
                       .CarriesExifXmpIptc()
                       .Compressions({{Compression::None, "none", nullptr, {}},
                                      {Compression::Lzw, "lzw", nullptr, {}},
                                      {Compression::Deflate, "deflate", "zip", {0, 12}},
                                      // zstd's levels 20 to 22 only widen its window beyond the
                                      // 256 KiB strips the encoders compress, for two to eight
                                      // times the memory of 19 (660 MB an encoder at 22).
                                      {Compression::Zstd, "zstd", nullptr, {1, 19}}})
                       .Predictors()
                       .Build());
    // With one codec and no list of compressions, a level from 0 to 9 is accepted, but asking for
    // any compression by name is refused, even "deflate".
    rows.push_back(FormatRowBuilder(ImageFormat::Png, "png", "PNG")
                       .Extensions({"png"}, ".png")
                       .Signature(IsPng, "\x89")
                       .Reader(OpenPng)
                       .Writer(CreatePngWriter)
                       .Depths({8, 16})
                       .Extras(ExtraChannels::UnassociatedAlpha)
                       .ReadsStreams()
                       .WritesStreams()
                       .CarriesIcc()
                       .CarriesResolution()
                       .CarriesTexts()
                       .CarriesOrientation()
                       .CarriesExifXmpIptc()
                       .Codec("deflate", {0, 9})
                       .Build());
    // Extras keep their default, None, so an image with an alpha channel is refused. There is no
    // level range either: the only codec option this row accepts is a quality.
    rows.push_back(FormatRowBuilder(ImageFormat::Jpeg, "jpeg", "JPEG")
                       .Extensions({"jpg", "jpeg"}, ".jpg")
                       .Signature(IsJpeg, "\xFF")
                       .Reader(OpenJpeg)
                       .Writer(CreateJpegWriter)
                       .Depths({8})
                       .ReadsStreams()
                       .WritesStreams()
                       .Lossy()
                       .CarriesIcc()
                       .CarriesResolution()
                       .CarriesTexts()
                       .CarriesOrientation()
                       .CarriesExifXmpIptc()
                       .Quality({1, 100})
                       .Build());
    // No metadata, levels, quality, compressions or predictors are given, so CheckWrite refuses
    // each codec option that is not left at its default.
    rows.push_back(FormatRowBuilder(ImageFormat::Pnm, "pnm", "PNM")
                       .Holds("PNM (P6)")
                       .Extensions({"pnm", "ppm"}, ".ppm")
                       .Signature(IsPnm, "P")
                       .Reader(OpenPnm)
                       .Writer(CreatePnmWriter)
                       .Depths({8, 16})
                       .ReadsStreams()
                       .WritesStreams()
                       .Build());
    return rows;
}

// Tests the depth first, then the extra channels, and sets why only on refusal. A 16-bit image for
// JPEG gives "JPEG holds only 8 bits per sample; the image has 16 (write TIFF, PNG or PNM
// instead)", the alternatives being the rows that do hold that depth.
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
        // A single extra channel gets this far only if it is not an unassociated alpha, so the
        // ending has just two cases to tell apart: premultiplied alpha, or no alpha at all. With
        // two or more channels the count says enough.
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
    // Each enumerator has returned by now; any other value counts as unable to hold the image.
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
    // Built on the first call and kept until the program ends. The look-ups below hand out
    // pointers into this vector and into the rows' compression lists, so it must never be changed
    // or rebuilt.
    static const std::vector<FormatRow> rows = MakeRows();
    return rows;
}

std::vector<const FormatRow *> OutputChoices() {
    std::vector<const FormatRow *> choices;
    // One pass for the lossless rows and one for the rest, each in registry order: TIFF, PNG, PNM,
    // then JPEG.
    for (bool lossless : {true, false})
        for (const FormatRow &row : Formats())
            if (row.lossless == lossless)
                choices.push_back(&row);
    return choices;
}

const FormatRow *Row(ImageFormat format) {
    for (const FormatRow &row : Formats())
        if (row.format == format)
            return &row;
    return nullptr;
}

// The match is exact and case counts: "tif" and "tiff" both find the TIFF row, "TIFF" finds none.
// A caller that takes words in any case has to lower them first.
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

// The first match wins, though no two rows accept the same first byte, so their order does not
// change the result. Each sniff checks size itself, which makes an empty head end in nullptr.
const FormatRow *SniffFormat(const unsigned char *head, std::size_t size) {
    for (const FormatRow &row : Formats())
        if (row.sniff(head, size))
            return &row;
    return nullptr;
}

const char *FormatName(ImageFormat format) {
    const FormatRow *row = Row(format);
    return row ? row->title : "an unknown format";
}

// On false, format is left as it was. The extension is compared without its dot, as the rows store
// it.
bool FormatFromExtension(const std::string &path, ImageFormat &format) {
    const std::string extension = base::LowerExtension(path);
    if (extension.empty())
        return false;
    for (const FormatRow &row : Formats())
        for (const char *own : row.extensions)
            if (extension == own) {
                format = row.format;
                return true;
            }
    return false;
}

// A compression that several rows list appears once, as the first row gives it, with that row's
// alias and levels. The pointers refer to the rows themselves, not to copies.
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
    // The alias is tested for null before it is compared, since a std::string must not be compared
    // with a null pointer. "zip" and "deflate" both give Deflate; an unknown word leaves
    // compression untouched.
    for (const CompressionChoice *choice : CompressionChoices())
        if (word == choice->name || (choice->alias && word == choice->alias)) {
            compression = choice->compression;
            return true;
        }
    return false;
}

// Aliases are left out, so "zip" is understood by CompressionFromWord but not listed here.
std::vector<std::string> CompressionNames() {
    std::vector<std::string> names;
    for (const CompressionChoice *choice : CompressionChoices())
        names.push_back(choice->name);
    return names;
}

std::string Alternatives(const std::vector<std::string> &words, const char *quote) {
    std::string text;
    // The first word is tested for before the last, because a lone word is both and must get no "
    // or " in front. Three words give "a, b or c", two give "a or b", and an empty list gives an
    // empty text.
    for (std::size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + (quote + words[i] + quote);
    return text;
}

// Looks only at depth and channels; the codec options are left to CheckWrite.
bool CanWrite(ImageFormat format, const ImageInfo &info, std::string &why) {
    const FormatRow *row = Row(format);
    if (!row) {
        why = UnknownFormat(format);
        return false;
    }
    return CanHold(*row, info, why);
}

// Gives the number because a value without a row has no name to show.
std::string UnknownFormat(ImageFormat format) {
    return "image format " + std::to_string(static_cast<int>(format)) + " is none the library knows";
}

const FormatRow *OutputFormat(const std::string &path, const FormatRow *asked, ImageFormat input, std::string &why) {
    // Standard output has no name to go by, so it is treated like a path without an extension: the
    // format asked for decides, or else the input's.
    const std::string extension = path == "-" ? std::string() : base::LowerExtension(path);
    const FormatRow *named = nullptr;
    for (const FormatRow &row : Formats())
        for (const char *own : row.extensions)
            if (extension == own)
                named = &row;
    // An extension that is present must name a format, and the one asked for if there is one. With
    // nothing asked, "out.bmp" is refused with "no format is written as .bmp; name the output
    // out.tif, out.png, out.ppm or out.jpg".
    if (!extension.empty() && (!named || (asked && named != asked))) {
        const std::string stem = base::SplitExtension(path).stem;
        std::vector<std::string> names;
        // When a format was asked for, only its own extension is suggested.
        for (const FormatRow *row : OutputChoices())
            if (!asked || row == asked)
                names.push_back(base::BaseName(stem) + row->outputExtension);
        // If named is set here, asked is too, since the two can only have differed; that is why
        // asked may be dereferenced in the first branch and not in the second.
        why = named ? "the name says " + std::string(named->title) + ", but " + asked->title +
                          " was asked for; name the output " + Alternatives(names) + ", or ask for " + named->title
                    : "no format is written as ." + extension + "; name the output " + Alternatives(names);
        return nullptr;
    }
    if (asked)
        return asked;
    if (named)
        return named;
    // Neither the caller nor the name has chosen, so the output keeps the input's format. An input
    // value without a row returns null with the reason set.
    const FormatRow *row = Row(input);
    if (!row)
        why = UnknownFormat(input);
    return row;
}

// Checks run from the general to the particular: whether the format can hold the image, whether it
// takes each option at all, whether the values are in range, and last the row's own check. The
// first refusal ends it, so why describes a single problem.
bool CheckWrite(const ImageInfo &info, const WriteOptions &options, std::string &why, Remedy &remedy) {
    // Reset first, so that a refusal without a specific remedy, such as a wrong depth or a level
    // out of range, does not leave the caller an old value.
    remedy = Remedy::None;
    if (!CanWrite(options.format, info, why))
        return false;
    // CanWrite has already refused a format without a row, so Row cannot return null here.
    const FormatRow &row = *Row(options.format);
    // What the format does not take is refused, so that no option is
    // silently without effect.
    const auto takenBy = [](auto takes) {
        // Lists by title the formats that do take the option: a level given for JPEG is said to be
        // for "TIFF or PNG" output. The parameter is auto because each test passed in is a lambda
        // of its own type.
        return Alternatives(FormatNames([&](const FormatRow &other) { return takes(other); }, true));
    };
    // A row with a choice of compressions is let through even without levels of its own, because
    // the valid range then depends on the compression: up to 12 for deflate, up to 19 for zstd.
    if (options.level != kDefaultLevel && !row.levels.Any() && row.compressions.empty()) {
        why = std::string(row.title) + " takes no compression level: it is for " +
              takenBy([](const FormatRow &other) { return other.levels.Any() || !other.compressions.empty(); }) +
              " output";
        remedy = Remedy::NoLevel;
        return false;
    }
    if (options.quality != kDefaultQuality && !row.quality.Any()) {
        why = std::string(row.title) + " takes no quality: it is for " +
              takenBy([](const FormatRow &other) { return other.quality.Any(); }) + " output";
        remedy = Remedy::NoQuality;
        return false;
    }
    // Compression::Input means that nothing was chosen, so it passes for every format;
    // Predictor::Input works the same way below.
    if (options.compression != Compression::Input && row.compressions.empty()) {
        why = std::string(row.title) + " has no choice of compression: it is for " +
              takenBy([](const FormatRow &other) { return !other.compressions.empty(); }) + " output";
        remedy = Remedy::NoCompression;
        return false;
    }
    if (options.predictor != Predictor::Input && !row.predictors) {
        why = std::string(row.title) + " takes no predictor: it is for " +
              takenBy([](const FormatRow &other) { return other.predictors; }) + " output";
        remedy = Remedy::NoPredictor;
        return false;
    }
    // The default level is exempt, as it need not lie within the range. For PNG a level of 12
    // gives "PNG deflate level must be 0 to 9".
    if (row.levels.Any() && options.level != kDefaultLevel && !row.levels.Holds(options.level)) {
        why = std::string(row.title) + " " + row.codec + " level must be " + Range(row.levels);
        return false;
    }
    if (row.quality.Any() && options.quality != kDefaultQuality && !row.quality.Holds(options.quality)) {
        why = std::string(row.title) + " quality must be " + Range(row.quality);
        return false;
    }
    // A row without a check of its own accepts what has passed so far; otherwise that check
    // decides, and is given why and remedy to fill in.
    return !row.takes || row.takes(info, options, why, remedy);
}

} // namespace tintara::imageio
