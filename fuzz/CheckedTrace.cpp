/*
 * Replaces the trace sink with one that writes nothing and aborts on a malformed line, so a bad
 * line ends the fuzz run.
 */
#include "CheckedTrace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "trace/TraceLine.h"
#include "trace/TraceSink.h"

namespace tintara::fuzz {
namespace {

constexpr char kLinePrefix[] = "\nTintara.dll: ";

void CheckAndDiscard(void *, const char *line, std::size_t len) {
    // The length is bounded before line[len] is read; strlen then catches a NUL inside the line.
    if (len >= kTraceBufferSize || line[len] != '\0' || std::strlen(line) != len ||
        std::strncmp(line, kLinePrefix, sizeof kLinePrefix - 1) != 0) {
        std::fprintf(stderr, "fuzz: malformed trace line of %zu bytes\n", len);
        std::abort();
    }
}

const TraceSink kCheckingSink = {CheckAndDiscard, nullptr};

} // namespace

void SilenceTrace() {
    static const bool installed = (SetTraceSink(&kCheckingSink), true);
    (void)installed;
}

} // namespace tintara::fuzz
