// Opening a FIFO that has no writer blocks. A test that hands one to the
// engine runs the work on a worker thread; if the work is still running
// after a grace period, the FIFO is given writers until the work ends, so
// that a fault shows as a failed test rather than a hung one.
#ifndef TINTARA_TESTS_HOSTILE_FIFOGUARD_H
#define TINTARA_TESTS_HOSTILE_FIFOGUARD_H

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

namespace tintara::hostile {

// Returns true when work ended without help; an exception that work throws
// is thrown again here.
inline bool FinishesWithoutAWriter(const std::function<void()> &work, const std::string &fifo) {
    std::future<void> done = std::async(std::launch::async, work);
    bool alone = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        // Succeeds only while a reader waits in its open.
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    done.get();
    return alone;
}

} // namespace tintara::hostile

#endif
