// The module's trace sink. The engine traces every activation and every pass;
// a Python host should not see that on its standard error, so lines are
// dropped unless the calling thread is collecting them. Collecting is per
// thread: an activation runs wholly on its caller's thread, so the lines a
// collector holds are that activation's own, whatever other threads do.
#ifndef TINTARA_PYTHON_TRACECAPTURE_H
#define TINTARA_PYTHON_TRACECAPTURE_H

#include <string>
#include <vector>

namespace tintara::python {

// Installs the module's sink; called once when the module is imported.
void InstallTraceSink();

// Collects the messages traced on this thread while it lives (the message
// of each line, without the module name and tick).
class TraceCollector {
public:
    TraceCollector();
    ~TraceCollector();
    TraceCollector(const TraceCollector &) = delete;
    TraceCollector &operator=(const TraceCollector &) = delete;

    const std::vector<std::string> &Messages() const { return m_messages; }
    void Add(std::string message) { m_messages.push_back(std::move(message)); }

private:
    TraceCollector *m_outer;
    std::vector<std::string> m_messages;
};

// Why the activation whose messages these are left the engine not ready:
// the line the load traced last ("OpenFile Failed!", "Unsupported Matrix
// Count 7"), or empty when there is none.
std::string RefusalLine(const std::vector<std::string> &messages);

} // namespace tintara::python

#endif
