// Where trace lines go. By default: the debugger output on Windows, standard
// error elsewhere. Tests and tools may redirect the lines; this is internal
// and not part of the exported interface.
#ifndef TINTARA_TRACE_TRACESINK_H
#define TINTARA_TRACE_TRACESINK_H

#include <cstddef>
#include <cstdint>

namespace tintara {

struct TraceSink {
    // Receives one finished line (not NUL-terminated within len, but
    // line[len] is NUL). May be called from several threads at once.
    void (*write)(void *context, const char *line, std::size_t len);
    void *context;
};

// Installs a sink; nullptr restores the platform default. The sink object
// must outlive its use. Returns the sink that was installed before.
const TraceSink *SetTraceSink(const TraceSink *sink);

// Sends a line to the current sink.
void EmitTraceLine(const char *line, std::size_t len);

// Milliseconds since a fixed start, as an unsigned 32-bit count.
std::uint32_t TraceTickCount();

} // namespace tintara

#endif
