/*
 * Moves slot numbers through a cycle: Acquire takes one from m_free, Submit queues it, a worker
 * runs it to Done, Await hands it out and Release frees it. m_inOrder fixes the order of results
 * while m_waiting only feeds the workers, so work may finish in any order. m_mutex guards the
 * queues, states and flags; the work itself runs outside it. Workers and callers wait on one
 * condition variable, so changes use notify_all: waking a single thread could pick one whose
 * condition still fails.
 */
#include "workers/OrderedPool.h"

#include <utility>

#include "workers/Failure.h"

namespace tintara::workers {

OrderedSlots::OrderedSlots(unsigned threads, std::size_t slots, Work work, std::string context, StartThread start)
    : m_work(std::move(work)), m_context(std::move(context)), m_inline(threads == 0),
      m_slots(slots < 1 ? 1 : slots), m_workers([this] { Stop(); }, std::move(start)) {
    // Handed out lowest first, so a pool of one slot or many starts alike.
    for (std::size_t slot = m_slots.size(); slot-- > 0;)
        m_free.push_back(slot);
    if (!m_inline)
        m_workers.Start(threads, [this](unsigned worker) { WorkLoop(worker); });
}

OrderedSlots::~OrderedSlots() { m_workers.Join(); }

void OrderedSlots::Stop() {
    {
        // Set under the lock, so that a worker cannot test the flag, miss the change and then
        // sleep through the notification.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
}

// Workers do not look at m_cancelled, so items already queued still run.
void OrderedSlots::Cancel() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancelled = true;
    }
    m_changed.notify_all();
}

void OrderedSlots::RunWork(std::size_t slot, unsigned worker) noexcept {
    std::exception_ptr failure;
    try {
        m_work(slot, worker);
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_slots[slot].failure = std::move(failure);
        m_slots[slot].state = State::Done;
    }
    m_changed.notify_all();
}

void OrderedSlots::WorkLoop(unsigned worker) {
    for (;;) {
        std::size_t slot = 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stopping || !m_waiting.empty(); });
            // Tested before taking a slot: items still waiting when the pool stops are dropped
            // unrun.
            if (m_stopping)
                return;
            slot = m_waiting.front();
            m_waiting.pop_front();
        }
        RunWork(slot, worker);
    }
}

bool OrderedSlots::Acquire(std::size_t &slot) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_cancelled || !m_free.empty(); });
    if (m_cancelled)
        return false;
    slot = m_free.back();
    m_free.pop_back();
    m_slots[slot].state = State::Held;
    return true;
}

bool OrderedSlots::TryAcquire(std::size_t &slot) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_cancelled || m_free.empty())
        return false;
    slot = m_free.back();
    m_free.pop_back();
    m_slots[slot].state = State::Held;
    return true;
}

void OrderedSlots::Submit(std::size_t slot) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_slots[slot].state = State::Queued;
        m_slots[slot].failure = nullptr;
        m_inOrder.push_back(slot);
        if (!m_inline)
            m_waiting.push_back(slot);
    }
    // Called without the lock, since RunWork takes m_mutex itself.
    if (m_inline)
        RunWork(slot, 0);
    else
        m_changed.notify_all();
}

bool OrderedSlots::Await(std::size_t &slot) {
    std::exception_ptr failure;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Only the oldest item counts: if slots 0 and 1 were submitted and 1 finishes first, this
        // still waits for 0. With nothing submitted it waits until another thread submits or
        // cancels.
        m_changed.wait(lock, [&] {
            return m_cancelled || (!m_inOrder.empty() && m_slots[m_inOrder.front()].state == State::Done);
        });
        if (m_cancelled)
            return false;
        slot = m_inOrder.front();
        m_inOrder.pop_front();
        Slot &done = m_slots[slot];
        if (!done.failure) {
            done.state = State::Held;
            return true;
        }
        failure = std::move(done.failure);
        done.failure = nullptr;
        // An exception leaves the caller nothing to release, so the slot goes back here, before
        // Rethrow.
        done.state = State::Free;
        m_free.push_back(slot);
    }
    m_changed.notify_all();
    Rethrow(failure, m_context);
}

// Call once per hold: a second release would list the slot twice in m_free and let two items share
// it.
void OrderedSlots::Release(std::size_t slot) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_slots[slot].state = State::Free;
        m_free.push_back(slot);
    }
    m_changed.notify_all();
}

std::size_t OrderedSlots::Pending() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inOrder.size();
}

} // namespace tintara::workers
