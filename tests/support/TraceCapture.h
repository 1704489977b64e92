// Collects the trace lines emitted while it is alive.
#ifndef TINTARA_TESTS_TRACECAPTURE_H
#define TINTARA_TESTS_TRACECAPTURE_H

#include <mutex>
#include <string>
#include <vector>

#include "trace/TraceSink.h"

namespace tintara::test {

class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture &) = delete;
    TraceCapture &operator=(const TraceCapture &) = delete;

    // The raw lines, each as sent to the sink.
    std::vector<std::string> Lines() const;
    // The messages: each line without its module prefix and tick suffix.
    // A line that does not have the expected form is returned whole, so that
    // a comparison shows it.
    std::vector<std::string> Messages() const;
    void Clear();

private:
    static void Write(void *context, const char *line, std::size_t len);

    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    TraceSink sink_;
    const TraceSink *previous_;
};

// The message of one line of the form "\nTintara.dll: <message> <<digits>>";
// returns false when the line is not of that form.
bool ParseTraceLine(const std::string &line, std::string *message, unsigned long *tick);

} // namespace tintara::test

#endif
