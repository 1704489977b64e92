// The worker threads of a pool, always joined. A std::thread destroyed
// while still running ends the process, so when starting one of them fails,
// the ones already started are stopped and joined before the failure goes
// on; and a pool's destructor joins them through Join.
#ifndef TINTARA_WORKERS_WORKERTHREADS_H
#define TINTARA_WORKERS_WORKERTHREADS_H

#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace tintara::workers {

// Starts a thread running body; tests give one that fails on demand.
using StartThread = std::function<std::thread(std::function<void()> body)>;

inline std::thread StartStdThread(std::function<void()> body) { return std::thread(std::move(body)); }

class WorkerThreads {
public:
    // stop asks every worker to return (sets the pool's flag under its lock
    // and wakes the workers); Join calls it before joining.
    explicit WorkerThreads(std::function<void()> stop, StartThread start = StartStdThread)
        : m_stop(std::move(stop)), m_start(std::move(start)) {}
    ~WorkerThreads() { Join(); }
    WorkerThreads(const WorkerThreads &) = delete;
    WorkerThreads &operator=(const WorkerThreads &) = delete;

    // Runs work(0) .. work(count - 1), each on a thread of its own. Throws
    // what starting a thread threw, with every thread joined.
    void Start(unsigned count, const std::function<void(unsigned)> &work) {
        try {
            m_threads.reserve(m_threads.size() + count);
            for (unsigned w = 0; w < count; ++w)
                m_threads.push_back(m_start([work, w] { work(w); }));
        } catch (...) {
            Join();
            throw;
        }
    }

    void Join() {
        if (m_threads.empty())
            return;
        m_stop();
        for (std::thread &thread : m_threads)
            if (thread.joinable())
                thread.join();
        m_threads.clear();
    }

    bool Empty() const { return m_threads.empty(); }

private:
    std::function<void()> m_stop;
    StartThread m_start;
    std::vector<std::thread> m_threads;
};

} // namespace tintara::workers

#endif
