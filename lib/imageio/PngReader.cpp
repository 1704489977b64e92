// PNG input through libpng: RGB and RGBA with 8 or 16 bits per sample, RGB
// with a colour key (tRNS) read as RGBA, and palette images expanded to 8-bit
// RGB (RGBA when the palette has transparency).
// Rows are read one by one; only an interlaced file is decoded whole, since
// its first row is complete only after the last pass.
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "imageio/ExifOrientation.h"
#include "imageio/ImageIO.h"
#include "imageio/PngSupport.h"
#include "imageio/InputFile.h"

namespace tintara::imageio {

namespace {

// Text, ICC and Exif chunks beyond this are refused rather than inflated.
constexpr png_alloc_size_t kMaxChunkBytes = 16u << 20;

// No single allocation of libpng's may exceed this: some chunk handlers
// (eXIf) obtain a buffer of whatever length the chunk claims before reading
// it, past the chunk limit above, so a file of 41 bytes could make libpng
// obtain this much. Chunks within the chunk limit and the rows of the
// widest accepted image (8 MiB) fit.
constexpr png_alloc_size_t kMaxLibpngAllocation = 24u << 20;

png_voidp BoundedMalloc(png_structp, png_alloc_size_t size) {
    return size <= kMaxLibpngAllocation ? std::malloc(size) : nullptr;
}

void BoundedFree(png_structp, png_voidp block) { std::free(block); }

class PngReader final : public ImageReader {
public:
    ~PngReader() override;
    bool Open(const std::string &path, std::string &error);
    bool ReadRows(void *rows, std::uint32_t count, std::string &error) override;

private:
    bool OpenUnguarded(const std::string &path, std::string &error);
    bool ReadRowsUnguarded(void *rows, std::uint32_t count, std::string &error);
    bool ReadHeader(std::string &refusal);
    bool ReadRowsChecked(std::uint8_t *out, std::uint32_t count);
    bool ReadInterlaced();
    void ReadMetadata();
    std::string Damaged() const { return m_in.Name() + ": damaged PNG: " + m_error.text; }

    InputFile m_in;
    png_structp m_png = nullptr;
    png_infop m_pngInfo = nullptr;
    PngErrorText m_error{};
    bool m_interlaced = false;
    std::vector<std::uint8_t> m_whole; // the decoded image of an interlaced file
    std::uint32_t m_nextRow = 0;
};

PngReader::~PngReader() {
    if (m_png)
        png_destroy_read_struct(&m_png, m_pngInfo ? &m_pngInfo : nullptr, nullptr);
}

bool PngReader::Open(const std::string &path, std::string &error) {
    try {
        return OpenUnguarded(path, error);
    } catch (const std::exception &failure) {
        error = ReadFailure(DisplayName(path), "PNG", failure);
        return false;
    }
}

bool PngReader::OpenUnguarded(const std::string &path, std::string &error) {
    if (!m_in.Open(path, error))
        return false;
    m_png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &m_error, OnPngError, OnPngWarning, nullptr,
                                     BoundedMalloc, BoundedFree);
    if (m_png)
        m_pngInfo = png_create_info_struct(m_png);
    if (!m_png || !m_pngInfo) {
        error = m_in.Name() + ": out of memory";
        return false;
    }
    std::string refusal;
    if (!ReadHeader(refusal)) {
        error = refusal.empty() ? Damaged() : m_in.Name() + ": " + refusal;
        return false;
    }
    ReadMetadata();
    if (m_interlaced && !ReadInterlaced()) {
        error = Damaged();
        return false;
    }
    return true;
}

// Only plain values live here: libpng leaves by longjmp on errors.
bool PngReader::ReadHeader(std::string &refusal) {
    if (setjmp(png_jmpbuf(m_png)))
        return false;
    png_init_io(m_png, m_in.File());
    png_set_user_limits(m_png, kMaxDimension, kMaxDimension);
    png_set_chunk_malloc_max(m_png, kMaxChunkBytes);
    png_read_info(m_png, m_pngInfo);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(m_png, m_pngInfo, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    const char *what = nullptr;
    switch (colour) {
    case PNG_COLOR_TYPE_GRAY:
        what = depth == 1 ? "1-bit (bilevel) image" : "greyscale image";
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        what = "greyscale image with alpha";
        break;
    default:
        break;
    }
    if (what) {
        refusal = std::string(what) + ": only RGB images with 8 or 16 bits per sample can be corrected";
        return false;
    }
    bool alpha = colour == PNG_COLOR_TYPE_RGB_ALPHA;
    if (colour == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(m_png);
        if (png_get_valid(m_png, m_pngInfo, PNG_INFO_tRNS)) {
            png_set_tRNS_to_alpha(m_png);
            alpha = true;
        }
        depth = 8;
    }
    // A colour key is transparency too: dropping it would make the keyed
    // pixels opaque, so it becomes an alpha channel, 0 exactly on the key.
    if (colour == PNG_COLOR_TYPE_RGB && png_get_valid(m_png, m_pngInfo, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(m_png);
        alpha = true;
    }
    m_info.format = ImageFormat::Png;
    m_info.width = width;
    m_info.height = height;
    m_info.bitsPerSample = static_cast<std::uint32_t>(depth);
    m_info.channels = alpha ? 4 : 3;
    if (m_info.channels == 4)
        m_info.extras.assign(1, ExtraKind::UnassociatedAlpha);
    m_interlaced = interlace != PNG_INTERLACE_NONE;
    // An interlaced image is decoded whole.
    if (m_interlaced && std::uint64_t(m_info.RowBytes()) * height > WholeImageLimit(m_in.Size())) {
        std::snprintf(m_error.text, sizeof m_error.text, "image data cannot fill %u x %u pixels",
                      static_cast<unsigned>(width), static_cast<unsigned>(height));
        return false;
    }
    if (depth == 16 && IsLittleEndianHost())
        png_set_swap(m_png);
    if (m_interlaced)
        png_set_interlace_handling(m_png);
    png_read_update_info(m_png, m_pngInfo);
    if (png_get_rowbytes(m_png, m_pngInfo) != m_info.RowBytes()) {
        std::snprintf(m_error.text, sizeof m_error.text, "unexpected row size");
        return false;
    }
    return true;
}

void PngReader::ReadMetadata() {
    Metadata &meta = m_info.metadata;
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (png_get_pHYs(m_png, m_pngInfo, &x, &y, &unit) && x > 0 && y > 0) {
        meta.hasResolution = true;
        const std::uint32_t xInch = WholeDotsPerInch(x), yInch = WholeDotsPerInch(y);
        if (unit == PNG_RESOLUTION_METER && xInch != 0 && yInch != 0) {
            meta.resolutionUnit = ResolutionUnit::Inch;
            meta.xResolution = xInch;
            meta.yResolution = yInch;
        } else if (unit == PNG_RESOLUTION_METER) {
            meta.resolutionUnit = ResolutionUnit::Centimetre;
            meta.xResolution = x / kCentimetresPerMetre;
            meta.yResolution = y / kCentimetresPerMetre;
        } else {
            meta.resolutionUnit = ResolutionUnit::None;
            meta.xResolution = x;
            meta.yResolution = y;
        }
    }
    png_textp texts = nullptr;
    int count = png_get_text(m_png, m_pngInfo, &texts, nullptr);
    for (int i = 0; i < count; ++i) {
        if (!texts[i].key || !texts[i].text)
            continue;
        const std::string text(texts[i].text, texts[i].itxt_length ? texts[i].itxt_length : texts[i].text_length);
        if (std::strcmp(texts[i].key, kRawExifKeyword) == 0) {
            const std::vector<std::uint8_t> exif = RawProfileBytes(text);
            if (!meta.orientation)
                meta.orientation = ExifOrientation(exif.data(), exif.size());
        }
        // EXIF, XMP and IPTC blocks are carried whole, not as texts.
        if (!IsMetadataBlockKeyword(texts[i].key))
            meta.Set(texts[i].key, text);
    }
    png_bytep exif = nullptr;
    png_uint_32 exifSize = 0;
    if (png_get_eXIf_1(m_png, m_pngInfo, &exifSize, &exif) && exif)
        meta.orientation = ExifOrientation(exif, exifSize);
    m_info.hadIccProfile = png_get_valid(m_png, m_pngInfo, PNG_INFO_iCCP) != 0;
}

bool PngReader::ReadInterlaced() {
    m_whole.resize(m_info.RowBytes() * m_info.height);
    std::vector<png_bytep> rows(m_info.height);
    for (std::uint32_t r = 0; r < m_info.height; ++r)
        rows[r] = m_whole.data() + r * m_info.RowBytes();
    png_bytepp rowList = rows.data();
    if (setjmp(png_jmpbuf(m_png)))
        return false;
    png_read_image(m_png, rowList);
    return true;
}

bool PngReader::ReadRowsChecked(std::uint8_t *out, std::uint32_t count) {
    const std::size_t rowBytes = m_info.RowBytes();
    if (setjmp(png_jmpbuf(m_png)))
        return false;
    for (std::uint32_t i = 0; i < count; ++i)
        png_read_row(m_png, out + i * rowBytes, nullptr);
    return true;
}

bool PngReader::ReadRows(void *rows, std::uint32_t count, std::string &error) {
    try {
        return ReadRowsUnguarded(rows, count, error);
    } catch (const std::exception &failure) {
        error = ReadFailure(m_in.Name(), "PNG", failure);
        return false;
    }
}

bool PngReader::ReadRowsUnguarded(void *rows, std::uint32_t count, std::string &error) {
    if (count > m_info.height - m_nextRow) {
        error = m_in.Name() + ": read past the last row";
        return false;
    }
    auto *out = static_cast<std::uint8_t *>(rows);
    if (m_interlaced) {
        std::memcpy(out, m_whole.data() + m_nextRow * m_info.RowBytes(), count * m_info.RowBytes());
    } else if (!ReadRowsChecked(out, count)) {
        error = Damaged();
        return false;
    }
    m_nextRow += count;
    return true;
}

} // namespace

std::unique_ptr<ImageReader> OpenPngReader(const std::string &path, std::string &error) {
    auto reader = std::make_unique<PngReader>();
    if (!reader->Open(path, error))
        return nullptr;
    return reader;
}

} // namespace tintara::imageio
