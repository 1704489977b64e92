// A thread starter for the pools that fails on a chosen start, as the
// system does when it runs out of threads, and counts the threads that
// began and the ones that ended.
#ifndef TINTARA_TESTS_WORKERS_FAILINGSTARTER_H
#define TINTARA_TESTS_WORKERS_FAILINGSTARTER_H

#include <atomic>
#include <memory>

#include "workers/WorkerThreads.h"

namespace workerstest {

struct ThreadCounts {
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
};

// Starts threads normally except the one numbered failAt (from 0), which
// throws std::system_error.
tintara::workers::StartThread FailingStarter(int failAt, std::shared_ptr<ThreadCounts> counts);

} // namespace workerstest

#endif
