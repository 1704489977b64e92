// The image readers on standard input ("-"), the bytes arriving on a pipe
// whose size the readers cannot know, against the same bytes as a file.
// Whatever the bytes:
// - a refusal carries a message, naming standard input for the stream;
// - an opened stream describes itself sanely, its rows read in steps of 1,
//   2, 3, ... rows, and no row is read past the last;
// - the stream gives exactly the file's image (format, size, channels,
//   every pixel) when both are read whole, and fails when the file fails,
//   but for what only a file can do (TIFF, which needs seeking) and the
//   file's tighter bound on images decoded whole (what its size could fill,
//   where a stream has a fixed bound).
#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInputFile.h"
#include "imageio/ImageIO.h"

namespace {

namespace imageio = tintara::imageio;

// Decoded bytes beyond which only the first row is read, as in the file
// readers' targets.
constexpr std::uint64_t kMaxDecodedBytes = 4u << 20;

[[noreturn]] void Fail(const char *what, const std::string &detail = "") {
    std::fprintf(stderr, "fuzz: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

// The bytes on a pipe at standard input, all of them in the pipe and its
// writing end closed before anything reads: a read then never waits, so no
// signal (libFuzzer's timer among them) can interrupt it.
class PipedStdin {
public:
    // False when the bytes do not fit a pipe.
    bool Fill(const std::uint8_t *data, std::size_t size) {
        int fds[2];
        if (pipe(fds) != 0)
            Fail("no pipe");
        if (size > 65536 && fcntl(fds[1], F_SETPIPE_SZ, int(size)) < int(size)) {
            close(fds[0]);
            close(fds[1]);
            return false;
        }
        for (std::size_t done = 0; done < size;) {
            const ssize_t wrote = write(fds[1], data + done, size - done);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                Fail("cannot fill the pipe");
            done += std::size_t(wrote);
        }
        close(fds[1]);
        // Standard input may be closed, and then the pipe is already there.
        if (fds[0] != 0) {
            if (dup2(fds[0], 0) != 0)
                Fail("cannot put the pipe at standard input");
            close(fds[0]);
        }
        __fpurge(stdin);
        clearerr(stdin);
        return true;
    }
    ~PipedStdin() {
        // The reader is done: whatever it left unread goes.
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0) {
            dup2(null, 0);
            close(null);
        }
        __fpurge(stdin);
        clearerr(stdin);
    }
};

struct Outcome {
    bool opened = false, complete = false, large = false;
    imageio::ImageInfo info;
    std::vector<std::uint8_t> pixels;
    std::string error;
};

Outcome Read(const std::string &path) {
    Outcome out;
    std::unique_ptr<imageio::ImageReader> reader = imageio::OpenImageReader(path, out.error);
    if (!reader) {
        if (out.error.empty())
            Fail("an image refused without a message");
        return out;
    }
    out.opened = true;
    out.info = reader->Info();
    const imageio::ImageInfo &info = out.info;
    if (info.width == 0 || info.height == 0 || info.width > imageio::kMaxDimension ||
        info.height > imageio::kMaxDimension || (info.bitsPerSample != 8 && info.bitsPerSample != 16) ||
        info.channels < 3 || info.extras.size() != info.channels - 3)
        Fail("an opened image describes itself insanely");
    const std::size_t rowBytes = info.RowBytes();
    out.large = std::uint64_t(rowBytes) * info.height > kMaxDecodedBytes;
    const std::uint32_t rows = out.large ? 1 : info.height;
    out.pixels.assign(rowBytes * rows, 0);
    std::uint32_t step = 1;
    for (std::uint32_t row = 0; row < rows; row += step, ++step) {
        if (step > rows - row)
            step = rows - row;
        if (!reader->ReadRows(out.pixels.data() + rowBytes * row, step, out.error)) {
            if (out.error.empty())
                Fail("rows refused without a message");
            return out;
        }
    }
    if (!out.large) {
        std::vector<std::uint8_t> spare(rowBytes);
        std::string error;
        if (reader->ReadRows(spare.data(), 1, error))
            Fail("a row was read past the last");
    }
    out.complete = true;
    return out;
}

bool FileOnly(const Outcome &file) { return file.opened && file.info.format == imageio::ImageFormat::Tiff; }

bool FileBoundOnly(const Outcome &file) { return file.error.find("image data cannot fill") != std::string::npos; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string path = tintara::fuzz::WriteInputFile(data, size);
    const Outcome file = Read(path);
    Outcome stream;
    {
        PipedStdin piped;
        if (!piped.Fill(data, size))
            return 0;
        stream = Read("-");
    }
    if (!stream.error.empty() && stream.error.compare(0, 16, "standard input: ") != 0)
        Fail("a stream's message does not name standard input", stream.error);
    if (FileOnly(file) || (stream.complete && !file.complete && FileBoundOnly(file)))
        return 0;
    if (stream.complete != file.complete)
        Fail(stream.complete ? "a stream read whole where the file fails" : "a stream fails where the file reads whole",
             stream.complete ? file.error : stream.error);
    if (file.complete && (stream.info.format != file.info.format || stream.info.width != file.info.width ||
                          stream.info.height != file.info.height || stream.info.channels != file.info.channels ||
                          stream.info.bitsPerSample != file.info.bitsPerSample || stream.pixels != file.pixels))
        Fail("a stream gives another image than the file");
    return 0;
}
