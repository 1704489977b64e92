// JPEG output through libjpeg: 8-bit RGB at the quality asked for, colour
// kept at full resolution (no chroma subsampling: these are corrected
// masters), with resolution in the JFIF header, orientation in an Exif
// block, the description as a comment and an ICC profile when one is
// given.
#include <cmath>
#include <csetjmp>
#include <vector>

#include "imageio/ExifOrientation.h"
#include "imageio/ImageIO.h"
#include "imageio/FormatRegistry.h"
#include "imageio/JpegSupport.h"

namespace tintara::imageio {

namespace {

// Open checks the format, hands libjpeg its error handlers and lets Start write the header and
// markers; WriteRows then feeds scanlines, and Finish completes the stream once the row count
// matches the height. A libjpeg error jumps back to the setjmp armed last, whose function must
// still be running, so Start, WriteChecked and FinishChecked each arm m_errors.jump anew. The FILE
// stays the caller's: nothing here closes it.
constexpr double kMaxDensity = 65535.0;
// A marker's 16-bit length counts its own two bytes, which leaves 65535 - 2 = 65533 for the text.
constexpr unsigned kMaxCommentBytes = 65533;

class JpegWriter final : public ImageWriter {
public:
    ~JpegWriter() override;
    bool Open(std::FILE *file, const std::string &name, const ImageInfo &info, const WriteOptions &options,
              std::string &error);
    bool WriteRows(const void *rows, std::uint32_t count, std::string &error) override;
    bool Finish(std::string &error) override;

private:
    bool Start(std::FILE *file, const WriteOptions &options);
    bool WriteChecked(const std::uint8_t *rows, std::uint32_t count);
    bool FinishChecked();
    std::string Failed() const { return m_name + ": cannot write JPEG: " + m_errors.text; }

    jpeg_compress_struct m_jpeg{};
    // m_jpeg.err points into this member, so the object must stay at one address once Open has
    // run.
    JpegErrors m_errors;
    bool m_created = false;
    std::string m_name;
    ImageInfo m_info;
    std::uint32_t m_nextRow = 0;
    std::vector<std::uint8_t> m_exif;
};

JpegWriter::~JpegWriter() {
    if (m_created)
        jpeg_destroy_compress(&m_jpeg);
}

bool JpegWriter::Open(std::FILE *file, const std::string &name, const ImageInfo &info,
                      const WriteOptions &options, std::string &error) {
    m_name = name;
    m_info = info;
    if (info.bitsPerSample != 8 || info.channels != 3) {
        error = name + ": JPEG holds only 8-bit R, G and B";
        return false;
    }
    if (info.metadata.orientation >= 1 && info.metadata.orientation <= 8) {
        // An orientation outside 1 to 8 leaves m_exif empty, and Start then writes no Exif marker.
        m_exif.assign(kExifSignature, kExifSignature + kExifSignatureBytes);
        std::vector<std::uint8_t> block = MakeExifOrientation(info.metadata.orientation);
        m_exif.insert(m_exif.end(), block.begin(), block.end());
    }
    m_jpeg.err = UseJpegErrors(m_errors);
    if (setjmp(m_errors.jump)) {
        error = Failed();
        return false;
    }
    // This clears the struct but keeps err, which is why the handlers go in first. If it fails,
    // m_created stays false and the destructor leaves the struct alone.
    jpeg_create_compress(&m_jpeg);
    m_created = true;
    if (!Start(file, options)) {
        error = Failed();
        return false;
    }
    return true;
}

bool JpegWriter::Start(std::FILE *file, const WriteOptions &options) {
    if (setjmp(m_errors.jump))
        return false;
    jpeg_stdio_dest(&m_jpeg, file);
    m_jpeg.image_width = m_info.width;
    m_jpeg.image_height = m_info.height;
    m_jpeg.input_components = 3;
    m_jpeg.in_color_space = JCS_RGB;
    // Needs in_color_space already set, and resets quality, sampling and density, so the settings
    // below must follow it.
    jpeg_set_defaults(&m_jpeg);
    jpeg_set_quality(&m_jpeg, options.quality == kDefaultQuality ? kDefaultJpegQuality : options.quality, TRUE);
    for (int c = 0; c < m_jpeg.num_components; ++c)
        m_jpeg.comp_info[c].h_samp_factor = m_jpeg.comp_info[c].v_samp_factor = 1;
    const Metadata &meta = m_info.metadata;
    // The bounds keep the rounded value within 1 to 65535: 0.5 becomes 1, while 0.4 would become
    // 0. Outside them the defaults stand, which give no unit.
    if (meta.hasResolution && meta.resolutionUnit != ResolutionUnit::None && meta.xResolution >= 0.5 &&
        meta.yResolution >= 0.5 && meta.xResolution <= kMaxDensity && meta.yResolution <= kMaxDensity) {
        m_jpeg.density_unit = meta.resolutionUnit == ResolutionUnit::Inch ? 1 : 2;
        m_jpeg.X_density = static_cast<UINT16>(std::lround(meta.xResolution));
        m_jpeg.Y_density = static_cast<UINT16>(std::lround(meta.yResolution));
    }
    // Writes the JFIF header, so the density must be set by now; the other markers fit only
    // between this call and the first scanline.
    jpeg_start_compress(&m_jpeg, TRUE);
    if (!m_exif.empty())
        jpeg_write_marker(&m_jpeg, kExifMarker, m_exif.data(), static_cast<unsigned>(m_exif.size()));
    // The signature takes 29 bytes, so a packet over 65504 is left out without an error;
    // PrepareMetadata already sets rewrite above 60000.
    if (!options.xmpPacket.empty() && kXmpSignatureBytes + options.xmpPacket.size() <= kMaxMarkerBytes) {
        std::vector<JOCTET> xmp(kXmpSignature, kXmpSignature + kXmpSignatureBytes);
        xmp.insert(xmp.end(), options.xmpPacket.begin(), options.xmpPacket.end());
        jpeg_write_marker(&m_jpeg, kExifMarker, xmp.data(), static_cast<unsigned>(xmp.size()));
    }
    if (const std::string *description = meta.Find("Description"))
        if (!description->empty() && description->size() <= kMaxCommentBytes)
            jpeg_write_marker(&m_jpeg, JPEG_COM, reinterpret_cast<const JOCTET *>(description->data()),
                              static_cast<unsigned>(description->size()));
    if (!options.iccProfile.empty())
        jpeg_write_icc_profile(&m_jpeg, options.iccProfile.data(),
                               static_cast<unsigned>(options.iccProfile.size()));
    return true;
}

bool JpegWriter::WriteChecked(const std::uint8_t *rows, std::uint32_t count) {
    if (setjmp(m_errors.jump))
        return false;
    const std::size_t rowBytes = m_info.RowBytes();
    for (std::uint32_t i = 0; i < count; ++i) {
        JSAMPROW row = const_cast<JSAMPROW>(rows + i * rowBytes);
        // The stdio destination never suspends, so a call that returns has taken its row and the
        // result needs no check.
        jpeg_write_scanlines(&m_jpeg, &row, 1);
    }
    return true;
}

bool JpegWriter::WriteRows(const void *rows, std::uint32_t count, std::string &error) {
    // Subtracting avoids the overflow that m_nextRow + count could have; m_nextRow never passes
    // the height. With height 100 and 96 rows written, 4 more pass and 5 are refused before any is
    // compressed.
    if (count > m_info.height - m_nextRow) {
        error = m_name + ": more rows than the image has";
        return false;
    }
    if (!WriteChecked(static_cast<const std::uint8_t *>(rows), count)) {
        error = Failed();
        return false;
    }
    m_nextRow += count;
    return true;
}

bool JpegWriter::FinishChecked() {
    if (setjmp(m_errors.jump))
        return false;
    jpeg_finish_compress(&m_jpeg);
    return true;
}

bool JpegWriter::Finish(std::string &error) {
    // libjpeg would itself reject missing rows; checking first gives a plainer message.
    if (m_nextRow != m_info.height) {
        error = m_name + ": image incomplete";
        return false;
    }
    if (!FinishChecked()) {
        error = Failed();
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<ImageWriter> CreateJpegWriter(std::FILE *file, const std::string &name, const ImageInfo &info,
                                              const WriteOptions &options, std::string &error) {
    auto writer = std::make_unique<JpegWriter>();
    // On failure the writer is destroyed here, which releases the compressor if it was created;
    // error already holds the reason.
    if (!writer->Open(file, name, info, options, error))
        return nullptr;
    return writer;
}

} // namespace tintara::imageio
