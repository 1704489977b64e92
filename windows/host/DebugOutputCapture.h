// Catches the lines a module of this process sends to the debugger output.
// OutputDebugStringA raises the debug-print exception; a vectored handler
// sees it before any frame handler, keeps the text and lets the call return
// as if a debugger had taken it. Works the same on Windows and under Wine.
#ifndef TINTARA_WINDOWS_DEBUGOUTPUTCAPTURE_H
#define TINTARA_WINDOWS_DEBUGOUTPUTCAPTURE_H

#include <string>
#include <vector>

namespace tintara::host {

class DebugOutputCapture {
public:
    // Installs the handler; only one capture may exist at a time.
    DebugOutputCapture();
    ~DebugOutputCapture();
    DebugOutputCapture(const DebugOutputCapture &) = delete;
    DebugOutputCapture &operator=(const DebugOutputCapture &) = delete;

    bool Installed() const { return handle_ != nullptr; }

    // The texts sent since the last call, each as it was sent.
    std::vector<std::string> Take();

private:
    void *handle_;
};

} // namespace tintara::host

#endif
