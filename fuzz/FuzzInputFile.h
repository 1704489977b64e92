// The profile reader and the engine read files by path, so each input is
// written to one temporary file that the process reuses for every input.
#ifndef TINTARA_FUZZ_FUZZINPUTFILE_H
#define TINTARA_FUZZ_FUZZINPUTFILE_H

#include <cstddef>
#include <cstdint>

namespace tintara::fuzz {

// Replaces the content of this process's input file with data and returns
// its path. The file is removed when the process exits. A target that reads
// several files at once (measurements beside a reference) writes each to a
// slot of its own, 0 to kInputFileSlots - 1.
constexpr unsigned kInputFileSlots = 4;
const char *WriteInputFile(const std::uint8_t *data, std::size_t size, unsigned slot = 0);

} // namespace tintara::fuzz

#endif
