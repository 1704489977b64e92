// Binary PNM input: P6 with maxval 255 (8-bit) or 65535 (16-bit, stored
// big-endian). The header is small and simple enough to read by hand.
#include <cctype>
#include <cstring>

#include "imageio/ImageIO.h"
#include "imageio/InputFile.h"

namespace tintara::imageio {

namespace {

// Ten digits are enough for 4294967295 and keep the 64-bit sum from overflowing. Leading zeros
// count as digits too.
constexpr int kMaxHeaderNumberDigits = 10;

class PnmReader final : public ImageReader {
public:
    bool Open(const std::string &path, std::string &error);
    bool ReadRows(void *rows, std::uint32_t count, std::string &error) override;

private:
    bool OpenUnguarded(const std::string &path, std::string &error);
    bool ReadRowsUnguarded(void *rows, std::uint32_t count, std::string &error);
    // Reads one header number after white space and comments; false if
    // there is none or it does not fit in 32 bits.
    bool ReadNumber(std::uint32_t &value);

    InputFile m_in;
    std::uint32_t m_nextRow = 0;
};

bool PnmReader::ReadNumber(std::uint32_t &value) {
    std::FILE *file = m_in.File();
    int c = std::fgetc(file);
    // c is one character read ahead. A comment stops at its line end, which the next pass skips as
    // white space, so several comment lines may precede a number.
    for (;;) {
        while (c != EOF && std::isspace(c))
            c = std::fgetc(file);
        if (c != '#')
            break;
        while (c != EOF && c != '\n' && c != '\r')
            c = std::fgetc(file);
    }
    if (c == EOF || !std::isdigit(c))
        return false;
    std::uint64_t number = 0;
    int digits = 0;
    while (c != EOF && std::isdigit(c)) {
        if (++digits > kMaxHeaderNumberDigits)
            return false;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
        c = std::fgetc(file);
    }
    // Exactly one white-space character ends the number (after maxval it is
    // the last header byte).
    if (c == EOF || !std::isspace(c) || number > UINT32_MAX)
        return false;
    // Set only on success. A value such as 4294967296 has ten digits and passes the digit limit,
    // but is refused by the range test above.
    value = static_cast<std::uint32_t>(number);
    return true;
}

bool PnmReader::Open(const std::string &path, std::string &error) {
    try {
        return OpenUnguarded(path, error);
    } catch (const std::exception &failure) {
        // The name is derived from path because the exception may come before m_in has been
        // opened.
        error = ReadFailure(DisplayName(path), "PNM", failure);
        return false;
    }
}

bool PnmReader::OpenUnguarded(const std::string &path, std::string &error) {
    if (!m_in.Open(path, error))
        return false;
    const std::string &name = m_in.Name();
    char magic[2] = {0, 0};
    if (std::fread(magic, 1, 2, m_in.File()) != 2 || magic[0] != 'P') {
        error = name + ": not a PNM file";
        return false;
    }
    // Known Netpbm kinds other than P6 get a message naming what they are; an unknown digit or
    // letter is reported as not PNM at all.
    const char *refusal = nullptr;
    switch (magic[1]) {
    case '6':
        break;
    case '1':
    case '4':
        refusal = "1-bit (bilevel) PBM image";
        break;
    case '2':
    case '5':
        refusal = "greyscale PGM image";
        break;
    case '3':
        refusal = "plain (ASCII) PPM image";
        break;
    case '7':
        refusal = "PAM image";
        break;
    default:
        error = name + ": not a PNM file";
        return false;
    }
    if (refusal) {
        error = name + ": " + refusal + ": only binary PPM (P6) with maxval 255 or 65535 can be corrected";
        return false;
    }
    std::uint32_t width = 0, height = 0, maxval = 0;
    // Evaluated left to right, which is the order of the numbers in the header. Once maxval is
    // read, the file stands at the first pixel byte, where ReadRows continues.
    if (!ReadNumber(width) || !ReadNumber(height) || !ReadNumber(maxval)) {
        error = name + ": damaged PNM header";
        return false;
    }
    // These two maxvals fill 8 and 16 bits exactly, so samples can be used without rescaling.
    if (maxval != 255 && maxval != 65535) {
        error = name + ": PPM image with maxval " + std::to_string(maxval) +
                ": only maxval 255 and 65535 can be corrected exactly";
        return false;
    }
    if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension) {
        error =
            name + ": image size " + std::to_string(width) + " x " + std::to_string(height) + " out of range";
        return false;
    }
    m_info.format = ImageFormat::Pnm;
    m_info.width = width;
    m_info.height = height;
    m_info.bitsPerSample = maxval == 255 ? 8 : 16;
    m_info.channels = 3;
    // A negative size means the length is not known, so a short input shows up only in ReadRows.
    // Otherwise truncation is reported before any row is read: 640 x 480 at 8 bits needs 640 * 3 *
    // 480 = 921600 bytes. Extra bytes after the pixels are accepted.
    if (m_in.Size() >= 0) {
        std::int64_t header = Tell64(m_in.File());
        std::uint64_t need = std::uint64_t(m_info.RowBytes()) * height;
        std::uint64_t have = static_cast<std::uint64_t>(m_in.Size() - header);
        if (header < 0 || have < need) {
            error = name + ": truncated PPM: " + std::to_string(need) + " bytes of pixels expected, " +
                    std::to_string(have) + " present";
            return false;
        }
    }
    return true;
}

bool PnmReader::ReadRows(void *rows, std::uint32_t count, std::string &error) {
    try {
        // The guard turns exceptions into an error message, as Open does, so callers have one way
        // of failing to handle.
        return ReadRowsUnguarded(rows, count, error);
    } catch (const std::exception &failure) {
        error = ReadFailure(m_in.Name(), "PNM", failure);
        return false;
    }
}

bool PnmReader::ReadRowsUnguarded(void *rows, std::uint32_t count, std::string &error) {
    // m_nextRow does not pass the height, so the subtraction cannot wrap, whereas m_nextRow +
    // count could.
    if (count > m_info.height - m_nextRow) {
        error = m_in.Name() + ": read past the last row";
        return false;
    }
    const std::size_t bytes = count * m_info.RowBytes();
    // On a short read m_nextRow stays put although the file position has moved and rows may be
    // partly filled, so the call cannot simply be repeated.
    if (std::fread(rows, 1, bytes, m_in.File()) != bytes) {
        error =
            m_in.Name() + ": truncated PPM: pixel data ends before row " + std::to_string(m_nextRow + count);
        return false;
    }
    if (m_info.bitsPerSample == 16) {
        // Big-endian in the file, host order in memory.
        auto *p = static_cast<std::uint8_t *>(rows);
        const std::size_t samples = bytes / 2;
        for (std::size_t i = 0; i < samples; ++i, p += 2) {
            // Built by shifts, so it is right on any host: bytes 0x12 0x34 become 0x1234. memcpy
            // stores it over the same two bytes without requiring the caller's buffer to be
            // aligned for 16-bit access.
            std::uint16_t value = static_cast<std::uint16_t>(p[0] << 8 | p[1]);
            std::memcpy(p, &value, 2);
        }
    }
    m_nextRow += count;
    return true;
}

} // namespace

std::unique_ptr<ImageReader> OpenPnmReader(const std::string &path, std::string &error) {
    auto reader = std::make_unique<PnmReader>();
    if (!reader->Open(path, error))
        return nullptr;
    return reader;
}

} // namespace tintara::imageio
