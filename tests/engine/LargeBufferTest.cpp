// Buffers past 4 GiB: offsets are computed in the platform's size type, so
// the last lines are corrected where they lie and nothing wraps onto the
// first ones.
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "engine/TintaraEngine.h"
#include "trace/TraceSink.h"
#include "EngineInternals.h"

using tintara::test::Fields;


namespace {

void Discard(void *, const char *, std::size_t) {}
// Lives at namespace scope because SetUp registers its address, which has to stay valid until
// TearDown removes it.
const tintara::TraceSink kQuiet = {Discard, nullptr};

struct Mapping {
    explicit Mapping(std::size_t bytes) : size(bytes) {
        // Anonymous pages read as zero, so the buffer starts out as black pixels without being
        // filled. MAP_NORESERVE lets the mapping succeed without swap set aside, but the
        // correction writes to the pages and so does take real memory.
        void *p =
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        // MAP_FAILED is not a null pointer; turning it into one lets the tests and the destructor
        // use a plain null check.
        data = p == MAP_FAILED ? nullptr : static_cast<unsigned char *>(p);
    }
    ~Mapping() {
        if (data)
            munmap(data, size);
    }
    unsigned char *data;
    std::size_t size;
};

class LargeBuffer : public ::testing::Test {
protected:
    void SetUp() override {
        if (sizeof(std::size_t) < 8)
            GTEST_SKIP() << "needs a 64-bit host";
        tintara::SetTraceSink(&kQuiet);
        engine.SetTintaraFileName(TINTARA_EXAMPLES_DIR "/example.ini");
        ASSERT_EQ(Fields(engine).m_bReady, 1);
    }
    void TearDown() override { tintara::SetTraceSink(nullptr); }
    CTintaraEngine engine;
};

} // namespace

TEST_F(LargeBuffer, EightBitSamplesBeyond2To32) {
    // 21846 is the smallest line count that crosses the limit at this width: 21845 lines end 65536
    // bytes short of 2^32, and one more line of 196608 bytes ends 131072 past it.
    const std::uint32_t pixels = 65536, lines = 21846; // 3 * 65536 * 21846 > 2^32 samples
    Mapping buffer(std::size_t{3} * pixels * lines);
    ASSERT_NE(buffer.data, nullptr);
    const std::uint8_t probe[6] = {100, 150, 200, 128, 128, 128};
    unsigned char *last = buffer.data + buffer.size - sizeof probe;
    std::memcpy(last, probe, sizeof probe);
    ASSERT_EQ(engine.TintaraFun(buffer.data, lines, pixels, 0), 1);
    const std::uint8_t expected[6] = {110, 151, 205, 141, 129, 129};
    EXPECT_EQ(std::memcmp(last, expected, sizeof expected), 0);
    // Black pixels become the matrix offsets, once: at the start, just below
    // the 4 GiB line and across it alike.
    const std::uint8_t black[3] = {2, 1, 1};
    // 2^32 - 1 is 3 * 1431655765, so that pixel has its first byte below the line and two above.
    // The pixel at fourGiB - 4 lies wholly below.
    const std::size_t fourGiB = std::size_t{1} << 32; // a pixel starts at 2^32 - 1
    EXPECT_EQ(std::memcmp(buffer.data, black, 3), 0);
    EXPECT_EQ(std::memcmp(buffer.data + fourGiB - 4, black, 3), 0);
    EXPECT_EQ(std::memcmp(buffer.data + fourGiB - 1, black, 3), 0);
}

TEST_F(LargeBuffer, SixteenBitBytesBeyond2To32) {
    // There are 2147549184 samples, which still fit in 32 unsigned bits; only the byte offsets
    // pass 2^32.
    const std::uint32_t pixels = 65536, lines = 10923; // 6 * 65536 * 10923 > 2^32 bytes
    Mapping buffer(std::size_t{6} * pixels * lines);
    ASSERT_NE(buffer.data, nullptr);
    const std::uint16_t probe[3] = {25700, 38550, 51400};
    unsigned char *last = buffer.data + buffer.size - sizeof probe;
    std::memcpy(last, probe, sizeof probe);
    // Expected values come from the same engine run on one pixel, so this test checks that
    // position does not matter, not that the colours are right.
    std::uint16_t expected[3] = {25700, 38550, 51400};
    ASSERT_EQ(engine.TintaraFun30_36(expected, 1, 1, 0), 1);
    std::uint16_t black[3] = {0, 0, 0};
    ASSERT_EQ(engine.TintaraFun30_36(black, 1, 1, 0), 1);

    ASSERT_EQ(engine.TintaraFun30_36(reinterpret_cast<std::uint16_t *>(buffer.data), lines, pixels, 0), 1);
    EXPECT_EQ(std::memcmp(last, expected, sizeof expected), 0);
    EXPECT_EQ(std::memcmp(buffer.data, black, sizeof black), 0);
}
