// A one-line progress bar on standard error for large images, drawn only
// when standard error is a terminal.
#ifndef TINTARA_FILECORRECT_PROGRESSBAR_H
#define TINTARA_FILECORRECT_PROGRESSBAR_H

#include <chrono>
#include <cstdint>
#include <string>

namespace tintara::filecorrect {

class ProgressBar {
public:
    // Images below this many pixels finish too fast for a bar to help.
    static constexpr std::uint64_t kLargeImagePixels = 4u << 20;

    // Whether a bar should be shown for an image of this size.
    static bool Wanted(bool quiet, std::uint64_t pixels);

    ProgressBar(bool enabled, std::string label, std::uint64_t total);
    ~ProgressBar(); // clears the line
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;

    // done of total units complete; redraws at most a few times a second.
    void Update(std::uint64_t done);

private:
    void Draw(std::uint64_t done);

    bool m_enabled;
    bool m_drawn = false;
    std::string m_label;
    std::uint64_t m_total;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDraw;
};

} // namespace tintara::filecorrect

#endif
