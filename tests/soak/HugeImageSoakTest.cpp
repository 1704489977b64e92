// `tintara correct` on an 8-bit image of more than 2^32 samples gives the
// same pixels as correcting each of its bands as an image of its own: no
// sample count, offset or row index may wrap at 32 bits. Needs about 11 GB
// of disk in TINTARA_SOAK_DIR (default: the build folder); only built with
// -DTINTARA_SOAK_HUGE=ON (scripts/soak.sh).
#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// 65536 x 21846 RGB pixels: 4 295 098 368 samples, 2^32 + 131 072.
constexpr std::uint64_t kWidth = 65536;
constexpr std::uint64_t kHeight = 21846;
constexpr std::uint64_t kRowBytes = kWidth * 3;
constexpr std::uint64_t kBands = 8;

std::string WorkDir() {
    const char *dir = std::getenv("TINTARA_SOAK_DIR");
    return dir && *dir ? dir : TINTARA_SOAK_DEFAULT_DIR;
}

// Rows of noise from a generator seeded by the row's index: the content
// of any row can be made again without the file.
void MakeRow(std::uint64_t row, std::vector<unsigned char> &bytes) {
    std::uint64_t state = 0x9E3779B97F4A7C15ull * (row + 1);
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::memcpy(bytes.data() + i, &state, 8);
    }
}

bool WritePpm(const std::string &path, std::uint64_t firstRow, std::uint64_t rows) {
    std::FILE *out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    std::fprintf(out, "P6\n%llu %llu\n255\n", static_cast<unsigned long long>(kWidth),
                 static_cast<unsigned long long>(rows));
    std::vector<unsigned char> bytes(kRowBytes);
    bool ok = true;
    for (std::uint64_t r = firstRow; ok && r < firstRow + rows; ++r) {
        MakeRow(r, bytes);
        ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    }
    return std::fclose(out) == 0 && ok;
}

// Opens a binary PPM and leaves the file at its first sample.
std::FILE *OpenPpm(const std::string &path, std::uint64_t &width, std::uint64_t &height) {
    std::FILE *in = std::fopen(path.c_str(), "rb");
    if (!in)
        return nullptr;
    auto number = [in]() -> std::uint64_t {
        int c = std::fgetc(in);
        while (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '#') {
            if (c == '#')
                while (c != '\n' && c != EOF)
                    c = std::fgetc(in);
            c = std::fgetc(in);
        }
        std::uint64_t value = 0;
        for (; c >= '0' && c <= '9'; c = std::fgetc(in))
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
        return value; // the one whitespace after the number is consumed
    };
    if (std::fgetc(in) != 'P' || std::fgetc(in) != '6') {
        std::fclose(in);
        return nullptr;
    }
    width = number();
    height = number();
    if (number() != 255) {
        std::fclose(in);
        return nullptr;
    }
    return in;
}

int Correct(const std::string &input, const std::string &output) {
    const std::string command = std::string("'") + TINTARA_TOOL_PATH + "' correct -q -p '" +
                                TINTARA_EXAMPLES_DIR + "/example.ini' -o '" + output + "' '" + input + "'";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(HugeImageSoak, MoreThanTwoToThe32SamplesCorrectLikeTheirBands) {
    static_assert(kWidth * kHeight * 3 > (1ull << 32), "the image must pass 2^32 samples");
    const std::string dir = WorkDir() + "/huge-image";
    std::filesystem::create_directories(dir);
    struct statvfs space {};
    ASSERT_EQ(statvfs(dir.c_str(), &space), 0);
    const std::uint64_t freeBytes = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
    if (freeBytes < 11ull * 1000 * 1000 * 1000)
        GTEST_SKIP() << "needs 11 GB free in " << dir << ", has " << freeBytes / 1000000 << " MB";

    const std::string input = dir + "/huge.ppm";
    const std::string output = dir + "/huge-corrected.ppm";
    ASSERT_TRUE(WritePpm(input, 0, kHeight));
    ASSERT_EQ(Correct(input, output), 0);
    std::filesystem::remove(input);

    std::uint64_t width = 0, height = 0;
    std::FILE *whole = OpenPpm(output, width, height);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);

    // The bands in order; the last one holds the row that crosses sample
    // 2^32 and the rows after it.
    std::vector<unsigned char> expected(kRowBytes), actual(kRowBytes), original(kRowBytes);
    std::uint64_t changed = 0;
    for (std::uint64_t band = 0; band < kBands; ++band) {
        const std::uint64_t first = kHeight * band / kBands;
        const std::uint64_t rows = kHeight * (band + 1) / kBands - first;
        SCOPED_TRACE("rows " + std::to_string(first) + " to " + std::to_string(first + rows - 1));
        const std::string bandInput = dir + "/band.ppm";
        const std::string bandOutput = dir + "/band-corrected.ppm";
        ASSERT_TRUE(WritePpm(bandInput, first, rows));
        ASSERT_EQ(Correct(bandInput, bandOutput), 0);
        std::uint64_t bandWidth = 0, bandHeight = 0;
        std::FILE *part = OpenPpm(bandOutput, bandWidth, bandHeight);
        ASSERT_NE(part, nullptr);
        ASSERT_EQ(bandHeight, rows);
        for (std::uint64_t r = 0; r < rows; ++r) {
            ASSERT_EQ(std::fread(expected.data(), 1, kRowBytes, part), kRowBytes);
            ASSERT_EQ(std::fread(actual.data(), 1, kRowBytes, whole), kRowBytes);
            ASSERT_EQ(std::memcmp(actual.data(), expected.data(), kRowBytes), 0) << "row " << first + r;
            if (r == 0) {
                MakeRow(first, original);
                changed += std::memcmp(actual.data(), original.data(), kRowBytes) != 0;
            }
        }
        std::fclose(part);
        std::filesystem::remove(bandInput);
        std::filesystem::remove(bandOutput);
    }
    EXPECT_EQ(std::fgetc(whole), EOF);
    std::fclose(whole);
    std::filesystem::remove(output);
    EXPECT_EQ(changed, kBands) << "the profile must change the pixels for the comparison to mean anything";
}
