// Small damaged files whose headers claim huge buffers are refused as
// damage within a few tens of megabytes: counted through operator new (the
// readers' own buffers), and in a child process whose address space is
// limited (everything, libtiff's and libpng's buffers too).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "CountingAllocator.h"
#include "ToolTestSupport.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TINTARA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TINTARA_SANITIZED 1
#endif
#endif

namespace {

using namespace tooltest;
namespace imageio = tintara::imageio;

constexpr std::size_t kMegabyte = 1u << 20;
// "A few tens of megabytes": the readers' floor for data not yet seen is
// 16 MiB a buffer.
constexpr std::size_t kBound = 40 * kMegabyte;

// Planar strips of 1024 rows, 2730 x 1024 pixels (8 MiB) of black
// compressed to a few kilobytes, the first strip's data damaged: the reader
// obtains its block of 8 MiB, then finds the damage.
void WriteDamagedPlanarStrips(const std::string &path) {
    Image black = RandomImage(2730, 1024, 8, 3, 1);
    std::fill(black.pixels.begin(), black.pixels.end(), std::uint8_t(0));
    TiffLayout layout;
    layout.planar = true;
    layout.compression = COMPRESSION_ADOBE_DEFLATE;
    layout.rowsPerStrip = 1024;
    WriteTiffDirect(path, black, layout);
    std::string bytes = ReadFileBytes(path);
    for (std::size_t i = 40; i < 104; ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    WriteFileBytes(path, bytes);
}

// An interlaced PNG of 4000 x 4000 16-bit RGBA pixels (122 MiB decoded) in
// a few dozen bytes of a file.
void WriteHugeInterlacedPng(const std::string &path) {
    WriteFileBytes(path, InterlacedPngHeader(4000, 4000));
}

struct Damaged {
    const char *name;
    const char *seeds; // the fuzz seeds' folder holding file, or null: written here
    const char *file;
    const char *expected; // in the message
};

constexpr const char *kTiffSeeds = TINTARA_TIFF_SEEDS_DIR;
constexpr const char *kPngSeeds = TINTARA_PNG_SEEDS_DIR;

std::string Prepare(const Damaged &c, ScratchDir &dir) {
    const std::string name = c.name;
    if (c.seeds)
        return std::string(c.seeds) + "/" + c.file;
    const std::string path = dir.Path(c.file);
    if (name == "damaged_planar_strips")
        WriteDamagedPlanarStrips(path);
    else if (name == "huge_interlaced_png")
        WriteHugeInterlacedPng(path);
    else if (name == "forged_pnm_size")
        WriteFileBytes(path, "P6\n1048576 1048576\n65535\n" + std::string(512, 'x'));
    return path;
}

const Damaged kDamaged[] = {
    {"huge_tile_width", kTiffSeeds, "tiled-huge-tile-width.tif",
     "damaged TIFF: tiles of 1073741833 x 16 pixels are far wider than the image (4 x 1700)"},
    {"tile_wider_than_image", kTiffSeeds, "tiled-tile-wider-than-image.tif",
     "damaged TIFF: tiles of 65520 x 2048 pixels are far wider than the image (4 x 1700)"},
    {"largest_image_in_one_strip", kTiffSeeds, "strip-of-the-largest-image.tif", "damaged TIFF: "},
    {"damaged_planar_strips", nullptr, "strips.tif", "damaged TIFF: "},
    {"huge_interlaced_png", nullptr, "huge.png", "damaged PNG: image data cannot fill 4000 x 4000 pixels"},
    // 41 bytes whose eXIf chunk claims 64 MiB, which libpng obtains before
    // reading the chunk (found by fuzzing).
    {"exif_claims_64mb", kPngSeeds, "exif-chunk-claims-64mb.png", "damaged PNG: "},
    {"forged_pnm_size", nullptr, "huge.ppm", "truncated PPM"},
};

void PrintTo(const Damaged &c, std::ostream *os) { *os << c.name; }

class SmallDamagedFile : public ::testing::TestWithParam<Damaged> {};

TEST_P(SmallDamagedFile, RefusedWithinAFewTensOfMegabytes) {
    const Damaged &c = GetParam();
    ScratchDir dir;
    const std::string path = Prepare(c, dir);
    imageio::Image image;
    std::string error;
    alloc::ResetPeak();
    const bool read = imageio::ReadImage(path, image, error);
    const std::size_t peak = alloc::PeakSinceReset();
    EXPECT_FALSE(read);
    EXPECT_NE(error.find(path + ": " + c.expected), std::string::npos) << error;
    EXPECT_LT(peak, kBound) << error;
}

#if !defined(TINTARA_SANITIZED)
std::uint64_t AddressSpaceInUse() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == "VmSize:") {
            std::uint64_t kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024;
        }
    return 0;
}

// In the death-test child: reads path with the address space limited to
// the bound beyond what is in use; exits with 0 when it was refused as
// damage (not for want of memory).
[[noreturn]] void ReadWithLittleMemory(const std::string &path, const std::string &expected) {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(AddressSpaceInUse() + kBound);
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        _exit(2);
    imageio::Image image;
    std::string error;
    const bool read = imageio::ReadImage(path, image, error);
    std::fprintf(stderr, "%s\n", error.c_str());
    _exit(!read && error.find(expected) != std::string::npos ? 0 : 1);
}
#endif

TEST_P(SmallDamagedFile, RefusedInALimitedAddressSpace) {
#if defined(TINTARA_SANITIZED)
    GTEST_SKIP() << "sanitizers reserve address space beyond any limit this test could set";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Damaged &c = GetParam();
    ScratchDir dir;
    const std::string path = Prepare(c, dir);
    EXPECT_EXIT(ReadWithLittleMemory(path, path + ": " + c.expected), ::testing::ExitedWithCode(0), "");
#endif
}

INSTANTIATE_TEST_SUITE_P(Files, SmallDamagedFile, ::testing::ValuesIn(kDamaged),
                         [](const ::testing::TestParamInfo<Damaged> &param) { return param.param.name; });

} // namespace
