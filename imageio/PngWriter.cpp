// PNG output through libpng: RGB or RGBA, 8 or 16 bits per sample, with
// resolution (pHYs), text chunks, orientation (eXIf) and an ICC profile
// (iCCP) when one is given.
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstring>

#include "ExifOrientation.h"
#include "ImageIO.h"
#include "PngSupport.h"
#include "ImageWriters.h"

namespace tintara::io {

namespace {

constexpr double kCentimetresPerInch = 2.54;
// PNG limits a keyword to 79 bytes. Open leaves out entries with a longer or an empty key.
constexpr std::size_t kMaxKeywordLength = 79;

// Chooses between tEXt, which is Latin-1, and iTXt, which is UTF-8. A UTF-8 "é" is the bytes C3
// A9, both above 0x7F, so it goes to iTXt, as does text with a tab. Empty text counts as plain.
bool IsPlainText(const std::string &text) {
    for (unsigned char c : text)
        if (c >= 0x80 || (c < 0x20 && c != '\n'))
            return false;
    return true;
}

// 300 per inch gives 300 / 2.54 * 100 = 11811.02, stored as 11811. Zero means no usable value, and
// WriteHeader then leaves pHYs out.
png_uint_32 PixelsPerMetre(double perUnit, ResolutionUnit unit) {
    double perMetre = unit == ResolutionUnit::Inch ? perUnit / kCentimetresPerInch * kCentimetresPerMetre
                                                   : perUnit * kCentimetresPerMetre;
    // The negated test also catches NaN. The upper limit is 2^31 - 1, the largest integer a PNG
    // chunk field may hold.
    if (!(perMetre >= 1.0) || perMetre > 2147483647.0)
        return 0;
    return static_cast<png_uint_32>(std::lround(perMetre));
}

// The order of calls is Open, WriteRows until the image is complete, then Finish. libpng reports
// errors by a long jump, so the writing calls sit in small functions that call setjmp themselves
// and hold no local objects with destructors, which a jump must not skip.
class PngWriter final : public ImageWriter {
public:
    ~PngWriter() override;
    bool Open(std::FILE *file, const std::string &name, const ImageInfo &info, const WriteOptions &options,
              std::string &error);
    bool WriteRows(const void *rows, std::uint32_t count, std::string &error) override;
    bool Finish(std::string &error) override;

private:
    bool WriteHeader(std::FILE *file, const WriteOptions &options);
    bool WriteRowsChecked(const std::uint8_t *rows, std::uint32_t count);
    bool WriteEnd();
    std::string Failed() const { return m_name + ": cannot write PNG: " + m_error.text; }

    png_structp m_png = nullptr;
    png_infop m_pngInfo = nullptr;
    // libpng holds this address from Open on, so the writer must not move while m_png exists.
    PngErrorText m_error{};
    std::string m_name;
    ImageInfo m_info;
    std::uint32_t m_nextRow = 0;
    // Kept alive until png_write_info has copied them.
    std::vector<png_text> m_texts;
    std::vector<std::uint8_t> m_exif;
};

PngWriter::~PngWriter() {
    // Also runs after an Open that failed halfway, so either pointer may still be null. The FILE
    // belongs to the caller and is not closed here.
    if (m_png)
        png_destroy_write_struct(&m_png, m_pngInfo ? &m_pngInfo : nullptr);
}

bool PngWriter::Open(std::FILE *file, const std::string &name, const ImageInfo &info,
                     const WriteOptions &options, std::string &error) {
    m_name = name;
    m_info = info;
    m_png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &m_error, OnPngError, OnPngWarning);
    if (m_png)
        m_pngInfo = png_create_info_struct(m_png);
    if (!m_png || !m_pngInfo) {
        error = name + ": out of memory";
        return false;
    }
    for (const TextEntry &entry : info.metadata.texts) {
        // A "Software" entry from the metadata is dropped even when options.software is empty;
        // that option is the one source for the keyword.
        if (entry.key.empty() || entry.key.size() > kMaxKeywordLength || entry.key == "Software")
            continue;
        png_text text{};
        text.compression = IsPlainText(entry.text) ? PNG_TEXT_COMPRESSION_NONE : PNG_ITXT_COMPRESSION_NONE;
        // The casts are for png_text's non-const members. The pointers borrow from Open's
        // arguments, so WriteHeader has to hand them to libpng before Open returns.
        text.key = const_cast<char *>(entry.key.c_str());
        text.text = const_cast<char *>(entry.text.c_str());
        text.text_length = entry.text.size();
        m_texts.push_back(text);
    }
    if (!options.software.empty()) {
        png_text text{};
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<char *>("Software");
        text.text = const_cast<char *>(options.software.c_str());
        text.text_length = options.software.size();
        m_texts.push_back(text);
    }
    if (info.metadata.orientation >= 1 && info.metadata.orientation <= 8)
        m_exif = MakeExifOrientation(info.metadata.orientation);
    if (!WriteHeader(file, options)) {
        error = Failed();
        return false;
    }
    return true;
}

bool PngWriter::WriteHeader(std::FILE *file, const WriteOptions &options) {
    // setjmp returns a second time, with a non-zero value, when a libpng call below fails. Each
    // writing function sets it anew, because a jump buffer is dead once the function that filled
    // it has returned.
    if (setjmp(png_jmpbuf(m_png)))
        return false;
    png_init_io(m_png, file);
    const int colour = m_info.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    png_set_IHDR(m_png, m_pngInfo, m_info.width, m_info.height, static_cast<int>(m_info.bitsPerSample),
                 colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const Metadata &meta = m_info.metadata;
    if (meta.hasResolution) {
        if (meta.resolutionUnit == ResolutionUnit::None) {
            png_set_pHYs(m_png, m_pngInfo, static_cast<png_uint_32>(std::lround(meta.xResolution)),
                         static_cast<png_uint_32>(std::lround(meta.yResolution)), PNG_RESOLUTION_UNKNOWN);
        } else {
            png_uint_32 x = PixelsPerMetre(meta.xResolution, meta.resolutionUnit);
            png_uint_32 y = PixelsPerMetre(meta.yResolution, meta.resolutionUnit);
            // One unusable axis drops both, since pHYs carries them as a pair.
            if (x && y)
                png_set_pHYs(m_png, m_pngInfo, x, y, PNG_RESOLUTION_METER);
        }
    }
    if (!m_texts.empty())
        png_set_text(m_png, m_pngInfo, m_texts.data(), static_cast<int>(m_texts.size()));
    if (!m_exif.empty())
        png_set_eXIf_1(m_png, m_pngInfo, static_cast<png_uint_32>(m_exif.size()), m_exif.data());
    if (!options.iccProfile.empty())
        png_set_iCCP(m_png, m_pngInfo, "ICC profile", PNG_COMPRESSION_TYPE_BASE, options.iccProfile.data(),
                     static_cast<png_uint_32>(options.iccProfile.size()));
    png_write_info(m_png, m_pngInfo);
    // PNG stores 16-bit samples high byte first, while the rows come in host order. The swap has
    // to be set before the first png_write_row.
    if (m_info.bitsPerSample == 16 && IsLittleEndianHost())
        png_set_swap(m_png);
    return true;
}

bool PngWriter::WriteRowsChecked(const std::uint8_t *rows, std::uint32_t count) {
    const std::size_t rowBytes = m_info.RowBytes();
    if (setjmp(png_jmpbuf(m_png)))
        return false;
    for (std::uint32_t i = 0; i < count; ++i)
        png_write_row(m_png, rows + i * rowBytes);
    return true;
}

bool PngWriter::WriteRows(const void *rows, std::uint32_t count, std::string &error) {
    if (!WriteRowsChecked(static_cast<const std::uint8_t *>(rows), count)) {
        error = Failed();
        return false;
    }
    m_nextRow += count;
    return true;
}

bool PngWriter::WriteEnd() {
    if (setjmp(png_jmpbuf(m_png)))
        return false;
    png_write_end(m_png, nullptr);
    return true;
}

bool PngWriter::Finish(std::string &error) {
    // Checked before png_write_end, so a short image gets this message and no end chunk.
    if (m_nextRow != m_info.height) {
        error = m_name + ": image incomplete";
        return false;
    }
    if (!WriteEnd()) {
        error = Failed();
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<ImageWriter> CreatePngWriter(std::FILE *file, const std::string &name, const ImageInfo &info,
                                             const WriteOptions &options, std::string &error) {
    auto writer = std::make_unique<PngWriter>();
    if (!writer->Open(file, name, info, options, error))
        return nullptr;
    return writer;
}

} // namespace tintara::io
