// The INI value reader and the integer-list reader on arbitrary bytes. Every
// read must stay inside its buffer, and ReadIntList must store exactly the
// pieces of the value that the value reader gives for the same key.
//
// Built twice. fuzz_profile_reader makes every query of the loader on lines
// a little longer than the largest buffer; fuzz_profile_long_lines
// (TINTARA_FUZZ_LONG_LINES) reaches lines longer than the part of a line
// the reader keeps, megabytes that every query reads again, so it makes a
// few queries only.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInputFile.h"
#include "engine/IntListReader.h"
#include "EngineFace.h"
#include "engine/ProfileReader.h"

namespace {

constexpr unsigned char kSentinel = 0xA5;
constexpr std::int32_t kIntSentinel = 0x5A5A5A5A;
constexpr std::size_t kListValueBuffer = 260;

struct ValueQuery {
    const char *section;
    const char *key;
    const char *defaultText;
    std::size_t size;
};

// The loader's and the curve stage's own reads, and the buffer sizes at the
// edges of the cut.
#if !defined(TINTARA_FUZZ_LONG_LINES)
constexpr ValueQuery kValueQueries[] = {
    {"Matrix", "T0", "0", 130},        {"Matrix", "T1", "1", 130}, {"matrix", "t11", "0", 130},
    {"CoefR", "R0", "1", 130},         {"CoefB", "B5", "1", 130},  {"CurvePoint", "Count", "", 260},
    {"CurvePoint", "R", "", 260},      {"CurvePoint", "G", "", 2}, {"CurvePoint", "B", "", 1},
    {"CurvePoint", "B", "default", 0}, {"", "", "", 16},           {"Matrix", "T0", nullptr, 8},
};
#else
constexpr ValueQuery kValueQueries[] = {
    {"Matrix", "T0", "0", 130}, {"CurvePoint", "R", "", 260}, {"CurvePoint", "G", "", 2}, {"", "", "", 16}};
#endif

struct ListQuery {
    const char *key;
    std::int32_t nMax;
};

#if !defined(TINTARA_FUZZ_LONG_LINES)
constexpr ListQuery kListQueries[] = {{"Count", 3}, {"R", 20}, {"G", 1}, {"B", 0}, {"B", -1}, {"R", 200}};
#else
constexpr ListQuery kListQueries[] = {{"R", 200}, {"G", 1}};
#endif

[[noreturn]] void Fail(const char *what, const char *section, const char *key) {
    std::fprintf(stderr, "fuzz: %s for [%s] %s\n", what, section, key);
    std::abort();
}

void CheckValueQuery(const ValueQuery &q, const char *path) {
    unsigned char buffer[kListValueBuffer + 64];
    std::memset(buffer, kSentinel, sizeof buffer);
    std::size_t n = tintara::ReadProfileString(q.section, q.key, q.defaultText,
                                               reinterpret_cast<char *>(buffer), q.size, path);
    if (q.size == 0) {
        if (n != 0 || buffer[0] != kSentinel)
            Fail("a zero-size buffer was written", q.section, q.key);
        return;
    }
    if (n >= q.size || buffer[n] != '\0')
        Fail("value not cut and terminated inside its buffer", q.section, q.key);
    for (std::size_t i = q.size; i < sizeof buffer; ++i)
        if (buffer[i] != kSentinel)
            Fail("written past the buffer", q.section, q.key);
}

// The pieces of text at spaces, a run of spaces separating like one.
std::int32_t ExpectedPieces(const char *text, std::int32_t nMax, std::int32_t *expected) {
    if (*text == '\0')
        return 0;
    std::int32_t count = 0;
    const char *p = text;
    while (count < nMax) {
        const char *space = std::strchr(p, ' ');
        std::string piece = space ? std::string(p, space) : std::string(p);
        expected[count++] = tintara::TextToInt(piece.c_str());
        if (!space)
            break;
        while (*space == ' ')
            ++space;
        p = space;
    }
    return count;
}

void CheckListQuery(const ListQuery &q, const char *path) {
    char value[kListValueBuffer];
    tintara::ReadProfileString("CurvePoint", q.key, "", value, sizeof value, path);
    std::int32_t expected[256];
    std::int32_t expectedCount = ExpectedPieces(value, q.nMax, expected);

    std::int32_t out[256];
    for (std::int32_t &v : out)
        v = kIntSentinel;
    std::int32_t n = ReadIntList("CurvePoint", q.key, out, q.nMax, path);
    if (n != expectedCount)
        Fail("ReadIntList count differs from the value's pieces", "CurvePoint", q.key);
    for (std::int32_t i = 0; i < n; ++i)
        if (out[i] != expected[i])
            Fail("ReadIntList stored another integer", "CurvePoint", q.key);
    for (std::int32_t i = n; i < 256; ++i)
        if (out[i] != kIntSentinel)
            Fail("ReadIntList wrote past the integers it stored", "CurvePoint", q.key);
    if (ReadIntList("CurvePoint", q.key, nullptr, q.nMax, path) != 0)
        Fail("ReadIntList with a null output stored something", "CurvePoint", q.key);
}

// Long lines are rarely reached by mutating inputs of a few kilobytes, so a
// byte 0x01 followed by a byte c stands for a run of copies of c. Here 300,
// past the largest buffer (260); for lines longer than the part of a line
// the reader keeps (64 KiB), 40 000: two runs make such a line.
constexpr std::uint8_t kRunMarker = 0x01;
#if !defined(TINTARA_FUZZ_LONG_LINES)
constexpr std::size_t kRunLength = 300;
#else
constexpr std::size_t kRunLength = 40000;
#endif

std::vector<std::uint8_t> ExpandRuns(const std::uint8_t *data, std::size_t size) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == kRunMarker && i + 1 < size) {
            bytes.insert(bytes.end(), kRunLength, data[++i]);
            continue;
        }
        bytes.push_back(data[i]);
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::vector<std::uint8_t> bytes = ExpandRuns(data, size);
    const char *path = tintara::fuzz::WriteInputFile(bytes.data(), bytes.size());
    for (const ValueQuery &q : kValueQueries)
        CheckValueQuery(q, path);
    for (const ListQuery &q : kListQueries)
        CheckListQuery(q, path);
    return 0;
}
