// The handle API against the seven exports: the same bytes on the same
// profile for both widths, both sample orders, packed and strided lines;
// open from text as open from file; refusals with their messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "ApiProfiles.h"
#include "TempProfile.h"
#include "engine/TintaraEngine.h"
#include "tintara.h"
#include "tintara_engine.h"

using tintara::test::TempDir;
namespace at = tintara::api_test;

namespace {

// A full test image is 5 lines of 231 pixels with three samples each, 3465 samples in all. One
// packed line is 693 bytes at 8 bits and 1386 bytes at 16 bits, the sizes the stride cases below
// build on.
constexpr std::uint32_t kLines = 5;
constexpr std::uint32_t kPerLine = 231; // not a multiple of any kernel's group

// Lets a unique_ptr close the engine on every way out of a test, including the early return of a
// failed ASSERT. unique_ptr skips its deleter for a null pointer, so a refused open never reaches
// tintara_engine_close through here.
struct Closer {
    void operator()(tintara_engine *engine) const { tintara_engine_close(engine); }
};
using Engine = std::unique_ptr<tintara_engine, Closer>;

// The message buffer starts as "untouched", so a caller that asks for the error can tell an open
// that wrote nothing from one that wrote an empty message. The result owns the handle and is null
// when the open was refused.
Engine OpenFile(const std::string &path, std::string *error = nullptr, unsigned flags = 0) {
    char message[256] = "untouched";
    Engine engine(tintara_engine_open(path.c_str(), flags, message, sizeof message));
    if (error)
        *error = message;
    return engine;
}

// The length goes in separately from the pointer, so zero bytes inside the text, as in the UTF-16
// case, reach the library instead of ending it.
Engine OpenText(const std::string &text, std::string *error = nullptr, unsigned flags = 0) {
    char message[256] = "untouched";
    Engine engine(tintara_engine_open_text(text.data(), text.size(), flags, message, sizeof message));
    if (error)
        *error = message;
    return engine;
}

// Binary mode keeps carriage returns and byte order marks as they are in the file. A file that
// does not open yields an empty string and no test failure here.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of a packed buffer spread out to stride bytes apart, the gaps
// filled with a marker that must survive the pass.
template <typename Sample>
std::vector<unsigned char> Spread(const std::vector<Sample> &packed, std::size_t stride) {
    // The stride must be at least lineBytes, or the copy of the last line would run past the end
    // of out. With 16-bit samples and a stride of 1387, the lines start at offsets 1, 1388, 2775
    // and so on, alternately odd and even.
    const std::size_t lineBytes = 3 * sizeof(Sample) * kPerLine;
    std::vector<unsigned char> out(stride * kLines + 1, 0xA5); // + 1: the buffer may start at any address
    for (std::uint32_t line = 0; line < kLines; ++line)
        std::memcpy(out.data() + 1 + line * stride, reinterpret_cast<const unsigned char *>(packed.data()) + line * lineBytes,
                    lineBytes);
    return out;
}

// Undoes Spread, so that the result compares directly with a packed buffer. The bytes are copied
// with memcpy because a 16-bit sample may lie at an odd address in spread; the gaps are left to
// GapBytesChanged.
template <typename Sample>
std::vector<Sample> Gather(const std::vector<unsigned char> &spread, std::size_t stride) {
    const std::size_t lineBytes = 3 * sizeof(Sample) * kPerLine;
    std::vector<Sample> packed(3 * kPerLine * kLines);
    for (std::uint32_t line = 0; line < kLines; ++line)
        std::memcpy(reinterpret_cast<unsigned char *>(packed.data()) + line * lineBytes,
                    spread.data() + 1 + line * stride, lineBytes);
    return packed;
}

// Counts the bytes that no longer hold the 0xA5 marker: the one before the first line and those
// behind each line, the last included. With 7 extra bytes per line that is 1 + 5 * 7 = 36 bytes
// watched; with none, just the leading one.
template <typename Sample> std::size_t GapBytesChanged(const std::vector<unsigned char> &spread, std::size_t stride) {
    const std::size_t lineBytes = 3 * sizeof(Sample) * kPerLine;
    std::size_t changed = spread[0] != 0xA5;
    for (std::uint32_t line = 0; line < kLines; ++line)
        for (std::size_t b = lineBytes; b < stride; ++b)
            changed += spread[1 + line * stride + b] != 0xA5;
    return changed;
}

// What the export of the mode gives for the profile.
struct ExportResult {
    // Both buffers start as the test samples and are corrected in place.
    std::vector<std::uint8_t> pixels8;
    std::vector<std::uint16_t> pixels16;
};

// The exports take no handle: the file name call chooses the profile for the passes that follow,
// so it has to come first, and each mode has its own set of calls. Failures are recorded with
// EXPECT_EQ because ASSERT macros cannot be used in a function that returns a value.
ExportResult CorrectWithExports(const std::string &path, bool positive, bool bgr) {
    ExportResult r{at::Samples8(3 * kPerLine * kLines), at::Samples16(3 * kPerLine * kLines)};
    if (positive) {
        SetPosTintaraFileName(path.c_str());
        EXPECT_EQ(PosTintaraFun(r.pixels8.data(), kLines, kPerLine, bgr), 1);
        EXPECT_EQ(PosTintaraFun30_36(r.pixels16.data(), kLines, kPerLine, bgr), 1);
    } else {
        SetTintaraFileName(path.c_str());
        EXPECT_EQ(TintaraFun(r.pixels8.data(), kLines, kPerLine, bgr), 1);
        EXPECT_EQ(TintaraFun30_36(r.pixels16.data(), kLines, kPerLine, bgr), 1);
    }
    return r;
}

struct ProfileCase {
    std::string name;
    std::string path;
    // Selects both the exports to compare with and the TINTARA_POSITIVE flag for the open, so the
    // two sides run in the same mode.
    bool positive;
};

// The generated profiles are written into dir, so the caller keeps its TempDir for as long as it
// uses the paths.
std::vector<ProfileCase> Profiles(const TempDir &dir) {
    std::vector<ProfileCase> cases = {
        {"example.ini", TINTARA_EXAMPLES_DIR "/example.ini", false},
        {"positive.ini", TINTARA_EXAMPLES_DIR "/positive.ini", true},
    };
    // Even term counts run as positive: 4, 10, 14, 20 and 26 do, while 1, 3, 7 and 35 do not, so
    // both sets of exports meet small and large models.
    for (int terms : at::ModelSizes())
        cases.push_back({"T=" + std::to_string(terms),
                         dir.Write("model-" + std::to_string(terms) + ".ini", at::ModelProfile(terms)), terms % 2 == 0});
    // No weights: every channel sum is 0, through the straightforward walk.
    cases.push_back({"T=0", dir.Write("no-weights.ini", "[Matrix]\nT0=0\n[CurvePoint]\nCount=1 0 0\nR=0 40\n"), false});
    return cases;
}

// Corrects in place, so each pass below begins with freshly made samples; reusing a buffer would
// correct it twice and never match the exports.
TEST(EngineApi, GivesTheExportsBytesForEveryWidthOrderAndStride) {
    TempDir dir;
    for (const ProfileCase &profile : Profiles(dir)) {
        Engine engine = OpenFile(profile.path, nullptr, profile.positive ? TINTARA_POSITIVE : 0u);
        ASSERT_TRUE(engine) << profile.name;
        for (bool bgr : {false, true}) {
            // The expected pixels depend on the profile and the sample order but not on the
            // stride, so one run of the exports serves all three strides.
            const ExportResult expected = CorrectWithExports(profile.path, profile.positive, bgr);
            const unsigned flags = bgr ? TINTARA_BGR : 0u;
            // 0: packed; the line's own size; longer, by odd amounts.
            for (std::size_t extra : {std::size_t(0), std::size_t(1), std::size_t(7)}) {
                SCOPED_TRACE(profile.name + (bgr ? " BGR" : " RGB") + " extra " + std::to_string(extra));
                // Strides count bytes for both widths: with one extra byte they are 694 and 1387,
                // the latter no multiple of a 16-bit sample.
                const std::size_t stride8 = 3 * kPerLine + extra;
                const std::size_t stride16 = 6 * kPerLine + extra;

                // A stride of 0 asks for packed lines. The spread buffers further down pass the
                // stride explicitly, even when extra is 0 and it equals the line's own size.
                std::vector<std::uint8_t> packed8 = at::Samples8(3 * kPerLine * kLines);
                ASSERT_EQ(tintara_correct8(engine.get(), packed8.data(), kLines, kPerLine, 0, flags), 1);
                EXPECT_EQ(packed8, expected.pixels8);
                std::vector<std::uint16_t> packed16 = at::Samples16(3 * kPerLine * kLines);
                ASSERT_EQ(tintara_correct16(engine.get(), packed16.data(), kLines, kPerLine, 0, flags), 1);
                EXPECT_EQ(packed16, expected.pixels16);

                std::vector<unsigned char> spread8 = Spread(at::Samples8(3 * kPerLine * kLines), stride8);
                ASSERT_EQ(tintara_correct8(engine.get(), spread8.data() + 1, kLines, kPerLine, stride8, flags), 1);
                EXPECT_EQ(Gather<std::uint8_t>(spread8, stride8), expected.pixels8);
                // Correct pixels alone would not show a pass that also wrote behind a line, hence
                // the separate look at the gaps.
                EXPECT_EQ(GapBytesChanged<std::uint8_t>(spread8, stride8), 0u);

                // 16-bit lines at an odd address and an odd stride: samples at any address.
                std::vector<unsigned char> spread16 = Spread(at::Samples16(3 * kPerLine * kLines), stride16);
                ASSERT_EQ(tintara_correct16(engine.get(), reinterpret_cast<std::uint16_t *>(spread16.data() + 1), kLines,
                                            kPerLine, stride16, flags),
                          1);
                EXPECT_EQ(Gather<std::uint16_t>(spread16, stride16), expected.pixels16);
                EXPECT_EQ(GapBytesChanged<std::uint16_t>(spread16, stride16), 0u);
            }
        }
    }
}

// What a host can ask of an engine, compared field by field.
struct Snapshot {
    // Strings, tables and pixels are held as copies, so a snapshot does not depend on the engine
    // staying open.
    unsigned flags;
    int terms;
    std::string model, space;
    std::vector<std::uint8_t> tables;
    std::vector<std::uint8_t> pixels8;
    std::vector<std::uint16_t> pixels16;
    bool operator==(const Snapshot &o) const {
        return flags == o.flags && terms == o.terms && model == o.model && space == o.space && tables == o.tables &&
               pixels8 == o.pixels8 && pixels16 == o.pixels16;
    }
};

// The pixels come from one packed line of 231 in the default sample order, corrected after the
// queries have been recorded.
Snapshot Take(const tintara_engine *engine) {
    Snapshot s{tintara_engine_flags(engine), tintara_engine_terms(engine), tintara_engine_model(engine),
               tintara_engine_space(engine), {}, at::Samples8(3 * kPerLine), at::Samples16(3 * kPerLine)};
    // Walks the table numbers as consecutive integers and appends 256 bytes for each, so the
    // position in s.tables tells which table a byte came from.
    for (int t = TINTARA_INPUT_R; t <= TINTARA_OUTPUT_B; ++t) {
        const std::uint8_t *table = tintara_engine_table(engine, t);
        // The expectation records a missing table and the check after it keeps the copy from
        // reading through null; the snapshot then just comes out shorter.
        EXPECT_NE(table, nullptr);
        if (table)
            s.tables.insert(s.tables.end(), table, table + 256);
    }
    EXPECT_EQ(tintara_correct8(engine, s.pixels8.data(), 1, kPerLine, 0, 0), 1);
    EXPECT_EQ(tintara_correct16(engine, s.pixels16.data(), 1, kPerLine, 0, 0), 1);
    return s;
}

// Both opens use no flags, even for the profiles marked positive, since only the two ways of
// opening are compared. The file text.ini is rewritten for each text, after the engines of the
// previous round have been closed.
TEST(EngineApi, OpenFromTextEqualsOpenFromFile) {
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> texts;
    for (const ProfileCase &profile : Profiles(dir))
        texts.emplace_back(profile.name, ReadFile(profile.path));
    // The reader's encodings and line ends come from memory as from a file.
    texts.emplace_back("CR line ends", "[Matrix]\rT0=1.1\rT1=0.9\rT2=1.2\r[CurvePoint]\rCount=1 0 0\rR=100 120\r");
    // The escape \xBF ends at the bracket because [ is not a hexadecimal digit, so the mark is
    // exactly three bytes.
    texts.emplace_back("UTF-8 mark", "\xEF\xBB\xBF[Matrix]\nT0=1.1\nT1=0.9\nT2=1.2\n");
    // FF FE is the little-endian byte order mark. Each ASCII character then becomes its own byte
    // followed by a zero, so [ is stored as 5B 00.
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("[Matrix]\r\nT0=0.8\r\nT1=0.9\r\nT2=1.3\r\n[Tintara]\r\nSpace=srgb\r\n")) {
        utf16 += c;
        utf16 += '\0';
    }
    texts.emplace_back("UTF-16 mark", utf16);
    for (const auto &[name, text] : texts) {
        SCOPED_TRACE(name);
        const std::string path = dir.Write("text.ini", text);
        Engine fromFile = OpenFile(path);
        Engine fromText = OpenText(text);
        ASSERT_TRUE(fromFile);
        ASSERT_TRUE(fromText);
        // A failure names the text through SCOPED_TRACE but not the field that differs; compare
        // the members of Snapshot to find it.
        EXPECT_TRUE(Take(fromFile.get()) == Take(fromText.get()));
    }
}

TEST(EngineApi, QueriesTellWhatTheEngineHolds) {
    TempDir dir;
    const std::string path = dir.Write("model.ini", at::ModelProfile(10));
    Engine engine = OpenFile(path, nullptr, TINTARA_POSITIVE);
    ASSERT_TRUE(engine);
    EXPECT_EQ(tintara_engine_flags(engine.get()), TINTARA_POSITIVE);
    EXPECT_EQ(tintara_engine_terms(engine.get()), 10);
    // The wording itself is checked, so a change to the library's description of this model needs
    // the same change here.
    EXPECT_STREQ(tintara_engine_model(engine.get()), "all 10 products of degree 0 to 2");
    EXPECT_STREQ(tintara_engine_space(engine.get()), "adobe-rgb");
    EXPECT_STREQ(tintara_version(), TINTARA_VERSION_TEXT);

    // The tables are the engine's own, as activation builds them.
    CTintaraEngine reference;
    reference.SetTintaraFileName(path.c_str());
    ASSERT_TRUE(reference.IsReady());
    // ModelProfile gives each channel its own coefficients and curve points, so a mix-up of
    // channels can show. The handle was opened as positive while the reference got only the path,
    // and the tables must agree all the same.
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(std::memcmp(tintara_engine_table(engine.get(), TINTARA_INPUT_R + c), reference.InputTable(c), 256), 0);
        EXPECT_EQ(std::memcmp(tintara_engine_table(engine.get(), TINTARA_OUTPUT_R + c), reference.ToneTable(c), 256), 0);
    }
    // The numbers just outside either end of the range give null.
    EXPECT_EQ(tintara_engine_table(engine.get(), -1), nullptr);
    EXPECT_EQ(tintara_engine_table(engine.get(), TINTARA_OUTPUT_B + 1), nullptr);

    // Three entries make one term per channel. The text names no space, and the query then answers
    // with an empty string, not null.
    Engine plain = OpenText("[Matrix]\nT0=1\nT1=1\nT2=1\n");
    ASSERT_TRUE(plain);
    EXPECT_EQ(tintara_engine_flags(plain.get()), 0u);
    EXPECT_EQ(tintara_engine_terms(plain.get()), 1);
    EXPECT_STREQ(tintara_engine_space(plain.get()), "");

    // A null engine gets a zero count and empty strings that can be printed as they are; only the
    // table query answers null.
    EXPECT_EQ(tintara_engine_terms(nullptr), 0);
    EXPECT_STREQ(tintara_engine_model(nullptr), "");
    EXPECT_STREQ(tintara_engine_space(nullptr), "");
    EXPECT_EQ(tintara_engine_table(nullptr, TINTARA_INPUT_R), nullptr);
}

// Makes a matrix of count entries, T0 upward. Each term takes three entries, one per channel, so
// 12 entries give 4 terms.
std::string Entries(int count) {
    std::string text = "[Matrix]\n";
    for (int i = 0; i < count; ++i)
        text += "T" + std::to_string(i) + "=0.5\n";
    return text;
}

TEST(EngineApi, RefusesWithAOneLineMessage) {
    TempDir dir;
    struct Refusal {
        // Also steers the loop below: the two path cases are recognised by this exact text, so
        // rewording one here alone would send it to the branch that writes content to a file.
        const char *what;
        bool fromFile;
        std::string content; // the file's or the text's
        unsigned flags;
        const char *message;
    };
    // The term count is the entry count divided by 3 without remainder: 15 gives 5, 2 gives 0, and
    // 120 would give 40. The limit of 108 is 3 * 36, the first count beyond 35 terms. The flag
    // case uses 12 entries, which open without error at the end of this test, so the flags alone
    // cause its refusal.
    const std::vector<Refusal> refusals = {
        {"a path that names no file", true, "", 0, "the file does not open"},
        {"a directory", true, "", 0, "the file does not open"},
        {"no [Matrix] section", true, "[CoefR]\nR0=0\nR1=1\n", 0, "not a profile: no [Matrix] section"},
        {"no [Matrix] section in text", false, "[matrixx]\nT0=1\n", 0, "not a profile: no [Matrix] section"},
        {"empty text", false, "", 0, "not a profile: no [Matrix] section"},
        {"T = 5", false, Entries(15), 0, "15 [Matrix] entries give 5 terms, which no model has"},
        {"T = 0 of N = 2", true, Entries(2), 0, "2 [Matrix] entries give 0 terms, which no model has"},
        {"past the longest model", false, Entries(120), 0,
         "108 or more [Matrix] entries: the longest model has 35 terms"},
        {"an unknown open flag", false, Entries(12), 6u, "unknown open flags 0x6"},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.what);
        std::string error;
        Engine engine;
        if (!r.fromFile) {
            engine = OpenText(r.content, &error, r.flags);
        } else if (std::string(r.what) == "a path that names no file") {
            engine = OpenFile(dir.Path() + "/missing.ini", &error, r.flags);
        } else if (std::string(r.what) == "a directory") {
            engine = OpenFile(dir.Path(), &error, r.flags);
        } else {
            engine = OpenFile(dir.Write("refused.ini", r.content), &error, r.flags);
        }
        EXPECT_FALSE(engine);
        // The whole message must match, which also rules out a buffer still holding "untouched".
        EXPECT_EQ(error, r.message);
    }

    // Null arguments, and a message cut to the room given.
    char error[16] = "untouched";
    // Both messages have 15 characters, so with the terminating NUL they fill the 16 bytes
    // exactly.
    EXPECT_EQ(tintara_engine_open(nullptr, 0, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "no profile path");
    EXPECT_EQ(tintara_engine_open_text(nullptr, 0, 0, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "no profile text");
    // A caller may leave out the message by passing null and a size of 0; the refusal still shows
    // in the null result.
    EXPECT_EQ(tintara_engine_open_text("", 0, 0, nullptr, 0), nullptr);
    // A successful open leaves an empty message.
    std::string message;
    EXPECT_TRUE(OpenText(Entries(12), &message));
    EXPECT_EQ(message, "");
}

// The buffers hold a single line, so the calls that claim more lines have to be refused before any
// pixel is touched.
TEST(EngineApi, PassesRefuseWhatIsNoBuffer) {
    Engine engine = OpenText(at::ModelProfile(4));
    ASSERT_TRUE(engine);
    std::vector<std::uint8_t> p8 = at::Samples8(3 * kPerLine);
    std::vector<std::uint16_t> p16 = at::Samples16(3 * kPerLine);
    const std::vector<std::uint8_t> before8 = p8;
    const std::vector<std::uint16_t> before16 = p16;
    struct Call {
        const char *what;
        // Borrowed from the Engine above, which stays open until the test ends.
        const tintara_engine *engine;
        bool nullPixels;
        std::uint32_t lines;
        // Two strides, because one byte short of a line is 692 at 8 bits but 1385 at 16.
        std::size_t stride8, stride16;
        unsigned flags;
        int result;
    };
    // With a 64-bit size_t, 2 * (SIZE_MAX / 2 + 1) is 2^64 and wraps to 0. SIZE_MAX / UINT32_MAX +
    // 1 is 2^32 + 2, whose product with 2^32 - 1 wraps to 2^32 - 2. Null pixels are refused even
    // for no lines, whereas a real buffer with no lines succeeds and stays unchanged.
    const std::vector<Call> calls = {
        {"null engine", nullptr, false, 1, 0, 0, 0, 0},
        {"null pixels", engine.get(), true, 1, 0, 0, 0, 0},
        {"null pixels and no lines", engine.get(), true, 0, 0, 0, 0, 0},
        {"an unknown flag", engine.get(), false, 1, 0, 0, 2u, 0},
        {"a stride shorter than a line", engine.get(), false, 1, 3 * kPerLine - 1, 6 * kPerLine - 1, 0, 0},
        // The last line would start beyond the address space: the product
        // wraps to a small number, which must not pass for a buffer.
        {"a stride whose product with 2 lines overflows", engine.get(), false, 2, SIZE_MAX / 2 + 1, SIZE_MAX / 2 + 1,
         0, 0},
        {"a stride whose product with 2^32 - 1 lines overflows", engine.get(), false, UINT32_MAX,
         SIZE_MAX / UINT32_MAX + 1, SIZE_MAX / UINT32_MAX + 1, 0, 0},
        {"no lines", engine.get(), false, 0, 0, 0, 0, 1},
    };
    for (const Call &c : calls) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tintara_correct8(c.engine, c.nullPixels ? nullptr : p8.data(), c.lines, kPerLine, c.stride8, c.flags),
                  c.result);
        EXPECT_EQ(tintara_correct16(c.engine, c.nullPixels ? nullptr : p16.data(), c.lines, kPerLine, c.stride16,
                                    c.flags),
                  c.result);
        EXPECT_EQ(p8, before8);
        EXPECT_EQ(p16, before16);
    }
    tintara_engine_close(nullptr);
}

// What reaches standard error, where the library's trace goes, while fn runs.
template <typename Fn> std::string StandardErrorOf(Fn fn) {
    TempDir dir;
    // The file has to exist beforehand, since the open below does not pass O_CREAT.
    const std::string path = dir.Write("stderr.txt", "");
    // Sends out text buffered earlier, so that it goes to the real standard error and not into the
    // capture.
    std::fflush(stderr);
    const int saved = dup(2);
    const int capture = open(path.c_str(), O_WRONLY | O_TRUNC);
    // The text returned here is neither empty nor a trace line, so a capture that cannot be set up
    // fails both checks of WritesNoTraceLines instead of passing unnoticed.
    if (saved < 0 || capture < 0 || dup2(capture, 2) < 0)
        return "(standard error could not be captured)";
    fn();
    // Must come before descriptor 2 is switched back, or text still buffered would miss the
    // capture file.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(capture);
    return tintara::test::ReadFile(path);
}

// The trace belongs to the seven exports: the handle API answers through
// its results and messages only, on success and on refusal alike.
TEST(EngineApi, WritesNoTraceLines) {
    TempDir dir;
    const std::string profile = dir.Write("p.ini", at::ModelProfile(10));
    std::vector<std::uint8_t> p8 = at::Samples8(3 * kPerLine);
    std::vector<std::uint16_t> p16 = at::Samples16(3 * kPerLine);
    // Runs successful and refused calls of both opens and both passes, because a trace line could
    // come from either path.
    const std::string handles = StandardErrorOf([&] {
        char error[256];
        tintara_engine *engine = tintara_engine_open(profile.c_str(), TINTARA_POSITIVE, error, sizeof error);
        EXPECT_NE(engine, nullptr) << error;
        EXPECT_EQ(tintara_correct8(engine, p8.data(), 1, kPerLine, 0, TINTARA_BGR), 1);
        EXPECT_EQ(tintara_correct16(engine, p16.data(), 1, kPerLine, 0, 0), 1);
        EXPECT_EQ(tintara_correct8(engine, nullptr, 1, kPerLine, 0, 0), 0);
        EXPECT_EQ(tintara_correct16(engine, p16.data(), 1, kPerLine, 0, 2u), 0);
        EXPECT_GT(tintara_engine_terms(engine), 0);
        tintara_engine_close(engine);
        EXPECT_EQ(tintara_engine_open((dir.Path() + "/missing.ini").c_str(), 0, error, sizeof error), nullptr);
        // The pointer and the size come from two separate temporaries of equal content; both live
        // until the call has returned.
        EXPECT_EQ(tintara_engine_open_text(Entries(15).c_str(), Entries(15).size(), 0, error, sizeof error), nullptr);
        const std::string text = at::ModelProfile(4);
        tintara_engine *fromText = tintara_engine_open_text(text.c_str(), text.size(), 0, error, sizeof error);
        EXPECT_NE(fromText, nullptr) << error;
        tintara_engine_close(fromText);
    });
    EXPECT_EQ(handles, "");
    // The capture sees the exports' trace, so it would see the handles'.
    const std::string exports = StandardErrorOf([&] {
        // The handle calls have already corrected p8, which does not matter here: only the trace
        // is looked at.
        SetTintaraFileName(profile.c_str());
        TintaraFun(p8.data(), 1, kPerLine, 0);
    });
    EXPECT_NE(exports.find("Tintara.dll: "), std::string::npos) << exports;
}

} // namespace
