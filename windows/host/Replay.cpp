/*
 * Replays recorded passes through the loaded library and compares return values and pixels with
 * stored results. Replay reads cases.txt from the current folder line by line: activate lines set
 * an engine's profile, and pass lines go to RunPass, which loads the input and expected files and
 * reports to the CheckRun. The order of lines matters, because a pass runs under the activations
 * before it. The two public functions differ only in how the passes are grouped into cases.
 */
#include "Replay.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tintara::host {
namespace {

// An empty file counts as read. After a read error the result is false, though data may hold the
// part that was read.
bool ReadWhole(const std::string &path, std::vector<unsigned char> &data) {
    data.clear();
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    unsigned char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        data.insert(data.end(), chunk, chunk + n);
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// The fields follow the order of a pass line. The array sizes leave room for the NUL after the %7s
// and %31s that fill them.
struct PassLine {
    char engine[8];
    int bits;
    std::uint32_t bgr;
    std::uint32_t lines;
    std::uint32_t pixels;
    std::uint32_t offset;
    int result;
    char base[32];
};

void RunPass(CheckRun &run, const TintaraApi &api, const PassLine &pass) {
    const bool reflective = std::strcmp(pass.engine, "refl") == 0;
    const std::size_t sampleBytes = pass.bits == 8 ? 1 : 2;
    // Three samples per pixel: 2 lines of 3 pixels take 18 bytes at 8 bits and 36 at 16.
    const std::size_t size = static_cast<std::size_t>(pass.lines) * pass.pixels * 3 * sampleBytes;
    std::vector<unsigned char> input;
    std::vector<unsigned char> expected;
    const std::string base = pass.base;
    // Both sizes must match exactly, since the copy and the comparisons below run over size bytes
    // of each.
    if (!run.Expect(ReadWhole(base + ".in", input) && ReadWhole(base + ".out", expected) &&
                        input.size() == size && expected.size() == size,
                    "%s: data files missing or of the wrong size", base.c_str()))
        return;

    // The buffer sits between guard bytes: offset of them before it and 16 after. With size 18 and
    // offset 1, storage has 35 bytes and the guards are byte 0 and bytes 19 to 34. An odd offset
    // also tests unaligned samples.
    std::vector<unsigned char> storage(size + pass.offset + 16, 0xA5);
    unsigned char *data = storage.data() + pass.offset;
    std::memcpy(data, input.data(), size);
    const std::int32_t order = static_cast<std::int32_t>(pass.bgr);
    std::int32_t result;
    if (pass.bits == 8) {
        result = reflective ? api.TintaraFun(data, pass.lines, pass.pixels, order)
                            : api.PosTintaraFun(data, pass.lines, pass.pixels, order);
    } else {
        // The library takes 16-bit samples at any address.
        auto *samples = reinterpret_cast<std::uint16_t *>(data);
        result = reflective ? api.TintaraFun30_36(samples, pass.lines, pass.pixels, order)
                            : api.PosTintaraFun30_36(samples, pass.lines, pass.pixels, order);
    }
    run.Expect(result == pass.result, "%s: %s %d-bit pass returned %d, the Linux library %d", base.c_str(),
               pass.engine, pass.bits, static_cast<int>(result), pass.result);

    // The pixels are compared whatever the pass returned, so a refused pass is checked as well.
    // All differences are counted but only the first is described, which keeps the report short.
    std::size_t differing = 0;
    std::size_t first = size;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != expected[i]) {
            if (differing++ == 0)
                first = i;
        }
    }
    if (differing > 0) {
        // A byte index becomes a sample index: at 16 bits, byte 7 lies in sample 3, which is in
        // pixel 1.
        const std::size_t sample = first / sampleBytes;
        // Zeroed first because only one or two bytes are copied in; on little-endian Windows these
        // are the low ones, so the number prints correctly.
        unsigned got = 0, want = 0, was = 0;
        std::memcpy(&got, data + sample * sampleBytes, sampleBytes);
        std::memcpy(&want, expected.data() + sample * sampleBytes, sampleBytes);
        std::memcpy(&was, input.data() + sample * sampleBytes, sampleBytes);
        run.Expect(
            false,
            "%s: %zu bytes differ from the Linux library's; first at sample %zu (pixel %zu): %u became "
            "%u, Linux gives %u",
            base.c_str(), differing, sample, sample / 3, was, got, want);
    }
    bool guardsIntact = true;
    for (std::size_t i = 0; i < pass.offset; ++i)
        guardsIntact = guardsIntact && storage[i] == 0xA5;
    for (std::size_t i = pass.offset + size; i < storage.size(); ++i)
        guardsIntact = guardsIntact && storage[i] == 0xA5;
    run.Expect(guardsIntact, "%s: bytes outside the buffer were written", base.c_str());
}

// With asOne, the whole manifest is a single case named prefix. Otherwise a case covers the passes
// between one run of activate lines and the next, and prefix begins its name.
void Replay(CheckRun &run, const TintaraApi &api, const std::string &prefix, bool asOne) {
    std::FILE *manifest = std::fopen("cases.txt", "r");
    if (asOne)
        run.Begin(prefix);
    if (!manifest) {
        // A case must be open before a failure is recorded; with asOne it already is.
        if (!asOne)
            run.Begin(prefix + "cases.txt");
        run.Expect(false, "cases.txt not found in the data folder");
        run.End();
        return;
    }
    std::string activations;
    bool groupOpen = false;
    int passes = 0;
    // Forgets the activations in both modes, but ends the case only when each group has its own.
    auto closeGroup = [&] {
        if (groupOpen && !asOne)
            run.End();
        groupOpen = false;
        activations.clear();
    };

    char line[512];
    while (std::fgets(line, sizeof line, manifest)) {
        char engine[8];
        char profile[256];
        PassLine pass{};
        if (std::sscanf(line, "activate %7s %255s", engine, profile) == 2) {
            // An activate line after a pass starts a new group. Several in a row belong together,
            // and their names are joined with commas for the case name.
            if (groupOpen)
                closeGroup();
            if (!activations.empty())
                activations += ", ";
            activations += std::string(engine) + " " + profile;
            if (std::strcmp(engine, "refl") == 0)
                api.SetTintaraFileName(profile);
            else
                api.SetPosTintaraFileName(profile);
        } else if (std::sscanf(line, "pass %7s %d %" SCNx32 " %" SCNu32 " %" SCNu32 " %" SCNu32 " %d %31s",
                               pass.engine, &pass.bits, &pass.bgr, &pass.lines, &pass.pixels, &pass.offset,
                               &pass.result, pass.base) == 8) {
            // The case begins at its first pass, when all its activations are known. Activations
            // that no pass follows produce no case.
            if (!groupOpen) {
                if (!asOne)
                    run.Begin(prefix + "after activating " + activations);
                groupOpen = true;
            }
            RunPass(run, api, pass);
            ++passes;
        } else if (line[0] != '\n') {
            // A bad line fails the open case, or opens one named after the manifest, which the
            // passes that follow then join. Blank lines are skipped.
            if (!groupOpen && !asOne)
                run.Begin(prefix + "cases.txt");
            groupOpen = true;
            run.Expect(false, "unreadable line in cases.txt: %s", line);
        }
    }
    std::fclose(manifest);
    // The last group has no activate line after it to close it.
    closeGroup();
    if (asOne) {
        // Without this, a manifest with no passes would count as a passed case.
        run.Expect(passes > 0, "cases.txt holds no pass");
        run.End();
    }
}

} // namespace

void ReplayCases(CheckRun &run, const TintaraApi &api, const std::string &prefix) {
    Replay(run, api, prefix, false);
}

void ReplayCasesAsOne(CheckRun &run, const TintaraApi &api, const std::string &name) {
    Replay(run, api, name, true);
}

} // namespace tintara::host
