#include "workers/ParallelFor.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "workers/Failure.h"

namespace tintara::workers {

void ParallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t index)> &fn,
                 const std::string &context, const StartThread &start) {
    std::mutex mutex;
    std::size_t next = 0;
    bool failed = false;
    std::size_t failedIndex = 0;
    std::exception_ptr failure;

    auto work = [&](unsigned) {
        for (;;) {
            std::size_t index = 0;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (failed || next == count)
                    return;
                index = next++;
            }
            try {
                fn(index);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex);
                if (!failed || index < failedIndex) {
                    failed = true;
                    failedIndex = index;
                    failure = std::current_exception();
                }
            }
        }
    };

    const std::size_t used = std::min<std::size_t>(threads, count);
    if (used > 1) {
        // The caller's thread is one of the workers. Once its loop ends
        // every index has been taken, so asking the others to stop (no
        // index left to take) only lets them finish the calls they are in.
        WorkerThreads others(
            [&] {
                std::lock_guard<std::mutex> lock(mutex);
                next = count;
            },
            start);
        others.Start(static_cast<unsigned>(used - 1), work);
        work(0);
        others.Join();
    } else {
        work(0);
    }
    if (failed)
        Rethrow(failure, context);
}

} // namespace tintara::workers
