// A small test recorder for the Windows hosts, which run without a test
// framework: each case prints "PASS <name>" or "FAIL <name>" with the first
// few reasons, and the run ends with "<N> passed, <M> failed". Formats are
// those of the C99 printf (MinGW's own, as libstdc++ selects it).
#ifndef TINTARA_WINDOWS_HOSTCHECK_H
#define TINTARA_WINDOWS_HOSTCHECK_H

#include <cstdarg>
#include <cstdio>
#include <string>

namespace tintara::host {

class CheckRun {
public:
    void Begin(const std::string &name) {
        name_ = name;
        failures_ = 0;
        reasons_.clear();
    }

    // Records a failure of the current case unless ok; returns ok.
    bool Expect(bool ok, const char *format, ...) __attribute__((format(gnu_printf, 3, 4))) {
        if (ok)
            return true;
        if (++failures_ <= kReasonsShown) {
            char reason[512];
            va_list args;
            va_start(args, format);
            std::vsnprintf(reason, sizeof reason, format, args);
            va_end(args);
            reasons_ += "\n    ";
            reasons_ += reason;
        }
        return false;
    }

    bool Failing() const { return failures_ > 0; }

    void End() {
        if (failures_ == 0) {
            ++passed_;
            std::printf("PASS %s\n", name_.c_str());
        } else {
            ++failed_;
            std::printf("FAIL %s (%d problems)%s\n", name_.c_str(), failures_, reasons_.c_str());
        }
        std::fflush(stdout);
    }

    // Prints the closing line; returns the process exit code.
    int Finish() const {
        std::printf("%d passed, %d failed\n", passed_, failed_);
        std::fflush(stdout);
        return failed_ == 0 ? 0 : 1;
    }

private:
    static constexpr int kReasonsShown = 8;
    std::string name_;
    std::string reasons_;
    int failures_ = 0;
    int passed_ = 0;
    int failed_ = 0;
};

} // namespace tintara::host

#endif
