#include "TraceCapture.h"

#include <cstring>

#include "trace/TraceLine.h"
#include "trace/TraceSink.h"

namespace tintara::python {

namespace {

thread_local TraceCollector *t_collector = nullptr;

// A line reads "\n<module>: <message> <<tick>>"; keep the message.
std::string MessageOf(const char *line, std::size_t len) {
    std::string text(line, len);
    if (!text.empty() && text.front() == '\n')
        text.erase(0, 1);
    const std::string prefix = std::string(kTraceModuleName) + ": ";
    if (text.compare(0, prefix.size(), prefix) == 0)
        text.erase(0, prefix.size());
    const std::size_t tick = text.rfind(" <");
    if (tick != std::string::npos && !text.empty() && text.back() == '>')
        text.erase(tick);
    return text;
}

void CollectLine(void *, const char *line, std::size_t len) {
    if (t_collector)
        t_collector->Add(MessageOf(line, len));
}

const TraceSink kModuleSink = {CollectLine, nullptr};

bool StartsWith(const std::string &text, const char *prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

} // namespace

void InstallTraceSink() { SetTraceSink(&kModuleSink); }

TraceCollector::TraceCollector() : m_outer(t_collector) { t_collector = this; }

TraceCollector::~TraceCollector() { t_collector = m_outer; }

std::string RefusalLine(const std::vector<std::string> &messages) {
    // Every stage opens with "In <stage>" and closes with "Out <stage>"; the
    // reason is the last other line from the load onwards. An engine without
    // its stores never gets to the load: its reason is the constructor's.
    bool inLoad = false;
    std::string reason;
    for (const std::string &message : messages) {
        if (message == "Init Class Failed")
            reason = message;
        if (message == "In LoadTintaraData") {
            inLoad = true;
            continue;
        }
        if (inLoad && !StartsWith(message, "In ") && !StartsWith(message, "Out ") && message != "OpenFile Success!")
            reason = message;
    }
    return reason;
}

} // namespace tintara::python
