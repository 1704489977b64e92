#include "trace/DebugTrace.h"

#include <cstdarg>
#include <cstdio>

#include "trace/TraceLine.h"
#include "trace/TraceSink.h"

namespace tintara {

std::size_t FormatTraceLine(char *line, std::size_t size, const char *message, std::uint32_t tick) {
    line[0] = '\0';
    int wanted = std::snprintf(line, size, "\n%s: %s <%lu>", kTraceModuleName, message,
                               static_cast<unsigned long>(tick));
    if (wanted < 0) {
        line[0] = '\0';
        return 0;
    }
    std::size_t len = static_cast<std::size_t>(wanted);
    return len < size ? len : size - 1;
}

} // namespace tintara

void DebugTrace(const char *format, ...) {
    // The message and the line each fit their 512-byte buffer; longer text
    // is cut, never written past the end.
    char message[tintara::kTraceBufferSize];
    va_list args;
    va_start(args, format);
    if (std::vsnprintf(message, sizeof message, format, args) < 0)
        message[0] = '\0';
    va_end(args);

    char line[tintara::kTraceBufferSize];
    std::size_t len = tintara::FormatTraceLine(line, sizeof line, message, tintara::TraceTickCount());
    tintara::EmitTraceLine(line, len);
}
