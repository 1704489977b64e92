// The profile reader and the engine read files by path, so each input is
// written to one temporary file that the process reuses for every input.
#ifndef TINTARA_FUZZ_FUZZINPUTFILE_H
#define TINTARA_FUZZ_FUZZINPUTFILE_H

#include <cstddef>
#include <cstdint>

namespace tintara::fuzz {

// Replaces the content of this process's input file with data and returns
// its path. The file is removed when the process exits.
const char *WriteInputFile(const std::uint8_t *data, std::size_t size);

} // namespace tintara::fuzz

#endif
