// Binary PNM output: P6, maxval 255 or 65535, 16-bit samples big-endian.
#include <cstring>

#include "imageio/ImageIO.h"
#include "imageio/FormatRegistry.h"

namespace tintara::imageio {

namespace {

class PnmWriter final : public ImageWriter {
public:
    PnmWriter(std::FILE *file, std::string name, const ImageInfo &info)
        : m_file(file), m_name(std::move(name)), m_info(info) {}
    bool WriteHeader(std::string &error);
    bool WriteRows(const void *rows, std::uint32_t count, std::string &error) override;
    bool Finish(std::string &error) override;

private:
    // Borrowed: the writer neither opens nor closes it.
    std::FILE *m_file;
    std::string m_name;
    ImageInfo m_info;
    std::uint32_t m_nextRow = 0;
    // Holds one byte-swapped row, since the caller's rows are const. Stays empty for 8-bit images,
    // which are written straight from the caller's memory.
    std::vector<std::uint8_t> m_row;
};

bool PnmWriter::WriteHeader(std::string &error) {
    // The single newline after maxval ends the header, so the first pixel byte must follow
    // directly. A 16-bit image of 640 x 480 starts "P6\n640 480\n65535\n".
    if (std::fprintf(m_file, "P6\n%u %u\n%u\n", static_cast<unsigned>(m_info.width),
                     static_cast<unsigned>(m_info.height), m_info.bitsPerSample == 8 ? 255u : 65535u) < 0) {
        error = m_name + ": write failed";
        return false;
    }
    return true;
}

bool PnmWriter::WriteRows(const void *rows, std::uint32_t count, std::string &error) {
    const std::size_t rowBytes = m_info.RowBytes();
    const auto *in = static_cast<const std::uint8_t *>(rows);
    for (std::uint32_t i = 0; i < count; ++i, in += rowBytes) {
        const std::uint8_t *out = in;
        if (m_info.bitsPerSample == 16) {
            m_row.resize(rowBytes);
            for (std::size_t s = 0; s < rowBytes; s += 2) {
                std::uint16_t value;
                std::memcpy(&value, in + s, 2);
                // High byte first whatever the host's order: 0x1234 is written as 0x12 0x34.
                m_row[s] = static_cast<std::uint8_t>(value >> 8);
                m_row[s + 1] = static_cast<std::uint8_t>(value & 0xFF);
            }
            out = m_row.data();
        }
        if (std::fwrite(out, 1, rowBytes, m_file) != rowBytes) {
            error = m_name + ": write failed";
            return false;
        }
    }
    // Reached only when every row of the call was written, so a failed call leaves the count
    // unchanged and Finish reports the image as incomplete.
    m_nextRow += count;
    return true;
}

bool PnmWriter::Finish(std::string &error) {
    // Checks the row count only; flushing and closing the file are left to its owner.
    if (m_nextRow != m_info.height) {
        error = m_name + ": image incomplete";
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<ImageWriter> CreatePnmWriter(std::FILE *file, const std::string &name, const ImageInfo &info,
                                             const WriteOptions &, std::string &error) {
    // The header is written at once, so the file must already stand where the image is to begin.
    // The write options have no effect on this format.
    auto writer = std::make_unique<PnmWriter>(file, name, info);
    if (!writer->WriteHeader(error))
        return nullptr;
    return writer;
}

} // namespace tintara::imageio
