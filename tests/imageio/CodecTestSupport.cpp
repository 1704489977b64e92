/*
 * Makes repeatable test images and moves them to and from disk by two independent routes, so that
 * a fault in the library's own codecs cannot cancel itself out. ScanImage builds packed pixels,
 * WriteThrough sends them through the library's writer, and the Decode functions read files back
 * with libtiff, libpng or libjpeg directly. The two functions ending in Libtiff and Libpng go the
 * other way and encode an Image without the library. 16-bit samples lie in host byte order in
 * memory throughout, and failures to encode or decode surface as std::runtime_error.
 */
#include "CodecTestSupport.h"

#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace codectest {

TempDir::TempDir() {
    // An empty TMPDIR counts as unset, so the directory then goes under /tmp rather than at the
    // file system root.
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tintara-imageio-test-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs a writable, null-terminated
    // copy of the pattern; the finished name is read back from the same buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = name.data();
}

// Removes the directory with everything the test left in it. A failure is only printed, because
// throwing from a destructor would end the test program.
TempDir::~TempDir() {
    std::string command = "rm -rf '" + m_path + "'";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "cannot remove %s\n", m_path.c_str());
}

// Each sample is a gradient plus a few bits of noise from a xorshift generator. The generator
// steps once per sample in row, column, channel order, so the same arguments give the same pixels
// on every run.
Image ScanImage(std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint32_t channels,
                std::uint32_t seed) {
    Image image;
    image.info.width = width;
    image.info.height = height;
    image.info.bitsPerSample = bits;
    image.info.channels = channels;
    if (channels == 4)
        image.info.extras.assign(1, tintara::imageio::ExtraKind::UnassociatedAlpha);
    image.pixels.resize(image.info.RowBytes() * height);
    // Xorshift would stay at zero for ever if it started there. The seed fills both halves of the
    // word while the halves of the constant differ, so no seed can cancel it to zero.
    std::uint64_t state = 0x9E3779B97F4A7C15ull ^ (std::uint64_t(seed) << 32 | seed);
    // Leaves headroom for the noise: the gradient stays below 65280 or 248, and noise adds at most
    // 255 or 7, so the sum cannot wrap in its sample type.
    const std::uint32_t top = bits == 16 ? 65535 - 255 : 255 - 7;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (std::uint32_t c = 0; c < channels; ++c) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                // The x term is weighted c + 1 and the y term 1, and dividing by c + 2 keeps the
                // result below top while giving each channel its own slope. For a 33 x 17 image of
                // 8 bits, the first sample is 248 * (1/34 + 1/18) / 2, cut to 10, before noise.
                const std::uint32_t smooth = static_cast<std::uint32_t>(
                    double(top) * ((x + 1.0) * (c + 1) / (width + 1.0) + (y + 1.0) / (height + 1.0)) / (c + 2));
                // Takes the top bits of the state: 8 of them for 16-bit samples, 3 for 8-bit ones.
                const std::uint32_t noise = static_cast<std::uint32_t>(state >> (bits == 16 ? 56 : 61));
                const std::size_t index = (std::size_t(y) * width + x) * channels + c;
                if (bits == 16) {
                    const std::uint16_t v = static_cast<std::uint16_t>(smooth + noise);
                    std::memcpy(&image.pixels[index * 2], &v, 2);
                } else {
                    image.pixels[index] = static_cast<std::uint8_t>(smooth + noise);
                }
            }
    return image;
}

// Feeds the writer in blocks that need not match any strip or block size of the format. The step
// must be above zero, since the row counter advances by it.
void WriteThrough(const std::string &path, const Image &image, const tintara::imageio::WriteOptions &options,
                  std::uint32_t step) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot open " + path);
    std::string error;
    auto writer = tintara::imageio::CreateImageWriter(file, path, image.info, options, error);
    bool ok = writer != nullptr;
    const std::size_t rowBytes = image.info.RowBytes();
    for (std::uint32_t row = 0; ok && row < image.info.height; row += step) {
        // The last block may be short: 17 rows in steps of 7 go out as 7, 7 and 3.
        const std::uint32_t count = std::min(step, image.info.height - row);
        ok = writer->WriteRows(image.pixels.data() + row * rowBytes, count, error);
    }
    ok = ok && writer->Finish(error);
    // The writer was given this FILE, so it is destroyed before the file is closed, on failure as
    // well as on success.
    writer.reset();
    // Buffered data may reach the disk only here, so a failed close counts as a failed write.
    if (std::fclose(file) != 0)
        ok = false;
    if (!ok)
        throw std::runtime_error("writing " + path + " failed: " + error);
}

// Returns the file's bytes unchanged by any text translation. A file that cannot be opened gives
// an empty string, not an exception.
std::string FileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Decodes strip after strip into one buffer; libtiff has already undone compression, predictor and
// file byte order by then. Tiled and planar files are refused, because their decoded blocks cannot
// simply be laid end to end as rows.
Image DecodeTiff(const std::string &path, TiffFacts *facts) {
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        throw std::runtime_error("libtiff cannot open " + path);
    Image image;
    // The predictor starts at 1, meaning none, and keeps that value for codecs whose predictor tag
    // is not queried.
    std::uint16_t bits = 0, samples = 0, compression = 0, predictor = 1, planar = 1;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &image.info.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &image.info.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    // Only codecs that take a predictor know its tag.
    if (compression != COMPRESSION_NONE && compression != COMPRESSION_PACKBITS)
        TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &predictor);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (facts) {
        facts->compression = compression;
        facts->predictor = predictor;
        facts->bigTiff = TIFFIsBigTIFF(tif) != 0;
    }
    image.info.bitsPerSample = bits;
    image.info.channels = samples;
    if (planar != PLANARCONFIG_CONTIG || TIFFIsTiled(tif)) {
        TIFFClose(tif);
        throw std::runtime_error(path + ": not chunky strips");
    }
    const std::size_t total = image.info.RowBytes() * image.info.height;
    image.pixels.resize(total);
    std::size_t at = 0;
    for (tstrip_t strip = 0; strip < TIFFNumberOfStrips(tif); ++strip) {
        // The size passed is the room left in the buffer, so a strip cannot be written past its
        // end. The return value is the number of bytes decoded, which is smaller for a short last
        // strip.
        tmsize_t got = TIFFReadEncodedStrip(tif, strip, image.pixels.data() + at,
                                            static_cast<tmsize_t>(total - at));
        if (got < 0) {
            TIFFClose(tif);
            throw std::runtime_error(path + ": libtiff cannot decode strip " + std::to_string(strip));
        }
        at += static_cast<std::size_t>(got);
    }
    TIFFClose(tif);
    // Strips that decode without error can still hold too little data, which would leave zeros at
    // the end of the image.
    if (at != total)
        throw std::runtime_error(path + ": strips hold " + std::to_string(at) + " bytes, not " +
                                 std::to_string(total));
    return image;
}

Image DecodePng(const std::string &path) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw std::runtime_error("cannot open " + path);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Image image;
    // With no error handler given, libpng reports an error by jumping back here, where the read
    // structures and the file are released before the exception is thrown.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        throw std::runtime_error("libpng cannot decode " + path);
    }
    png_init_io(png, file);
    png_read_info(png, info);
    image.info.width = png_get_image_width(png, info);
    image.info.height = png_get_image_height(png, info);
    image.info.bitsPerSample = png_get_bit_depth(png, info);
    image.info.channels = png_get_channels(png, info);
    // PNG stores 16-bit samples with the high byte first. The first byte of the value 1 is 1 only
    // on a little-endian host, and only there are the bytes swapped.
    const std::uint16_t probe = 1;
    std::uint8_t first;
    std::memcpy(&first, &probe, 1);
    if (image.info.bitsPerSample == 16 && first == 1)
        png_set_swap(png);
    // Puts the swap into effect, so it must follow png_set_swap and come before the first row is
    // read.
    png_read_update_info(png, info);
    image.pixels.resize(image.info.RowBytes() * image.info.height);
    for (std::uint32_t y = 0; y < image.info.height; ++y)
        png_read_row(png, image.pixels.data() + y * image.info.RowBytes(), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return image;
}

namespace {

// The manager must stay the first member: libjpeg hands back only a pointer to it, and OnJpegError
// casts that pointer to the whole struct to reach the jump buffer.
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Replaces libjpeg's default handler, which ends the process. An error_exit handler must not
// return, so it jumps back into DecodeJpeg.
void OnJpegError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegFailure *>(cinfo->err)->jump, 1); }

} // namespace

// Always yields 8-bit RGB. Only fatal errors are turned into exceptions; libjpeg's warnings, such
// as the one for data that ends early, let decoding run on.
Image DecodeJpeg(const std::string &path) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw std::runtime_error("cannot open " + path);
    jpeg_decompress_struct jpeg{};
    JpegFailure failure{};
    jpeg.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = OnJpegError;
    Image image;
    // Set before the decompressor is created, so an error during creation also lands here; the
    // error manager is installed earlier still because creation already uses it.
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&jpeg);
        std::fclose(file);
        throw std::runtime_error("libjpeg cannot decode " + path);
    }
    jpeg_create_decompress(&jpeg);
    jpeg_stdio_src(&jpeg, file);
    jpeg_read_header(&jpeg, TRUE);
    // jpeg_read_header picks a default output colour space, so this choice must come after it and
    // before decompression starts.
    jpeg.out_color_space = JCS_RGB;
    jpeg_start_decompress(&jpeg);
    image.info.width = jpeg.output_width;
    image.info.height = jpeg.output_height;
    image.info.bitsPerSample = 8;
    image.info.channels = 3;
    image.pixels.resize(image.info.RowBytes() * image.info.height);
    while (jpeg.output_scanline < jpeg.output_height) {
        // libjpeg advances output_scanline itself, so it serves both as loop counter and as row
        // index into the buffer.
        JSAMPROW row = image.pixels.data() + jpeg.output_scanline * image.info.RowBytes();
        jpeg_read_scanlines(&jpeg, &row, 1);
    }
    jpeg_finish_decompress(&jpeg);
    jpeg_destroy_decompress(&jpeg);
    std::fclose(file);
    return image;
}

// Covers strips or tiles, each chunky or planar. The arguments rowsPerStrip and tileSize each
// matter for one layout only, and tile sides must be multiples of 16 as TIFF requires.
void WriteTiffWithLibtiff(const std::string &path, const Image &image, std::uint16_t compression,
                          std::uint16_t predictor, std::uint32_t rowsPerStrip, bool tiled, bool planar,
                          std::uint32_t tileSize) {
    const auto &info = image.info;
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        throw std::runtime_error("libtiff cannot create " + path);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, info.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, info.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(info.bitsPerSample));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(info.channels));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    if (info.channels == 4) {
        std::uint16_t kind = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    // The predictor tag belongs to the codec, so it can be set only once the compression is known.
    if (predictor != PREDICTOR_NONE)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, predictor);
    const std::size_t sampleBytes = info.BytesPerSample();
    const std::size_t channels = info.channels;
    auto sampleAt = [&](std::uint32_t x, std::uint32_t y, std::size_t c) {
        return image.pixels.data() + ((std::size_t(y) * info.width + x) * channels + c) * sampleBytes;
    };
    bool ok = true;
    if (tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, tileSize);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, tileSize);
        // One copy moves a single sample in planar files and a whole pixel in chunky ones, where
        // the only plane is 0 and sampleAt therefore points at the pixel's first sample.
        const std::size_t pixelBytes = planar ? sampleBytes : channels * sampleBytes;
        std::vector<std::uint8_t> tile(std::size_t(tileSize) * tileSize * pixelBytes);
        const std::size_t planes = planar ? channels : 1;
        for (std::size_t plane = 0; plane < planes; ++plane)
            for (std::uint32_t y0 = 0; y0 < info.height; y0 += tileSize)
                for (std::uint32_t x0 = 0; x0 < info.width; x0 += tileSize) {
                    // Tiles are written full-sized even over the edge. For width 37 and tile size
                    // 16 the last column starts at 32, holding 5 image columns and 11 of zeros.
                    std::fill(tile.begin(), tile.end(), 0);
                    for (std::uint32_t y = y0; y < std::min(info.height, y0 + tileSize); ++y)
                        for (std::uint32_t x = x0; x < std::min(info.width, x0 + tileSize); ++x)
                            std::memcpy(&tile[(std::size_t(y - y0) * tileSize + (x - x0)) * pixelBytes],
                                        sampleAt(x, y, plane), pixelBytes);
                    ok = ok && TIFFWriteTile(tif, tile.data(), x0, y0, 0, static_cast<std::uint16_t>(plane)) >= 0;
                }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        std::vector<std::uint8_t> row;
        const std::size_t planes = planar ? channels : 1;
        for (std::size_t plane = 0; plane < planes; ++plane)
            for (std::uint32_t y = 0; y < info.height; ++y) {
                if (planar) {
                    row.resize(info.width * sampleBytes);
                    for (std::uint32_t x = 0; x < info.width; ++x)
                        std::memcpy(&row[x * sampleBytes], sampleAt(x, y, plane), sampleBytes);
                } else {
                    // Copied because libtiff may change the buffer it is given, for instance when
                    // applying a predictor, and the image is const.
                    row.assign(sampleAt(0, y, 0), sampleAt(0, y, 0) + info.RowBytes());
                }
                ok = ok && TIFFWriteScanline(tif, row.data(), y, static_cast<std::uint16_t>(plane)) >= 0;
            }
    }
    // Closes the file before any exception leaves, so a failed write does not keep the handle
    // open.
    TIFFClose(tif);
    if (!ok)
        throw std::runtime_error("libtiff cannot write " + path);
}

void WritePngWithLibpng(const std::string &path, const Image &image) {
    const auto &info = image.info;
    std::FILE *file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop pngInfo = png_create_info_struct(png);
    // A later libpng error jumps back into this condition with a non-zero value, so failures in
    // setup and in encoding end in the same exception. The null tests come first because
    // png_jmpbuf needs a valid structure.
    if (!file || !png || !pngInfo || setjmp(png_jmpbuf(png)))
        throw std::runtime_error("libpng cannot write " + path);
    png_init_io(png, file);
    png_set_IHDR(png, pngInfo, info.width, info.height, static_cast<int>(info.bitsPerSample),
                 info.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, pngInfo);
    const std::uint16_t probe = 1;
    std::uint8_t first;
    std::memcpy(&first, &probe, 1);
    // The rows are in host order, so a little-endian host asks libpng to swap each 16-bit sample
    // on the way out.
    if (info.bitsPerSample == 16 && first == 1)
        png_set_swap(png);
    for (std::uint32_t y = 0; y < info.height; ++y)
        png_write_row(png, image.pixels.data() + y * info.RowBytes());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &pngInfo);
    std::fclose(file);
}

} // namespace codectest
