// Shared pieces of the fit tests: trace lines kept out of the output, a
// scratch file, patches on a fixed random grid.
#ifndef TINTARA_TESTS_FIT_FITTESTSUPPORT_H
#define TINTARA_TESTS_FIT_FITTESTSUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "measure/Measurements.h"

namespace fittest {

// Discards the engine's trace lines for the life of the object.
class QuietTrace {
public:
    QuietTrace();
    ~QuietTrace();
};

// A file name in a fresh scratch directory, removed with it.
class ScratchFile {
public:
    explicit ScratchFile(const std::string &name);
    ~ScratchFile();
    const std::string &Path() const { return m_path; }

private:
    std::string m_dir, m_path;
};

// A fresh scratch directory, removed with everything in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    std::string Path(const std::string &name) const { return m_dir + "/" + name; }
    // The names in it, sorted.
    std::vector<std::string> Files() const;

private:
    std::string m_dir;
};

// count patches with device RGB spread over the cube (fixed by seed), named
// P0, P1, ...; lab left 0.
std::vector<tintara::measure::Patch> RandomDevicePatches(std::size_t count, std::uint32_t seed);

std::string ReadText(const std::string &path);

} // namespace fittest

#endif
