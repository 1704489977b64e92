/*
 * Hands finished trace lines to one process-wide sink, held in an atomic pointer that starts at
 * the platform default and goes back to it on a null install. A line passes from the emitter
 * through the loaded pointer to the sink's write function.
 */
#include "trace/TraceSink.h"

#include <atomic>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <ctime>
#include <unistd.h>
#endif

namespace tintara {
namespace {

#if defined(_WIN32)
void WritePlatformDefault(void *, const char *line, std::size_t) { OutputDebugStringA(line); }
#else
// One write call per line, so that lines from two threads never mix inside a
// line.
void WritePlatformDefault(void *, const char *line, std::size_t len) {
    while (len > 0) {
        ssize_t written = ::write(STDERR_FILENO, line, len);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        // After a short write the loop goes on with the remaining bytes.
        line += written;
        len -= static_cast<std::size_t>(written);
    }
}
#endif

const TraceSink kPlatformDefault = {WritePlatformDefault, nullptr};
std::atomic<const TraceSink *> currentSink{&kPlatformDefault};

} // namespace

const TraceSink *SetTraceSink(const TraceSink *sink) {
    return currentSink.exchange(sink ? sink : &kPlatformDefault);
}

void EmitTraceLine(const char *line, std::size_t len) {
    // One load serves both fields, so write and context belong to the same sink even during a
    // swap.
    const TraceSink *sink = currentSink.load();
    sink->write(sink->context, line, len);
}

std::uint32_t TraceTickCount() {
#if defined(_WIN32)
    return static_cast<std::uint32_t>(GetTickCount());
#else
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::uint64_t ms =
        static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    // The cast wraps to 0 after 2^32 ms, about 49.7 days.
    return static_cast<std::uint32_t>(ms);
#endif
}

} // namespace tintara
