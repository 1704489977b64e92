// The form of one trace line: "\n<module>: <message> <<tick>>".
#ifndef TINTARA_TRACE_TRACELINE_H
#define TINTARA_TRACE_TRACELINE_H

#include <cstddef>
#include <cstdint>

namespace tintara {

constexpr std::size_t kTraceBufferSize = 512;
constexpr const char kTraceModuleName[] = "Tintara.dll";

// Writes the line for message at tick into line (size bytes, at least 1),
// cut to fit; returns the length kept. The tick prints as an unsigned number.
std::size_t FormatTraceLine(char *line, std::size_t size, const char *message, std::uint32_t tick);

} // namespace tintara

#endif
