/*
 * Runs the tool as a child process and captures its output, writes input images in chosen layouts,
 * and computes the pixels a correction should give. RunTool and RunToolOnPipe share one
 * shell-based runner, while RunToolOnTerminal forks the program itself to put one stream on a
 * pseudo-terminal. The image writers go straight to libtiff, libpng or raw bytes, so the tool's
 * own writers are not needed to make its inputs. Pixels are held in host byte order, and the PNG
 * and PNM writers swap them. Expected results come from the exported passes, which need their
 * profile name set before the call.
 */
#include "ToolTestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <lcms2.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "tintara.h"

namespace tooltest {

namespace {

// Wraps text in single quotes, where the shell leaves other characters alone. A quote inside
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string &text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

ScratchDir::ScratchDir() {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/tintara-tools-test-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

ScratchDir::~ScratchDir() {
    std::string command = "rm -rf " + Quote(m_path);
    // Only prints on failure, because an exception leaving a destructor would end the whole test
    // program.
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", m_path.c_str());
}

// Bare names without the directory, and without descending into subdirectories. A directory that
// cannot be opened gives an empty list.
std::vector<std::string> ScratchDir::Files() const {
    std::vector<std::string> names;
    if (DIR *dir = opendir(m_path.c_str())) {
        while (dirent *entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        closedir(dir);
    }
    // readdir promises no order; sorting lets tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// `before` and `stdinFrom` are pasted in as shell syntax, so callers must quote any path inside
// them; the arguments are quoted here.
RunResult RunCommand(const std::vector<std::string> &args, const std::string &before, const std::string &stdinFrom) {
    // The captured streams get a directory of their own, so they never show up when a test lists
    // its ScratchDir.
    ScratchDir capture;
    std::string command = before + " " + Quote(TINTARA_PROGRAM);
    for (const std::string &arg : args)
        command += " " + Quote(arg);
    command += stdinFrom;
    // In a pipeline these redirections belong to the last command, which is the tool, and not to
    // the cat before it.
    command += " >" + Quote(capture.Path("out")) + " 2>" + Quote(capture.Path("err"));
    // The finished command is quoted a second time so that it reaches the inner shell as a single
    // argument.
    std::string shell = "sh -c " + Quote(command);
    int raw = std::system(shell.c_str());
    RunResult result;
    // A pipeline's status is that of its last command, so the tool's own status comes back here.
    // -1 means that the shell did not exit normally.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = ReadFileBytes(capture.Path("out"));
    result.err = ReadFileBytes(capture.Path("err"));
    return result;
}

} // namespace

// Without a stdinFile the tool reads /dev/null and meets the end of input at once, instead of
// waiting on the test runner's own standard input.
RunResult RunTool(const std::vector<std::string> &args, const std::string &stdinFile,
                  const std::string &shellPrefix) {
    return RunCommand(args, shellPrefix, " <" + (stdinFile.empty() ? std::string("/dev/null") : Quote(stdinFile)));
}

// cat makes standard input a real pipe, which cannot be seeked; the redirection in RunTool gives
// the tool a regular file.
RunResult RunToolOnPipe(const std::vector<std::string> &args, const std::string &stdinFile) {
    return RunCommand(args, "cat " + Quote(stdinFile) + " |", "");
}

// Lets a test find out beforehand whether RunToolOnTerminal can work here. `why` is set only when
// the answer is false.
bool PseudoTerminalAvailable(std::string &why) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        why = std::string("no pseudo-terminal can be opened here (posix_openpt: ") + std::strerror(errno) + ")";
        return false;
    }
    // Stays -1 if granting, unlocking or naming the terminal fails, so one check below covers
    // these steps and the open itself.
    int slave = -1;
    if (grantpt(master) == 0 && unlockpt(master) == 0 && ptsname(master))
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    // errno is read before the master is closed, since close may change it.
    if (slave < 0)
        why = std::string("no pseudo-terminal can be opened here (its slave: ") + std::strerror(errno) + ")";
    else
        close(slave);
    close(master);
    return slave >= 0;
}

// Gives the program a pseudo-terminal as standard output or standard error, for behaviour that
// depends on isatty. The parent collects what arrives on the master while the child runs, then
// uses a mark to find the end of the output.
RunResult RunToolOnTerminal(const std::vector<std::string> &args, const std::string &stdinFile,
                            TerminalStream stream) {
    ScratchDir capture;
    // The stream that is not on the terminal goes to a file.
    const std::string filePath = capture.Path("file");
    const bool errors = stream == TerminalStream::Errors;
    const std::string inPath = stdinFile.empty() ? std::string("/dev/null") : stdinFile;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    // The slave stays open in the child until it ends, so reading the master
    // ends exactly then.
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0)
        throw std::runtime_error("cannot open the pseudo-terminal");
    // Owns the strings that argv points into, so it must not grow or go away before execv.
    std::vector<std::string> argStore = {TINTARA_PROGRAM};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &arg : argStore)
        argv.push_back(&arg[0]);
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        int in = open(inPath.c_str(), O_RDONLY);
        int file = open(filePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The child fails with _exit, not exit, so that it does not flush stdio buffers or run
        // exit handlers copied from the test program. Status 127 follows the shell's habit for a
        // command that could not be run.
        if (in < 0 || file < 0 || dup2(in, 0) < 0 || dup2(errors ? file : slave, 1) < 0 ||
            dup2(errors ? slave : file, 2) < 0)
            _exit(127);
        close(master);
        execv(argv[0], argv.data());
        _exit(127);
    }
    RunResult result;
    // Names the field that the terminal's text goes to; the other field is filled from the file at
    // the end.
    std::string &onTerminal = errors ? result.err : result.out;
    // Read while the child runs, so that it never waits on a full terminal.
    int raw = 0;
    char buffer[4096];
    pid_t waited = 0;
    while (child > 0 && waited == 0) {
        pollfd ready = {master, POLLIN, 0};
        // The 50 ms limit matters when the program is silent: the loop still gets round to waitpid
        // and notices that the child has ended.
        if (poll(&ready, 1, 50) > 0 && (ready.revents & POLLIN)) {
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got > 0)
                onTerminal.append(buffer, static_cast<std::size_t>(got));
        }
        // WNOHANG returns 0 while the child runs, its pid once it has ended and -1 on an error.
        // Either of the last two ends the loop, and the check after it tells them apart.
        waited = waitpid(child, &raw, WNOHANG);
    }
    if (child < 0 || waited != child) {
        close(slave);
        close(master);
        throw std::runtime_error("cannot run the program");
    }
    // The slave stays open here until now: when the child's last descriptor
    // of it closes, what it wrote last may still be on its way to the
    // master. A mark written after the child ended arrives after all of it.
    const std::string mark = "<end of the program's output>";
    // The mark holds no newline, so the terminal's output processing, which may turn "\n" into
    // "\r\n", leaves it as written.
    const bool marked = write(slave, mark.data(), mark.size()) == static_cast<ssize_t>(mark.size());
    // The size is tested first because the subtraction is unsigned and would wrap on a shorter
    // text. Looking at the tail of everything read so far also finds a mark that arrived in
    // several pieces.
    while (marked && (onTerminal.size() < mark.size() ||
                      onTerminal.compare(onTerminal.size() - mark.size(), mark.size(), mark) != 0)) {
        // This read may block, unlike the polled one above, because the mark is already written.
        // An interrupted read is tried again; another error or an end of file leaves the loop.
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0)
            onTerminal.append(buffer, static_cast<std::size_t>(got));
        else if (!(got < 0 && errno == EINTR))
            break;
    }
    close(slave);
    close(master);
    if (!marked || onTerminal.size() < mark.size())
        throw std::runtime_error("cannot read the pseudo-terminal");
    // Cuts the mark off again, leaving only what the program wrote.
    onTerminal.resize(onTerminal.size() - mark.size());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    (errors ? result.out : result.err) = ReadFileBytes(filePath);
    return result;
}

std::string ExampleProfile(const std::string &name) { return std::string(TINTARA_EXAMPLES_DIR) + "/" + name; }

// Returns the samples of all channels, so comparing with ExportedPass makes sense only for files
// without extra channels.
std::vector<std::uint8_t> PixelsOf(const std::string &path) {
    Image image;
    std::string error;
    if (!tintara::imageio::ReadImage(path, image, error))
        throw std::runtime_error(error);
    return image.pixels;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFileBytes(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

bool FileExists(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The same seed gives the same bytes on any platform, since the standard fixes the output of
// mt19937. `channels` must be at least 3: the count of extras is an unsigned subtraction and would
// wrap to a huge number.
Image RandomImage(std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint32_t channels,
                  std::uint32_t seed) {
    Image image;
    image.info.width = width;
    image.info.height = height;
    image.info.bitsPerSample = bits;
    image.info.channels = channels;
    image.info.extras.assign(channels - 3, tintara::imageio::ExtraKind::Unspecified);
    image.pixels.resize(image.info.RowBytes() * height);
    std::mt19937 random(seed);
    // Fills bytes rather than samples, so 16-bit samples range over all 65536 values.
    for (std::uint8_t &byte : image.pixels)
        byte = static_cast<std::uint8_t>(random());
    return image;
}

// `index` counts samples, not pixels or bytes: channel s of pixel p is p * channels + s. Depths
// other than 8 are read as 16 bits.
std::uint32_t SampleAt(const Image &image, std::size_t index) {
    if (image.info.bitsPerSample == 8)
        return image.pixels[index];
    std::uint16_t value;
    // memcpy reads the two bytes in host order without needing the byte buffer to be aligned for
    // 16-bit access.
    std::memcpy(&value, &image.pixels[2 * index], 2);
    return value;
}

// Keeps the first three samples of each pixel. With 5 channels of 16 bits it copies 6 bytes out of
// every 10.
std::vector<std::uint8_t> PackedRGB(const Image &image) {
    const std::size_t sampleBytes = image.info.BytesPerSample();
    const std::size_t pixels = std::size_t(image.info.width) * image.info.height;
    std::vector<std::uint8_t> packed(pixels * 3 * sampleBytes);
    for (std::size_t i = 0; i < pixels; ++i)
        std::memcpy(&packed[i * 3 * sampleBytes], &image.pixels[i * image.info.channels * sampleBytes],
                    3 * sampleBytes);
    return packed;
}

// The reference result: runs the library's own pass on a packed copy, leaving `image` unchanged.
// There are four passes, chosen by depth and by `positive`.
std::vector<std::uint8_t> ExportedPass(const Image &image, const std::string &profile, bool positive) {
    std::vector<std::uint8_t> packed = PackedRGB(image);
    const std::uint32_t lines = image.info.height, pixels = image.info.width;
    std::int32_t done = 0;
    if (image.info.bitsPerSample == 8) {
        // The positive and the ordinary pass have separate setters, so the name must go to the one
        // that matches the call below, and before it.
        positive ? SetPosTintaraFileName(profile.c_str()) : SetTintaraFileName(profile.c_str());
        done = positive ? PosTintaraFun(packed.data(), lines, pixels, 0)
                        : TintaraFun(packed.data(), lines, pixels, 0);
    } else {
        // The 16-bit passes take 16-bit samples, so the bytes are moved into a properly typed
        // buffer and back instead of casting the pointer.
        std::vector<std::uint16_t> samples(packed.size() / 2);
        std::memcpy(samples.data(), packed.data(), packed.size());
        positive ? SetPosTintaraFileName(profile.c_str()) : SetTintaraFileName(profile.c_str());
        done = positive ? PosTintaraFun30_36(samples.data(), lines, pixels, 0)
                        : TintaraFun30_36(samples.data(), lines, pixels, 0);
        std::memcpy(packed.data(), samples.data(), packed.size());
    }
    // A pass returns 1 on success. Anything else throws, so that uncorrected pixels are never
    // handed out as the expected ones.
    if (done != 1)
        throw std::runtime_error("the exported pass refused " + profile);
    return packed;
}

std::string SrgbIccProfile() {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    // With no buffer, Little CMS only reports the size needed; the second call fills a string of
    // that length.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(profile, &bytes[0], &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Writes the image in the layout asked for, with tags set before the pixel data because libtiff
// needs them to encode it.
void WriteTiffDirect(const std::string &path, const Image &image, const TiffLayout &layout) {
    const auto &info = image.info;
    // "wb" makes a big-endian file and "wl" a little-endian one. libtiff swaps on writing where
    // needed, so samples are passed in host order either way.
    TIFF *tif = TIFFOpen(path.c_str(), layout.bigEndian ? "wb" : "wl");
    if (!tif)
        throw std::runtime_error("cannot write " + path);
    const std::uint16_t channels = static_cast<std::uint16_t>(info.channels);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, info.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, info.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(info.bitsPerSample));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, layout.sampleFormat);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.photometric);
    if (layout.photometric == PHOTOMETRIC_SEPARATED)
        TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, layout.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.compression);
    if (!layout.extraKinds.empty())
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(layout.extraKinds.size()),
                     layout.extraKinds.data());
    if (layout.withMetadata) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_RIGHTTOP);
        TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, "film strip 3, frame 12");
        std::string icc = SrgbIccProfile();
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(icc.size()), icc.data());
    }
    const std::size_t sampleBytes = info.BytesPerSample();
    const std::uint16_t planes = layout.planar ? channels : 1;
    // Interleaved data is one plane with `channels` samples a pixel; planar data is `channels`
    // planes with one. The two loops below rely on this pair to handle both alike.
    const std::size_t pieceSamples = layout.planar ? 1 : channels;
    // One plane (or all samples) of a rectangle, taken from the image.
    auto gather = [&](std::uint16_t plane, std::uint32_t x0, std::uint32_t y0, std::uint32_t w,
                      std::uint32_t h, std::uint32_t stride, std::vector<std::uint8_t> &out) {
        // Zeroed first, because a tile may reach past the image. With 16-wide tiles on a 37-wide
        // image, the third starts at 32, gets 5 columns of pixels and keeps 11 of zeros.
        out.assign(std::size_t(stride) * h * pieceSamples * sampleBytes, 0);
        for (std::uint32_t y = 0; y < h && y0 + y < info.height; ++y)
            for (std::uint32_t x = 0; x < w && x0 + x < info.width; ++x)
                for (std::size_t s = 0; s < pieceSamples; ++s) {
                    // Either `plane` or `s` is 0, depending on the layout, so the sum picks the
                    // right sample in both. For plane 2 of a 3-channel image, pixel 1 of row 0 is
                    // sample 1 * 3 + 2 = 5.
                    std::size_t source =
                        ((std::size_t(y0 + y) * info.width + x0 + x) * channels + plane + s) * sampleBytes;
                    // Uses the stride of the piece and not the image's width, so a tile cut by the
                    // right edge still has full-length rows.
                    std::size_t target = ((std::size_t(y) * stride + x) * pieceSamples + s) * sampleBytes;
                    std::memcpy(&out[target], &image.pixels[source], sampleBytes);
                }
    };
    std::vector<std::uint8_t> piece;
    if (layout.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, layout.tileWidth);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, layout.tileLength);
        for (std::uint16_t plane = 0; plane < planes; ++plane)
            for (std::uint32_t y = 0; y < info.height; y += layout.tileLength)
                for (std::uint32_t x = 0; x < info.width; x += layout.tileWidth) {
                    gather(plane, x, y, layout.tileWidth, layout.tileLength, layout.tileWidth, piece);
                    TIFFWriteTile(tif, piece.data(), x, y, 0, plane);
                }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
        // One plane is finished before the next begins and rows go in order, as libtiff's scanline
        // writing needs for compressed data.
        for (std::uint16_t plane = 0; plane < planes; ++plane)
            for (std::uint32_t y = 0; y < info.height; ++y) {
                gather(plane, 0, y, info.width, 1, info.width, piece);
                TIFFWriteScanline(tif, piece.data(), y, plane);
            }
    }
    // Closing also writes the directory that holds the tags; without it the file would not be
    // readable.
    TIFFClose(tif);
}

// The pixel buffer is read according to the colour type written, not only by the image's channel
// count, which lets tests turn an RGB image into grey or palette files.
void WritePngDirect(const std::string &path, const Image &image, const PngLayout &layout) {
    const auto &info = image.info;
    std::FILE *file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop pngInfo = png_create_info_struct(png);
    // libpng reports an error by jumping back to this setjmp, which then returns non-zero, so a
    // failure in the calls below also ends in this exception.
    if (!file || !png || !pngInfo || setjmp(png_jmpbuf(png)))
        throw std::runtime_error("cannot write " + path);
    png_init_io(png, file);
    // libpng's own default (a million pixels a side) is below the sides the
    // readers must take.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    // A negative colourType means that the channel count decides: 4 gives RGBA, anything else RGB.
    int colour = layout.colourType >= 0
                     ? layout.colourType
                     : (info.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
    png_set_IHDR(png, pngInfo, info.width, info.height, static_cast<int>(info.bitsPerSample), colour,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::string icc = SrgbIccProfile();
    if (layout.withMetadata) {
        // 300 dots an inch in PNG's unit: 300 / 0.0254 is about 11811 pixels a metre.
        png_set_pHYs(png, pngInfo, 11811, 11811, PNG_RESOLUTION_METER);
        png_text text[2] = {};
        text[0].compression = PNG_TEXT_COMPRESSION_NONE;
        text[0].key = const_cast<char *>("Description");
        text[0].text = const_cast<char *>("slide 7, Kodachrome box");
        text[1].compression = PNG_TEXT_COMPRESSION_NONE;
        text[1].key = const_cast<char *>("Author");
        text[1].text = const_cast<char *>("A. Scanner");
        png_set_text(png, pngInfo, text, 2);
        png_set_iCCP(png, pngInfo, "sRGB", 0, reinterpret_cast<png_const_bytep>(icc.data()),
                     static_cast<png_uint_32>(icc.size()));
    }
    // The samples become indexes into a grey ramp. All 256 entries are there, so any 8-bit value
    // is a valid index.
    if (colour == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[256];
        for (int i = 0; i < 256; ++i)
            palette[i] = {static_cast<png_byte>(i), static_cast<png_byte>(i), static_cast<png_byte>(i)};
        png_set_PLTE(png, pngInfo, palette, 256);
    }
    if (layout.hasColourKey) {
        png_color_16 key = {};
        key.red = layout.colourKey[0];
        key.green = layout.colourKey[1];
        key.blue = layout.colourKey[2];
        // For an RGB image tRNS names one colour that counts as transparent. The null pointer and
        // the 0 fill the place of the alpha list that palette images use.
        png_set_tRNS(png, pngInfo, nullptr, 0, &key);
    }
    png_write_info(png, pngInfo);
    // PNG stores 16-bit samples big-endian; the image holds host order.
    std::vector<std::uint8_t> row;
    // With Adam7 libpng asks for seven passes, and it must be given every row in each of them; it
    // picks out the pixels a pass needs.
    const int passes = layout.interlaced ? png_set_interlace_handling(png) : 1;
    // Palette and grey images use one sample a pixel, so their rows lie closer together in the
    // buffer than RGB rows: 8 bytes instead of 24 for 8 pixels of 8 bits.
    const std::size_t rowBytes = colour == PNG_COLOR_TYPE_PALETTE || colour == PNG_COLOR_TYPE_GRAY
                                     ? std::size_t(info.width) * info.BytesPerSample()
                                     : info.RowBytes();
    for (int pass = 0; pass < passes; ++pass)
        for (std::uint32_t y = 0; y < info.height; ++y) {
            // Swaps a copy, so the image stays unchanged and later interlace passes start from
            // host order again.
            row.assign(&image.pixels[y * rowBytes], &image.pixels[y * rowBytes] + rowBytes);
            if (info.bitsPerSample == 16)
                for (std::size_t i = 0; i < row.size(); i += 2) {
                    std::uint16_t v;
                    std::memcpy(&v, &row[i], 2);
                    // Shifting the value, not exchanging bytes, gives the right order on any host:
                    // 0x1234 becomes 0x12, 0x34.
                    row[i] = static_cast<std::uint8_t>(v >> 8);
                    row[i + 1] = static_cast<std::uint8_t>(v & 0xFF);
                }
            png_write_row(png, row.data());
        }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &pngInfo);
    std::fclose(file);
}

namespace {

// PNG stores its integers with the high byte first: 45 becomes 00 00 00 2D.
std::string BigEndian32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// Builds length, kind, data and checksum. `kind` must have four characters; the length counts the
// data alone, while the checksum covers the kind as well.
std::string PngChunk(const char *kind, const std::string &data) {
    const std::string body = std::string(kind, 4) + data;
    // CRC-32 bit by bit, starting from all ones and inverted at the end. The subtraction gives a
    // mask of all ones when the low bit is set and 0 otherwise, so the polynomial is applied only
    // then.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : body) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return BigEndian32(static_cast<std::uint32_t>(data.size())) + body + BigEndian32(~crc);
}

} // namespace

// A PNG whose header and checksums are right but whose image data is sixteen filler bytes, so it
// stays tiny whatever size it declares. The length 5 is given explicitly because the header bytes
// include zeros, which would otherwise end the string.
std::string InterlacedPngHeader(std::uint32_t width, std::uint32_t height) {
    // 16 bits, RGBA, deflate, standard filters, Adam7.
    const std::string header =
        BigEndian32(width) + BigEndian32(height) + std::string("\x10\x06\x00\x00\x01", 5);
    return "\x89PNG\r\n\x1a\n" + PngChunk("IHDR", header) + PngChunk("IDAT", std::string(16, 'x')) +
           PngChunk("IEND", "");
}

// Needs an image of exactly three channels, since it writes the first width * height * 3 samples
// in a row. The comment in the header makes readers skip one before the size.
void WritePnmDirect(const std::string &path, const Image &image) {
    const auto &info = image.info;
    std::string bytes = "P6\n# written by the test\n" + std::to_string(info.width) + " " +
                        std::to_string(info.height) + "\n" + (info.bitsPerSample == 8 ? "255" : "65535") +
                        "\n";
    const std::size_t samples = std::size_t(info.width) * info.height * 3;
    for (std::size_t i = 0; i < samples; ++i) {
        std::uint32_t v = SampleAt(image, i);
        // PNM stores 16-bit samples high byte first, so the high byte goes out before the low one;
        // 8-bit images write only the low byte.
        if (info.bitsPerSample == 16)
            bytes += static_cast<char>(v >> 8);
        bytes += static_cast<char>(v & 0xFF);
    }
    WriteFileBytes(path, bytes);
}

} // namespace tooltest
