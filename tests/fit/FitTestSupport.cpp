/*
 * Helpers shared by the fit tests: silenced tracing, temporary directories removed with their
 * owner, repeatable random patches, and whole-file reading. The scratch and trace types do their
 * work in constructor and destructor, so each effect lasts as long as the object.
 */
#include "FitTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

#include "trace/TraceSink.h"

namespace fittest {

namespace {
void Discard(void *, const char *, std::size_t) {}
const tintara::TraceSink kDiscard = {Discard, nullptr};
} // namespace

QuietTrace::QuietTrace() { tintara::SetTraceSink(&kDiscard); }
// Sets null rather than the sink that was there before, so an inner QuietTrace ends the outer
// one's silence too.
QuietTrace::~QuietTrace() { tintara::SetTraceSink(nullptr); }

ScratchFile::ScratchFile(const std::string &name) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tintara-fit-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()))
        m_dir = buffer.data();
    m_path = m_dir + "/" + name;
}

ScratchFile::~ScratchFile() {
    std::error_code ignored;
    // Empty when mkdtemp failed: there is then nothing to remove.
    if (!m_dir.empty())
        std::filesystem::remove_all(m_dir, ignored);
}

ScratchDir::ScratchDir() {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tintara-fit-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()))
        m_dir = buffer.data();
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    if (!m_dir.empty())
        std::filesystem::remove_all(m_dir, ignored);
}

std::vector<std::string> ScratchDir::Files() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator(m_dir, ignored))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<tintara::measure::Patch> RandomDevicePatches(std::size_t count, std::uint32_t seed) {
    // The standard fixes mt19937's output, so a seed gives the same patches everywhere. A draw of
    // 98304 becomes 32768, stored as 32768/65535.
    std::mt19937 random(seed);
    std::vector<tintara::measure::Patch> patches(count);
    for (std::size_t i = 0; i < count; ++i) {
        patches[i].name = "P" + std::to_string(i);
        // On the 16-bit grid, so both passes see the value the patch holds.
        for (double &v : patches[i].rgb)
            v = static_cast<double>(random() % 65536) / 65535.0;
    }
    return patches;
}

// A file that cannot be opened reads as empty text.
std::string ReadText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace fittest
