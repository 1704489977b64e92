// The handle API of tintara_engine.h against the seven exports of tintara.h
// on one arbitrary profile. The first four bytes choose the buffers (lines,
// pixels per line, the padding after each line, the open flag); the rest is
// the profile. Whatever the bytes:
// - opening from the text and from a file of the same bytes agree in
//   everything (refusal and its message, terms, model, space, tables);
// - an engine opens exactly when a freshly activated engine is ready and
//   the profile has a [Matrix] section, with that engine's terms and six
//   tables, and a refusal carries a message;
// - the handle's passes, on strided lines in both sample orders, give the
//   bytes of that engine's TintaraFun and TintaraFun30_36 line by line and
//   leave the padding between lines alone;
// - the exported functions themselves, after a profile with curves on every
//   channel and then this one, give what an engine activated with the same
//   two profiles gives (a profile without curve points keeps the curves
//   before it, so the handles equal a freshly activated engine instead);
// - every refused call (a stride shorter than a line, lines whose extent
//   overflows, an unknown flag, null pixels, a null engine) returns 0 and
//   touches nothing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CheckedTrace.h"
#include "FuzzInputFile.h"
#include "EngineFace.h"
#include "engine/ProfileReader.h"
#include "engine/TintaraEngine.h"
#include "tintara.h"
#include "tintara_engine.h"

#ifndef TINTARA_FUZZ_EXAMPLE_PROFILE
#error define TINTARA_FUZZ_EXAMPLE_PROFILE as the path of examples/example.ini
#endif

namespace {

[[noreturn]] void Fail(const char *what, const std::string &detail = "") {
    std::fprintf(stderr, "fuzz: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

struct Geometry {
    std::uint32_t lines;
    std::uint32_t perLine;
    std::size_t padding; // bytes after each line; 0 passes a stride of 0
    unsigned openFlags;
};

// Samples that differ from pixel to pixel and line to line, and padding
// bytes of their own value.
constexpr std::uint8_t kPadding = 0xA5;

std::vector<std::uint8_t> Buffer(const Geometry &g, std::size_t sampleBytes) {
    const std::size_t lineBytes = g.perLine * 3 * sampleBytes + g.padding;
    std::vector<std::uint8_t> bytes(1 + g.lines * lineBytes, kPadding);
    for (std::uint32_t line = 0; line < g.lines; ++line)
        for (std::size_t i = 0; i < g.perLine * 3 * sampleBytes; ++i)
            bytes[1 + line * lineBytes + i] = std::uint8_t(i * 37u + line * 101u + (i >> 3) * 11u);
    return bytes;
}

// The handle's pass on strided lines (the buffer one byte past its start,
// so 16-bit samples sit at odd addresses) against the engine's exported
// pass on a packed copy of each line.
void CheckPasses(const tintara_engine *handle, CTintaraEngine &reference, const Geometry &g) {
    for (unsigned order = 0; order < 2; ++order) {
        for (std::size_t sampleBytes = 1; sampleBytes <= 2; ++sampleBytes) {
            std::vector<std::uint8_t> bytes = Buffer(g, sampleBytes);
            const std::vector<std::uint8_t> before = bytes;
            const std::size_t packed = g.perLine * 3 * sampleBytes;
            const std::size_t stride = g.padding == 0 ? 0 : packed + g.padding;
            const int ok = sampleBytes == 1
                               ? tintara_correct8(handle, bytes.data() + 1, g.lines, g.perLine, stride, order)
                               : tintara_correct16(handle, reinterpret_cast<std::uint16_t *>(bytes.data() + 1),
                                                   g.lines, g.perLine, stride, order);
            if (ok != 1)
                Fail("a pass on an open engine was refused");
            const std::size_t lineBytes = packed + g.padding;
            for (std::uint32_t line = 0; line < g.lines; ++line) {
                const std::size_t at = 1 + line * lineBytes;
                std::vector<std::uint8_t> expected(before.begin() + long(at), before.begin() + long(at + packed));
                const std::int32_t done =
                    sampleBytes == 1
                        ? reference.TintaraFun(expected.data(), 1, g.perLine, std::int32_t(order))
                        : reference.TintaraFun30_36(reinterpret_cast<std::uint16_t *>(expected.data()), 1, g.perLine,
                                                    std::int32_t(order));
                if (done != 1)
                    Fail("the freshly activated engine refused a pass");
                if (std::memcmp(expected.data(), bytes.data() + at, packed) != 0)
                    Fail(sampleBytes == 1 ? "the handle's 8-bit pass differs from TintaraFun"
                                          : "the handle's 16-bit pass differs from TintaraFun30_36",
                         order ? "B,G,R" : "R,G,B");
                if (std::memcmp(before.data() + at + packed, bytes.data() + at + packed, g.padding) != 0)
                    Fail("a pass wrote into the padding between lines");
            }
            if (bytes[0] != before[0])
                Fail("a pass wrote before the buffer");
        }
    }
}

void CheckRefusals(const tintara_engine *handle, const Geometry &g) {
    std::vector<std::uint8_t> bytes = Buffer(g, 2);
    const std::vector<std::uint8_t> before = bytes;
    std::uint8_t *p8 = bytes.data() + 1;
    auto *p16 = reinterpret_cast<std::uint16_t *>(bytes.data() + 1);
    const std::size_t packed8 = g.perLine * 3, packed16 = g.perLine * 6;
    struct Call {
        const char *what;
        int result;
    } calls[] = {
        {"8 bits, a stride one byte short of a line", tintara_correct8(handle, p8, g.lines, g.perLine, packed8 - 1, 0)},
        {"16 bits, a stride one byte short of a line",
         tintara_correct16(handle, p16, g.lines, g.perLine, packed16 - 1, 0)},
        {"8 bits, lines beyond memory", tintara_correct8(handle, p8, 0xFFFFFFFFu, g.perLine, SIZE_MAX / 2, 0)},
        {"16 bits, lines beyond memory", tintara_correct16(handle, p16, 0xFFFFFFFFu, g.perLine, SIZE_MAX / 2, 0)},
        {"8 bits, an unknown flag", tintara_correct8(handle, p8, g.lines, g.perLine, 0, 2u << (g.lines % 30))},
        {"16 bits, an unknown flag", tintara_correct16(handle, p16, g.lines, g.perLine, 0, 2u << (g.perLine % 30))},
        {"8 bits, null pixels", tintara_correct8(handle, nullptr, g.lines, g.perLine, 0, 0)},
        {"16 bits, null pixels", tintara_correct16(handle, nullptr, g.lines, g.perLine, 0, 0)},
        {"8 bits, no engine", tintara_correct8(nullptr, p8, g.lines, g.perLine, 0, 0)},
        {"16 bits, no engine", tintara_correct16(nullptr, p16, g.lines, g.perLine, 0, 0)},
    };
    for (const Call &call : calls)
        if (call.result != 0)
            Fail("a call that must be refused was done", call.what);
    if (bytes != before)
        Fail("a refused call changed the pixels");
}

std::string Message(const char *error) { return std::string(error); }

// The example profile with a curve on every channel: activating it sets
// everything a later profile may keep, so the exports' engines and the
// engine beside them start each input from the same state.
const std::string &BaseProfile() {
    static const std::string path = [] {
        std::FILE *file = std::fopen(TINTARA_FUZZ_EXAMPLE_PROFILE, "rb");
        if (!file)
            Fail("cannot read the example profile", TINTARA_FUZZ_EXAMPLE_PROFILE);
        std::string text;
        char chunk[4096];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            text.append(chunk, got);
        std::fclose(file);
        text = text.substr(0, text.find("[CurvePoint]")) + "[CurvePoint]\nCount=1 1 1\nR=128 140\nG=128 128\nB=128 116\n";
        return std::string(tintara::fuzz::WriteInputFile(reinterpret_cast<const std::uint8_t *>(text.data()),
                                                         text.size(), 1));
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    tintara::fuzz::SilenceTrace();
    if (size < 4)
        return 0;
    const Geometry g{1u + data[0] % 3u, 1u + data[1] % 40u, std::size_t(data[2] % 8u), data[3] & 1u};
    const char *text = reinterpret_cast<const char *>(data + 4);
    const std::size_t length = size - 4;
    const std::string path = tintara::fuzz::WriteInputFile(data + 4, length);

    char fromText[96], fromFile[96];
    std::memset(fromText, 'x', sizeof fromText);
    std::memset(fromFile, 'y', sizeof fromFile);
    tintara_engine *handle = tintara_engine_open_text(text, length, g.openFlags, fromText, sizeof fromText);
    tintara_engine *fileHandle = tintara_engine_open(path.c_str(), g.openFlags, fromFile, sizeof fromFile);
    if (std::memchr(fromText, 0, sizeof fromText) == nullptr || std::memchr(fromFile, 0, sizeof fromFile) == nullptr)
        Fail("an open's message is not terminated inside its buffer");
    if ((handle == nullptr) != (fileHandle == nullptr) || Message(fromText) != Message(fromFile))
        Fail("opening from the text and from the file differ", Message(fromText) + " / " + Message(fromFile));

    CTintaraEngine reference;
    reference.SetTintaraFileName(path.c_str());
    const bool opens = reference.IsReady() &&
                       tintara::HasProfileSection("Matrix", tintara::ProfileSource::Memory(text, length));
    if ((handle != nullptr) != opens)
        Fail(handle ? "an engine opened on a profile the library does not take" : "a profile the library takes was refused",
             Message(fromText));
    if (!handle && fromText[0] == 0)
        Fail("a refusal without a message");

    if (handle) {
        if (tintara_engine_flags(handle) != g.openFlags || tintara_engine_flags(fileHandle) != g.openFlags)
            Fail("an engine reports other flags than it was opened with");
        if (tintara_engine_terms(handle) != reference.TermCount() ||
            tintara_engine_terms(fileHandle) != reference.TermCount())
            Fail("the terms differ from the library's");
        if (std::strcmp(tintara_engine_model(handle), tintara::ModelName(reference.TermCount())) != 0)
            Fail("the model is not the one of its terms");
        if (std::strcmp(tintara_engine_space(handle), tintara_engine_space(fileHandle)) != 0)
            Fail("the recorded space differs between text and file");
        for (int t = TINTARA_INPUT_R; t <= TINTARA_OUTPUT_B; ++t) {
            const std::uint8_t *expected =
                t < TINTARA_OUTPUT_R ? reference.InputTable(t) : reference.ToneTable(t - TINTARA_OUTPUT_R);
            const std::uint8_t *a = tintara_engine_table(handle, t), *b = tintara_engine_table(fileHandle, t);
            if (!a || !b || std::memcmp(a, expected, 256) != 0 || std::memcmp(b, expected, 256) != 0)
                Fail("a table differs from the library's", std::to_string(t));
        }
        if (tintara_engine_table(handle, TINTARA_OUTPUT_B + 1) != nullptr ||
            tintara_engine_table(handle, TINTARA_INPUT_R - 1) != nullptr)
            Fail("a table outside the six was given");
        CheckPasses(handle, reference, g);
    }
    CheckRefusals(handle, g);
    tintara_engine_close(handle);
    tintara_engine_close(fileHandle);

    // The exports keep their engines from input to input; each starts here
    // from the base profile, as the engine beside it does.
    CTintaraEngine following;
    following.SetTintaraFileName(BaseProfile().c_str());
    following.SetTintaraFileName(path.c_str());
    const bool positive = g.openFlags != 0;
    (positive ? SetPosTintaraFileName : SetTintaraFileName)(BaseProfile().c_str());
    (positive ? SetPosTintaraFileName : SetTintaraFileName)(path.c_str());
    for (std::int32_t order = 0; order < 2; ++order) {
        std::vector<std::uint8_t> a = Buffer(Geometry{g.lines, g.perLine, 0, 0}, 2);
        std::vector<std::uint8_t> b = a;
        const std::uint32_t pixels = g.lines * g.perLine;
        // Only the low 16 bits of the order flag count.
        const std::int32_t bgr = order ? 0x10001 : 0x10000;
        const std::int32_t ok8 = (positive ? PosTintaraFun : TintaraFun)(a.data() + 1, 1, pixels, bgr);
        const std::int32_t ok16 = (positive ? PosTintaraFun30_36 : TintaraFun30_36)(
            reinterpret_cast<std::uint16_t *>(a.data() + 1 + pixels * 3), 1, pixels / 2, bgr);
        const std::int32_t want8 = following.TintaraFun(b.data() + 1, 1, pixels, order);
        const std::int32_t want16 =
            following.TintaraFun30_36(reinterpret_cast<std::uint16_t *>(b.data() + 1 + pixels * 3), 1, pixels / 2, order);
        if (ok8 != want8 || ok16 != want16 || a != b)
            Fail("the exported functions differ from an engine activated with the same profiles");
    }
    DoSomething(std::int32_t(size));
    return 0;
}
