/*
 * Builds a synthetic profile for a given term count and turns it into an engine ready to correct
 * pixels. EngineFor writes the text from ProfileText to a temporary file, activates a new engine
 * from it with trace output discarded, removes the file and checks the term count. The engine
 * stays in a static map, so later calls for the same count skip all of this.
 */
#include "BenchProfiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

#include "engine/TintaraEngine.h"
#include "trace/TraceSink.h"

namespace tintara::bench {

namespace {

void DiscardLine(void *, const char *, std::size_t) {}
const TraceSink kDiscard = {&DiscardLine, nullptr};

// Weight of term k in channel c: 1 for the channel's own linear term, small
// and never zero otherwise (a zero would end the Matrix list).
double Weight(int c, int k, int t) {
    // Tested first, so a channel's own term keeps 0.96 even when it is also the last one. With t =
    // 4, channel 0 gets 0.96, -0.015, 0.01 and -0.01.
    if (k == c)
        return 0.96;
    const double sign = (k + c) % 2 == 0 ? 1.0 : -1.0;
    const double size = k == t - 1 ? 0.01 : 0.03 / (1 + k);
    return sign * size;
}

} // namespace

std::string ProfileText(int t) {
    std::string text = "[Matrix]\n";
    char line[64];
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < t; ++k) {
            std::snprintf(line, sizeof line, "T%d=%.6g\n", c * t + k, Weight(c, k, t));
            text += line;
        }
    // x + 0.1 x (1 - x): a gentle lift of the mid-tones.
    for (const char *channel : {"R", "G", "B"}) {
        text += std::string("[Coef") + channel + "]\n";
        // Expanded by rising power, the lift is 1.1 x - 0.1 x^2: it keeps 0 and 1 in place and
        // takes 0.5 to 0.525.
        const double coef[6] = {0.0, 1.1, -0.1, 0.0, 0.0, 0.0};
        for (int k = 0; k < 6; ++k) {
            std::snprintf(line, sizeof line, "%s%d=%g\n", channel, k, coef[k]);
            text += line;
        }
    }
    text += "[CurvePoint]\nCount=2 1 1\nR=64 58 192 200\nG=128 136\nB=100 96\n";
    return text;
}

CTintaraEngine &EngineFor(int t) {
    static std::map<int, std::unique_ptr<CTintaraEngine>> engines;
    auto &engine = engines[t];
    if (!engine) {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("tintara-bench-T" + std::to_string(t) + ".ini");
        std::FILE *out = std::fopen(path.string().c_str(), "wb");
        if (!out)
            throw std::runtime_error("cannot write " + path.string());
        const std::string text = ProfileText(t);
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
        engine = std::make_unique<CTintaraEngine>();
        // The previous sink is put back right after activation, so the caller's tracing is
        // silenced for that call only.
        const TraceSink *previous = SetTraceSink(&kDiscard);
        engine->SetTintaraFileName(path.string().c_str());
        SetTraceSink(previous);
        std::filesystem::remove(path);
        if (!engine->IsReady() || engine->TermCount() != t)
            throw std::runtime_error("benchmark profile did not activate");
    }
    return *engine;
}

} // namespace tintara::bench
