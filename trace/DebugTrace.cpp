#include "DebugTrace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "TraceSink.h"

namespace {
constexpr std::size_t kMessageBufferSize = 512;
constexpr std::size_t kLineBufferSize = 512;
constexpr const char kModuleName[] = "Tintara.dll";

// snprintf reports the length it wanted; the text actually kept is cut at
// the buffer.
std::size_t KeptLength(int wanted, std::size_t bufferSize) {
    if (wanted < 0)
        return 0;
    std::size_t len = static_cast<std::size_t>(wanted);
    return len < bufferSize ? len : bufferSize - 1;
}
} // namespace

void DebugTrace(const char *format, ...) {
    char message[kMessageBufferSize];
    message[0] = '\0';
    va_list args;
    va_start(args, format);
    if (std::vsnprintf(message, sizeof message, format, args) < 0)
        message[0] = '\0';
    va_end(args);

    // The tick is unsigned: a count past 2^31 must not print as negative.
    unsigned long tick = tintara::TraceTickCount();
    char line[kLineBufferSize];
    line[0] = '\0';
    int wanted = std::snprintf(line, sizeof line, "\n%s: %s <%lu>", kModuleName, message, tick);
    tintara::EmitTraceLine(line, KeptLength(wanted, sizeof line));
}
