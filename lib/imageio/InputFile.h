// Opening an image file, or standard input for "-", for reading; 64-bit
// seeking on every platform.
#ifndef TINTARA_IMAGEIO_INPUTFILE_H
#define TINTARA_IMAGEIO_INPUTFILE_H

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

namespace tintara::imageio {

class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    // False, with error set, when the file does not open or is a directory.
    bool Open(const std::string &path, std::string &error);

    std::FILE *File() const { return m_file; }
    // Name for messages: the path, or "standard input".
    const std::string &Name() const { return m_name; }
    // Size of a regular file, or -1 (a pipe, a terminal).
    std::int64_t Size() const { return m_size; }

private:
    std::FILE *m_file = nullptr;
    bool m_owned = false;
    std::int64_t m_size = -1;
    std::string m_name;
};

// The name under which path appears in messages.
std::string DisplayName(const std::string &path);

int Seek64(std::FILE *file, std::int64_t offset, int whence);
std::int64_t Tell64(std::FILE *file);

// Largest buffer that a header may make a reader obtain before any data has
// been seen, given the file size (-1 when unknown): compressed data expands
// by a bounded ratio, so a forged header cannot ask for more than the file
// could ever fill.
std::size_t PlausibleDecodedBytes(std::int64_t fileSize);

// Largest image a reader may decode whole (an interlaced PNG, a progressive
// JPEG) given the file size: what the file could fill, or from a stream,
// whose size is unknown until its end, a fixed 256 MiB of decoded samples.
constexpr std::uint64_t kMaxStreamedWholeImageBytes = 256u << 20;
std::uint64_t WholeImageLimit(std::int64_t fileSize);

// The message for an exception met while reading a file of format ("TIFF",
// ...): the readers bound every buffer beforehand, so running out of memory
// is the machine's shortage, not the file's damage.
std::string ReadFailure(const std::string &name, const char *format, const std::exception &failure);

} // namespace tintara::imageio

#endif
