/*
 * Collects debugger output as strings. The constructor registers OnException, which appends each
 * text to one list, and Take empties that list to the caller. The list is global because Windows
 * passes a vectored handler no pointer of its own.
 */
#include "DebugOutputCapture.h"

#include <windows.h>

#include <cstring>

namespace tintara::host {
namespace {

// DBG_PRINTEXCEPTION_C: parameter 0 is the text's length with its NUL,
// parameter 1 the text.
constexpr DWORD kDebugPrintException = 0x40010006;

std::vector<std::string> captured;

LONG CALLBACK OnException(EXCEPTION_POINTERS *info) {
    const EXCEPTION_RECORD *record = info->ExceptionRecord;
    // Other exceptions are passed on untouched.
    if (record->ExceptionCode != kDebugPrintException || record->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    const std::size_t size = static_cast<std::size_t>(record->ExceptionInformation[0]);
    const char *text = reinterpret_cast<const char *>(record->ExceptionInformation[1]);
    if (text && size > 0) {
        // The stated size counts the NUL: "ab" arrives as 3 and is kept as 2 characters. Without a
        // NUL, all size bytes are kept.
        const void *nul = std::memchr(text, '\0', size);
        std::size_t len = nul ? static_cast<std::size_t>(static_cast<const char *>(nul) - text) : size;
        captured.emplace_back(text, len);
    }
    return EXCEPTION_CONTINUE_EXECUTION;
}

} // namespace

// The nonzero first argument puts this handler ahead of those already registered.
DebugOutputCapture::DebugOutputCapture() : handle_(AddVectoredExceptionHandler(1, OnException)) {}

DebugOutputCapture::~DebugOutputCapture() {
    if (handle_)
        RemoveVectoredExceptionHandler(handle_);
}

std::vector<std::string> DebugOutputCapture::Take() {
    std::vector<std::string> lines;
    lines.swap(captured);
    return lines;
}

} // namespace tintara::host
