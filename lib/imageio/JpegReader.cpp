// JPEG input through libjpeg: 8-bit colour images, decoded to RGB row by
// row. Resolution comes from the JFIF header, orientation from the Exif
// block, the description from a comment; an embedded ICC profile is noted.
#include <algorithm>
#include <csetjmp>

#include "imageio/ExifOrientation.h"
#include "imageio/ImageIO.h"
#include "imageio/InputFile.h"
#include "imageio/JpegSupport.h"

namespace tintara::imageio {

namespace {

// The standard luminance table (ITU T.81 K.1), in natural order, as
// encoders scale it for a quality.
constexpr unsigned kStandardLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24, 40, 57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

// The quality whose scaled standard table is nearest the file's; 0 when the
// file has no luminance table.
std::uint32_t EstimateQuality(const JQUANT_TBL *table) {
    if (!table)
        return 0;
    std::uint32_t best = 0;
    unsigned long bestDistance = ~0ul;
    for (unsigned quality = 1; quality <= 100; ++quality) {
        const unsigned scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
        unsigned long distance = 0;
        for (int i = 0; i < 64; ++i) {
            const unsigned made = std::clamp((kStandardLuminance[i] * scale + 50) / 100, 1u, 255u);
            const unsigned own = table->quantval[i];
            distance += made > own ? made - own : own - made;
        }
        if (distance < bestDistance) {
            bestDistance = distance;
            best = quality;
        }
    }
    return best;
}

// Whole-image buffers (progressive files keep every coefficient) never
// take more than this.
constexpr long kMaxJpegMemory = 1024l << 20;
// A JPEG marker's length field has 16 bits, so this limit keeps every saved marker whole.
constexpr unsigned kMaxMarkerBytes = 0xFFFF;

class JpegReader final : public ImageReader {
public:
    ~JpegReader() override;
    bool Open(const std::string &path, std::string &error);
    bool ReadRows(void *rows, std::uint32_t count, std::string &error) override;

private:
    bool OpenUnguarded(const std::string &path, std::string &error);
    bool ReadHeader(std::string &refusal);
    bool ReadChecked(std::uint8_t *out, std::uint32_t count);
    void ReadMetadata();
    std::string Damaged() const { return m_in.Name() + ": damaged JPEG: " + m_errors.text; }
    // True, with the message, once libjpeg has warned of data lost.
    bool DataLost() {
        if (!m_errors.lost[0])
            return false;
        std::memcpy(m_errors.text, m_errors.lost, sizeof m_errors.text);
        return true;
    }

    InputFile m_in;
    jpeg_decompress_struct m_jpeg{};
    JpegErrors m_errors;
    // Set once jpeg_create_decompress has returned, so the destructor does not destroy a
    // decompressor that was never set up.
    bool m_created = false;
    // Rows delivered so far; never above the height, so the subtraction in ReadRows cannot wrap.
    std::uint32_t m_nextRow = 0;
};

// This body runs before m_in is destroyed, so the decompressor goes while its source file is still
// open.
JpegReader::~JpegReader() {
    if (m_created)
        jpeg_destroy_decompress(&m_jpeg);
}

bool JpegReader::Open(const std::string &path, std::string &error) {
    try {
        return OpenUnguarded(path, error);
    } catch (const std::exception &failure) {
        error = ReadFailure(m_in.Name(), "JPEG", failure);
        return false;
    }
}

bool JpegReader::OpenUnguarded(const std::string &path, std::string &error) {
    if (!m_in.Open(path, error))
        return false;
    m_jpeg.err = UseJpegErrors(m_errors);
    // Covers the creation call below. ReadHeader sets a new target before its own libjpeg calls,
    // so no jump skips the destructor of refusal.
    if (setjmp(m_errors.jump)) {
        error = Damaged();
        return false;
    }
    jpeg_create_decompress(&m_jpeg);
    m_created = true;
    std::string refusal;
    if (!ReadHeader(refusal)) {
        // An empty refusal means damage described in m_errors.text; a filled one means a sound
        // file of a kind that is not accepted.
        error = refusal.empty() ? Damaged() : m_in.Name() + ": " + refusal;
        return false;
    }
    // Must follow ReadHeader, which fills the marker list. The jump target now belongs to a
    // function that has returned, so ReadMetadata must make no libjpeg call that can fail.
    ReadMetadata();
    return true;
}

// Only plain values live here: libjpeg leaves by longjmp on errors.
bool JpegReader::ReadHeader(std::string &refusal) {
    if (setjmp(m_errors.jump))
        return false;
    m_jpeg.mem->max_memory_to_use = kMaxJpegMemory;
    jpeg_stdio_src(&m_jpeg, m_in.File());
    jpeg_save_markers(&m_jpeg, kExifMarker, kMaxMarkerBytes);
    jpeg_save_markers(&m_jpeg, kIccMarker, kMaxMarkerBytes);
    jpeg_save_markers(&m_jpeg, JPEG_COM, kMaxMarkerBytes);
    jpeg_read_header(&m_jpeg, TRUE);
    const char *what = nullptr;
    switch (m_jpeg.jpeg_color_space) {
    case JCS_GRAYSCALE:
        what = "greyscale image";
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        what = "CMYK image";
        break;
    case JCS_RGB:
    case JCS_YCbCr:
        break;
    default:
        what = "image in an unknown colour space";
        break;
    }
    if (!what && m_jpeg.data_precision != 8)
        what = "12-bit image";
    if (what) {
        refusal = std::string(what) + ": only RGB images with 8 or 16 bits per sample can be corrected";
        return false;
    }
    if (m_jpeg.image_width == 0 || m_jpeg.image_height == 0 || m_jpeg.image_width > kMaxDimension ||
        m_jpeg.image_height > kMaxDimension) {
        refusal = "image size " + std::to_string(m_jpeg.image_width) + " x " +
                  std::to_string(m_jpeg.image_height) + " out of range";
        return false;
    }
    // A progressive file is decoded whole first: its size must be one the
    // file could fill, or from a stream the streams' bound. (Its
    // coefficients take up to twice its RGB samples.)
    if (jpeg_has_multiple_scans(&m_jpeg) &&
        std::uint64_t(m_jpeg.image_width) * m_jpeg.image_height * 3 > WholeImageLimit(m_in.Size())) {
        std::snprintf(m_errors.text, sizeof m_errors.text, "image data cannot fill %u x %u pixels",
                      static_cast<unsigned>(m_jpeg.image_width), static_cast<unsigned>(m_jpeg.image_height));
        return false;
    }
    m_info.jpegQuality = EstimateQuality(m_jpeg.quant_tbl_ptrs[0]);
    m_jpeg.out_color_space = JCS_RGB;
    jpeg_start_decompress(&m_jpeg);
    // A progressive file's scans are all read by now.
    if (DataLost())
        return false;
    if (m_jpeg.output_components != 3) {
        std::snprintf(m_errors.text, sizeof m_errors.text, "unexpected number of components");
        return false;
    }
    m_info.format = ImageFormat::Jpeg;
    m_info.width = m_jpeg.output_width;
    m_info.height = m_jpeg.output_height;
    m_info.bitsPerSample = 8;
    m_info.channels = 3;
    return true;
}

void JpegReader::ReadMetadata() {
    Metadata &meta = m_info.metadata;
    // Units 1 and 2 are dots per inch and per centimetre. Unit 0 gives just the pixel aspect
    // ratio, so it is not recorded as a resolution.
    if (m_jpeg.saw_JFIF_marker && (m_jpeg.density_unit == 1 || m_jpeg.density_unit == 2) &&
        m_jpeg.X_density > 0 && m_jpeg.Y_density > 0) {
        meta.hasResolution = true;
        meta.resolutionUnit = m_jpeg.density_unit == 1 ? ResolutionUnit::Inch : ResolutionUnit::Centimetre;
        meta.xResolution = m_jpeg.X_density;
        meta.yResolution = m_jpeg.Y_density;
    }
    // The first comment becomes the description, and later ones are passed over. An Exif block
    // that yields orientation 0 leaves the way open for a later one. Marker data has no terminator
    // and belongs to the decompressor, so the text is copied by its length.
    for (jpeg_saved_marker_ptr marker = m_jpeg.marker_list; marker; marker = marker->next) {
        const std::uint8_t *data = marker->data;
        const std::size_t size = marker->data_length;
        if (marker->marker == kExifMarker && size > kExifSignatureBytes &&
            std::memcmp(data, kExifSignature, kExifSignatureBytes) == 0 && meta.orientation == 0)
            meta.orientation = ExifOrientation(data + kExifSignatureBytes, size - kExifSignatureBytes);
        else if (marker->marker == kIccMarker && size > kIccSignatureBytes &&
                 std::memcmp(data, kIccSignature, kIccSignatureBytes) == 0)
            m_info.hadIccProfile = true;
        else if (marker->marker == JPEG_COM && size > 0 && !meta.Find("Description"))
            meta.Set("Description", std::string(reinterpret_cast<const char *>(data), size));
    }
}

bool JpegReader::ReadChecked(std::uint8_t *out, std::uint32_t count) {
    if (setjmp(m_errors.jump))
        return false;
    const std::size_t rowBytes = m_info.RowBytes();
    for (std::uint32_t done = 0; done < count;) {
        JSAMPROW row = out + done * rowBytes;
        if (jpeg_read_scanlines(&m_jpeg, &row, 1) != 1) {
            std::snprintf(m_errors.text, sizeof m_errors.text, "data ends early");
            return false;
        }
        if (DataLost())
            return false;
        ++done;
    }
    return true;
}

bool JpegReader::ReadRows(void *rows, std::uint32_t count, std::string &error) {
    // With 96 of 100 rows delivered, a request for 5 exceeds the remaining 4 and is refused before
    // decoding. Comparing with the remainder avoids the overflow that adding count to m_nextRow
    // could cause.
    if (count > m_info.height - m_nextRow) {
        error = m_in.Name() + ": read past the last row";
        return false;
    }
    // libjpeg obtains its buffers through its own allocator and reports a
    // shortage as an error, so nothing here throws.
    if (!ReadChecked(static_cast<std::uint8_t *>(rows), count)) {
        error = Damaged();
        return false;
    }
    // Counted after the whole request succeeds; after a failure the buffer may be partly filled.
    m_nextRow += count;
    return true;
}

} // namespace

std::unique_ptr<ImageReader> OpenJpegReader(const std::string &path, std::string &error) {
    auto reader = std::make_unique<JpegReader>();
    // On failure the half-opened reader is destroyed on return, which closes the file.
    if (!reader->Open(path, error))
        return nullptr;
    return reader;
}

} // namespace tintara::imageio
