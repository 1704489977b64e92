// Items of work done on a pool of threads and handed back strictly in the
// order they were submitted, so what comes out is the same whatever the
// number of threads. The items live in a fixed number of slots, which bounds
// the items in flight (submitted, being worked on, or held by the caller
// until released) and so the memory. Whatever the work throws, on any
// thread, is kept with its item and thrown again by Await on the waiting
// thread (with the pool's context, see Failure.h); no exception leaves a
// worker. With no threads the work runs on the submitting thread, through
// the same catch.
#ifndef TINTARA_WORKERS_ORDEREDPOOL_H
#define TINTARA_WORKERS_ORDEREDPOOL_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "workers/WorkerThreads.h"

namespace tintara::workers {

// The pool's bookkeeping, in slot numbers; OrderedPool below holds the items.
class OrderedSlots {
public:
    // work(slot, worker) runs on worker 0 .. threads-1 (worker 0 on the
    // submitting thread when threads is 0).
    using Work = std::function<void(std::size_t slot, unsigned worker)>;
    OrderedSlots(unsigned threads, std::size_t slots, Work work, std::string context,
                 StartThread start = StartStdThread);
    ~OrderedSlots();
    OrderedSlots(const OrderedSlots &) = delete;
    OrderedSlots &operator=(const OrderedSlots &) = delete;

    // A free slot for the next item: Acquire waits for one (false once the
    // pool is cancelled), TryAcquire does not wait.
    bool Acquire(std::size_t &slot);
    bool TryAcquire(std::size_t &slot);
    // Queues the acquired slot's item, after those submitted before it.
    void Submit(std::size_t slot);
    // Waits for the oldest submitted item to be done and gives its slot,
    // which stays the caller's until Release. Throws what its work threw,
    // the slot then freed. False once the pool is cancelled.
    bool Await(std::size_t &slot);
    void Release(std::size_t slot);
    // Wakes and fails every Acquire and Await, now and later: for a caller
    // whose producer and consumer run on different threads and one of them
    // gives up.
    void Cancel();
    // Items submitted and not yet given out by Await.
    std::size_t Pending() const;

private:
    enum class State { Free, Held, Queued, Done };
    struct Slot {
        State state = State::Free;
        std::exception_ptr failure;
    };
    void RunWork(std::size_t slot, unsigned worker) noexcept;
    void WorkLoop(unsigned worker);
    void Stop();

    Work m_work;
    const std::string m_context;
    const bool m_inline;
    std::vector<Slot> m_slots;
    std::vector<std::size_t> m_free;
    std::deque<std::size_t> m_inOrder; // submitted, oldest first
    std::deque<std::size_t> m_waiting; // submitted and not yet taken by a worker
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    bool m_cancelled = false;
    WorkerThreads m_workers; // last: joined before the state they use goes
};

template <typename Item> class OrderedPool {
public:
    using Work = std::function<void(Item &, unsigned worker)>;
    OrderedPool(unsigned threads, std::size_t slots, Work work, std::string context = {},
                StartThread start = StartStdThread)
        : m_items(slots < 1 ? 1 : slots), m_work(std::move(work)),
          m_slots(threads, m_items.size(), [this](std::size_t slot, unsigned worker) { m_work(m_items[slot], worker); },
                  std::move(context), std::move(start)) {}

    Item *Acquire() {
        std::size_t slot = 0;
        return m_slots.Acquire(slot) ? &m_items[slot] : nullptr;
    }
    Item *TryAcquire() {
        std::size_t slot = 0;
        return m_slots.TryAcquire(slot) ? &m_items[slot] : nullptr;
    }
    void Submit(Item *item) { m_slots.Submit(SlotOf(item)); }
    Item *Await() {
        std::size_t slot = 0;
        return m_slots.Await(slot) ? &m_items[slot] : nullptr;
    }
    void Release(Item *item) { m_slots.Release(SlotOf(item)); }
    void Cancel() { m_slots.Cancel(); }
    std::size_t Pending() const { return m_slots.Pending(); }
    std::size_t Slots() const { return m_items.size(); }

private:
    std::size_t SlotOf(const Item *item) const { return static_cast<std::size_t>(item - m_items.data()); }

    std::vector<Item> m_items;
    Work m_work;
    OrderedSlots m_slots; // last: its workers are joined before the items go
};

} // namespace tintara::workers

#endif
