/*
 * Opens the built library at run time as a host program would and drives it through functions
 * looked up by name, checking the samples it rewrites in place and the trace it prints to standard
 * error. Each test gets a fixture with its own handle, usually sets a profile on the reflective or
 * the positive engine, then calls a correction, which returns 1 when done and 0 when refused. Both
 * engines keep state between calls, so call order matters. Where the trace is checked, a capture
 * starts just before the calls of interest and is taken after them.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TempProfile.h"
#include "tintara.h"

using tintara::test::TempDir;

namespace {

using Messages = std::vector<std::string>;

// The library as a host sees it: loaded at run time, functions by name.
struct Library {
    Library() {
        // RTLD_NOW makes an unresolved function reference fail here instead of at a later call,
        // and RTLD_LOCAL keeps the library's symbols from serving other libraries loaded
        // afterwards.
        handle = dlopen(TINTARA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        // resolvedAll is still true on this path, which is why SetUp tests the handle as well.
        if (!handle)
            return;
        Resolve(setProfile, "SetTintaraFileName");
        Resolve(correct24, "TintaraFun");
        Resolve(correct48, "TintaraFun30_36");
        Resolve(setPosProfile, "SetPosTintaraFileName");
        Resolve(posCorrect24, "PosTintaraFun");
        Resolve(posCorrect48, "PosTintaraFun30_36");
        Resolve(doSomething, "DoSomething");
    }
    ~Library() {
        // Engine state must not outlive this close:
        // PositiveProfileDoesNotMakeTheReflectiveEngineReady expects an unready reflective engine
        // although the test before it activated one.
        if (handle)
            dlclose(handle);
    }
    // F is deduced as the function type from the member passed in, so the cast gives each symbol
    // the signature its member has. One missing name turns resolvedAll false for good.
    template <typename F> void Resolve(F *&function, const char *name) {
        function = reinterpret_cast<F *>(dlsym(handle, name));
        resolvedAll = resolvedAll && function;
    }

    void *handle = nullptr;
    bool resolvedAll = true;
    // decltype does not evaluate its operand, so the header supplies the signatures without the
    // test having to link against the exports.
    decltype(&::SetTintaraFileName) setProfile = nullptr;
    decltype(&::TintaraFun) correct24 = nullptr;
    decltype(&::TintaraFun30_36) correct48 = nullptr;
    decltype(&::SetPosTintaraFileName) setPosProfile = nullptr;
    decltype(&::PosTintaraFun) posCorrect24 = nullptr;
    decltype(&::PosTintaraFun30_36) posCorrect48 = nullptr;
    decltype(&::DoSomething) doSomething = nullptr;
};

// Standard error, captured into a file while the object lives.
class StderrCapture {
public:
    StderrCapture() {
        file_ = std::tmpfile();
        // Flushed before the switch, so that text already buffered goes to the old target and not
        // into the capture.
        std::fflush(stderr);
        // The duplicate keeps the real standard error reachable. The switch is made on the
        // descriptor, which also catches what the library writes.
        saved_ = dup(STDERR_FILENO);
        dup2(fileno(file_), STDERR_FILENO);
    }
    ~StderrCapture() {
        // Covers a test that ends without calling Take; after Take it does nothing.
        Restore();
        std::fclose(file_);
    }
    // The trace messages written so far: the text between "\nTintara.dll: "
    // and the " <tick>" that closes each line.
    Messages Take() {
        // Taking ends the capture, so failure reports from here on reach the real standard error.
        Restore();
        std::string text;
        // The duplicated descriptor shares its file offset with file_, so after the writes the
        // position is at the end.
        std::rewind(file_);
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file_)) > 0;)
            text.append(chunk, n);
        Messages messages;
        const std::string prefix = "\nTintara.dll: ";
        for (std::size_t at = text.find(prefix); at != std::string::npos;) {
            std::size_t next = text.find(prefix, at + 1);
            // The message runs from behind this prefix up to the next one, or to the end of the
            // text for the last.
            std::string line = text.substr(
                at + prefix.size(), (next == std::string::npos ? text.size() : next) - at - prefix.size());
            // Searched from the end, so a " <" inside the message survives: "Load <a> <512>"
            // becomes "Load <a>". A line without the closing tick is kept whole, which makes the
            // comparison in the test fail visibly.
            std::size_t tick = line.rfind(" <");
            messages.push_back(tick != std::string::npos && line.back() == '>' ? line.substr(0, tick) : line);
            at = next;
        }
        // Text ahead of the first prefix is in none of the messages, so it is checked here; stray
        // text further on stays attached to a message.
        EXPECT_TRUE(text.empty() || text.compare(0, prefix.size(), prefix) == 0) << "stray output: " << text;
        return messages;
    }

private:
    void Restore() {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            // The -1 marks the descriptor as restored, so a second call cannot close a number that
            // has since been reused.
            saved_ = -1;
        }
    }
    std::FILE *file_;
    int saved_ = -1;
};

// Builds the trace expected from one activation. Both engines share it except for the first line,
// which names the export that was called.
Messages Activation(const char *exportLine, const std::string &path, bool opens) {
    Messages m = {exportLine,
                  "In SetTintaraFileName",
                  "Color Match Profile Name =" + path,
                  "Class Init:Data Matrix Alloc Successfully",
                  "Load Color match data",
                  "In LoadTintaraData"};
    // A file that does not open ends the trace early, with no "Out LoadTintaraData" and no table
    // preparation.
    if (!opens) {
        m.insert(m.end(), {"OpenFile Failed!", "Out SetTintaraFileName"});
        return m;
    }
    m.insert(m.end(), {"OpenFile Success!", "Out LoadTintaraData", "Load Color Match Data Successfully",
                       "Prepare Color Match Table", "In PrepareLinearTable", "Out PrepareLinearTable",
                       "Out SetTintaraFileName"});
    return m;
}

const std::string kExample = TINTARA_EXAMPLES_DIR "/example.ini";
// Red and blue exchanged, identity tables.
const char kSwapProfile[] =
    "[Matrix]\nT0=1e-50\nT1=1e-50\nT2=1\nT3=1e-50\nT4=1\nT5=1e-50\nT6=1\nT7=1e-50\n"
    "T8=1e-50\n[CoefR]\nR0=0\nR1=1\nR2=0\nR3=0\nR4=0\nR5=0\n[CoefG]\nG0=0\nG1=1\nG2=0\n"
    "G3=0\nG4=0\nG5=0\n[CoefB]\nB0=0\nB1=1\nB2=0\nB3=0\nB4=0\nB5=0\n";

class Host : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes the framework skip the test body, so no null function pointer
    // gets called.
    void SetUp() override { ASSERT_TRUE(lib.handle && lib.resolvedAll) << dlerror(); }
    Library lib;
};

} // namespace

TEST_F(Host, PassBeforeAnyProfileIsRefused) {
    std::uint8_t pixel[3] = {1, 2, 3};
    std::uint16_t pixel16[3] = {1, 2, 3};
    StderrCapture capture;
    EXPECT_EQ(lib.correct24(pixel, 1, 1, 0), 0);
    EXPECT_EQ(lib.posCorrect48(pixel16, 1, 1, 0), 0);
    // This engine has no profile either, yet the trace reports the null data, so that check has to
    // come before the one for readiness.
    EXPECT_EQ(lib.correct48(nullptr, 1, 1, 0), 0);
    EXPECT_EQ(capture.Take(),
              (Messages{"reflective do 24bit color match", "In TintaraFun", "Out TintaraFun Return FASLE",
                        "Tintara Table Not Ready", "Positive do 48bit color match", "In TintaraFun30_36",
                        "Out TintaraFun30_36 Return FASLE", "Tintara Table Not Ready",
                        "reflective do 48bit color match", "In TintaraFun30_36", "Scan data is NULL"}));
    EXPECT_EQ(pixel[0], 1);
    EXPECT_EQ(pixel16[2], 3);
}

TEST_F(Host, ActivationTraceThroughTheExports) {
    TempDir dir;
    StderrCapture capture;
    lib.setProfile(kExample.c_str());
    lib.setPosProfile((dir.ShortPath() + "/absent.ini").c_str());
    Messages expected = Activation("reflective set color match Profile", kExample, true);
    Messages failed = Activation("Positive set color match Profile", dir.ShortPath() + "/absent.ini", false);
    expected.insert(expected.end(), failed.begin(), failed.end());
    EXPECT_EQ(capture.Take(), expected);
}

TEST_F(Host, PositiveProfileDoesNotMakeTheReflectiveEngineReady) {
    lib.setPosProfile(kExample.c_str());
    std::uint8_t reflective[3] = {100, 150, 200}, positive[3] = {100, 150, 200};
    // Started after the activation, whose messages would otherwise lead the list.
    StderrCapture capture;
    EXPECT_EQ(lib.correct24(reflective, 1, 1, 0), 0);
    EXPECT_EQ(lib.posCorrect24(positive, 1, 1, 0), 1);
    EXPECT_EQ(capture.Take(),
              (Messages{"reflective do 24bit color match", "In TintaraFun", "Out TintaraFun Return FASLE",
                        "Tintara Table Not Ready", "Positive do 24bit color match", "In TintaraFun",
                        "Out TintaraFun Return TRUE"}));
    EXPECT_EQ(std::vector<int>(reflective, reflective + 3), (std::vector<int>{100, 150, 200}));
    EXPECT_EQ(std::vector<int>(positive, positive + 3), (std::vector<int>{110, 151, 205}));
}

TEST_F(Host, TwoEnginesWithTwoProfilesInBothOrdersAndDepths) {
    TempDir dir;
    std::string swap = dir.Write("swap.ini", kSwapProfile);
    lib.setProfile(kExample.c_str());
    lib.setPosProfile(swap.c_str());

    std::uint8_t rgb[6] = {100, 150, 200, 10, 20, 30};
    // The same two pixels with red and blue exchanged, passed as two lines of one pixel instead of
    // one line of two. A last argument of 1 selects this order, so the results must mirror each
    // other.
    std::uint8_t bgr[6] = {200, 150, 100, 30, 20, 10};
    EXPECT_EQ(lib.correct24(rgb, 1, 2, 0), 1);
    EXPECT_EQ(lib.correct24(bgr, 2, 1, 1), 1);
    EXPECT_EQ(std::vector<int>(rgb, rgb + 3), (std::vector<int>{110, 151, 205}));
    EXPECT_EQ(std::vector<int>(bgr, bgr + 3), (std::vector<int>{205, 151, 110}));
    EXPECT_EQ(std::vector<int>(rgb + 3, rgb + 6), (std::vector<int>{bgr[5], bgr[4], bgr[3]}));

    std::uint8_t swapped[3] = {10, 20, 30};
    EXPECT_EQ(lib.posCorrect24(swapped, 1, 1, 0), 1);
    EXPECT_EQ(std::vector<int>(swapped, swapped + 3), (std::vector<int>{30, 20, 10}));

    // 16 bits: red and blue exchanged, each sample through the neutral
    // arithmetic of its new channel; order of storage does not matter.
    std::uint16_t wide[6] = {1000, 2000, 65535, 0, 259, 7};
    std::uint16_t wideBgr[6] = {65535, 2000, 1000, 7, 259, 0};
    EXPECT_EQ(lib.posCorrect48(wide, 1, 2, 0), 1);
    // 65537 is not 1 but has 1 in its low 16 bits; it is expected to select the reversed order
    // just as 1 does.
    EXPECT_EQ(lib.posCorrect48(wideBgr, 1, 2, 65537), 1);
    // Red now comes from the old blue, 65535, and blue from the old red, where 1000 becomes 999.
    // In the second pixel 7 becomes 6, while 259 and 0 come through unchanged.
    EXPECT_EQ(wide[0], 65535);
    EXPECT_EQ(wide[2], 999);
    EXPECT_EQ(wide[3], 6);
    EXPECT_EQ(wide[4], 259);
    EXPECT_EQ(wide[5], 0);
    const std::uint16_t mirrored[6] = {wide[2], wide[1], wide[0], wide[5], wide[4], wide[3]};
    EXPECT_EQ(std::memcmp(wideBgr, mirrored, sizeof mirrored), 0);
}

TEST_F(Host, BlocksOfLinesAndOddAddresses) {
    lib.setProfile(kExample.c_str());
    // A line is 3 * 37 = 111 bytes, not a multiple of 4, so padding between lines would show. The
    // second half starts at byte 111 * 6 = 666.
    const std::uint32_t pixels = 37, lines = 12;
    std::vector<std::uint8_t> whole(3 * pixels * lines);
    for (std::size_t i = 0; i < whole.size(); ++i)
        whole[i] = static_cast<std::uint8_t>(i * 97 + 13);
    std::vector<std::uint8_t> blocks = whole;
    EXPECT_EQ(lib.correct24(whole.data(), lines, pixels, 0), 1);
    EXPECT_EQ(lib.correct24(blocks.data(), lines / 2, pixels, 0), 1);
    EXPECT_EQ(lib.correct24(blocks.data() + 3 * pixels * (lines / 2), lines / 2, pixels, 0), 1);
    EXPECT_EQ(whole, blocks);

    std::vector<std::uint16_t> aligned(3 * pixels * lines);
    for (std::size_t i = 0; i < aligned.size(); ++i)
        aligned[i] = static_cast<std::uint16_t>(i * 7919 + 5);
    std::vector<unsigned char> storage(2 * aligned.size() + 1);
    // One byte past the start of the allocation gives an odd address, misaligned for 16-bit
    // samples; the extra byte in storage makes room for the shift.
    unsigned char *odd = storage.data() + 1;
    // Copied before the correction, which overwrites aligned in place.
    std::memcpy(odd, aligned.data(), 2 * aligned.size());
    EXPECT_EQ(lib.correct48(aligned.data(), lines, pixels, 1), 1);
    EXPECT_EQ(lib.correct48(reinterpret_cast<std::uint16_t *>(odd), lines / 2, pixels, 1), 1);
    // The offset counts bytes, two per sample: 6 * 37 * 6 = 1332.
    EXPECT_EQ(lib.correct48(reinterpret_cast<std::uint16_t *>(odd + 6 * pixels * (lines / 2)), lines / 2,
                            pixels, 1),
              1);
    EXPECT_EQ(std::memcmp(odd, aligned.data(), 2 * aligned.size()), 0);
}

TEST_F(Host, ProfileWithoutAModelIsRefused) {
    TempDir dir;
    // Fifteen entries are five terms for each of the three channels.
    std::string five = dir.Write("five.ini", "[Matrix]\nT0=1\nT1=1\nT2=1\nT3=1\nT4=1\nT5=1\nT6=1\nT7=1\n"
                                             "T8=1\nT9=1\nT10=1\nT11=1\nT12=1\nT13=1\nT14=1\n");
    // A usable profile goes first, so the refusal shows that the failed activation also withdrew
    // the earlier tables.
    lib.setProfile(kExample.c_str());
    lib.setProfile(five.c_str());
    std::uint8_t pixel[3] = {100, 150, 200};
    StderrCapture capture;
    EXPECT_EQ(lib.correct24(pixel, 1, 1, 0), 0);
    EXPECT_EQ(capture.Take(), (Messages{"reflective do 24bit color match", "In TintaraFun",
                                        "Out TintaraFun Return FASLE", "Tintara Table Not Ready"}));
    EXPECT_EQ(pixel[0], 100);
}

TEST_F(Host, DoSomethingChangesNothingAndTracesNothing) {
    lib.setProfile(kExample.c_str());
    StderrCapture capture;
    lib.doSomething(0);
    lib.doSomething(-1);
    lib.doSomething(123456);
    EXPECT_EQ(capture.Take(), Messages{});
    std::uint8_t pixel[3] = {100, 150, 200};
    // The reflective engine must still hold its profile: 100 becomes 110, as in the tests above.
    EXPECT_EQ(lib.correct24(pixel, 1, 1, 0), 1);
    EXPECT_EQ(pixel[0], 110);
}
