/*
 * Returns a thread starter that throws on its call number failAt and otherwise runs the body in a
 * new thread, counting it before and after.
 */
#include "FailingStarter.h"

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

namespace workerstest {

tintara::workers::StartThread FailingStarter(int failAt, std::shared_ptr<ThreadCounts> counts) {
    // Shared, so copies of the starter continue one numbering.
    auto calls = std::make_shared<int>(0);
    return [failAt, counts, calls](std::function<void()> body) {
        if ((*calls)++ == failAt)
            throw std::system_error(EAGAIN, std::generic_category(), "thread not started");
        counts->started++;
        return std::thread([counts, body = std::move(body)] {
            body();
            counts->ended++;
        });
    };
}

} // namespace workerstest
