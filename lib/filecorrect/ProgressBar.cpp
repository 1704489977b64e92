/*
 * Draws and redraws one line on standard error, using a carriage return to overwrite it. Update
 * limits how often that happens and passes on to Draw, which may rely on a total above zero
 * because a bar with total 0 is disabled. The destructor wipes the line only if something was
 * drawn.
 */
#include "filecorrect/ProgressBar.h"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace tintara::filecorrect {

namespace {
constexpr int kBarWidth = 30;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr std::size_t kMaxLabel = 32;
} // namespace

bool ProgressBar::Wanted(bool quiet, std::uint64_t pixels) {
    return !quiet && pixels >= kLargeImagePixels && isatty(fileno(stderr));
}

ProgressBar::ProgressBar(bool enabled, std::string label, std::uint64_t total)
    : m_enabled(enabled && total > 0), m_label(std::move(label)), m_total(total),
      m_start(std::chrono::steady_clock::now()), m_lastDraw(m_start) {
    // Keeps the end of a long name: three dots and the last 29 bytes make 32.
    if (m_label.size() > kMaxLabel)
        m_label = "..." + m_label.substr(m_label.size() - (kMaxLabel - 3));
}

ProgressBar::~ProgressBar() {
    if (m_drawn) {
        // The text around label and bar takes 17 columns while the seconds fit in six, so 24
        // blanks leave some to spare.
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(m_label.size()) + kBarWidth + 24, "");
        std::fflush(stderr);
    }
}

void ProgressBar::Update(std::uint64_t done) {
    if (!m_enabled)
        return;
    auto now = std::chrono::steady_clock::now();
    // The last update is drawn even within the interval, so the bar can reach 100%. Since
    // m_lastDraw begins at the start time, work shorter than the interval shows nothing before
    // that.
    if (now - m_lastDraw < kRedrawInterval && done < m_total)
        return;
    m_lastDraw = now;
    Draw(done);
}

void ProgressBar::Draw(std::uint64_t done) {
    if (done > m_total)
        done = m_total;
    // Both divisions round down: 250 of 1000 rows gives 7 of 30 marks and 25%.
    const int filled = static_cast<int>(done * kBarWidth / m_total);
    const int percent = static_cast<int>(done * 100 / m_total);
    char bar[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[kBarWidth] = '\0';
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    std::fprintf(stderr, "\r%s [%s] %3d%% %6.1f s", m_label.c_str(), bar, percent, seconds);
    std::fflush(stderr);
    m_drawn = true;
}

} // namespace tintara::filecorrect
