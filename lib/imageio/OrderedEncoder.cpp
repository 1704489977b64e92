#include "imageio/OrderedEncoder.h"

#include <exception>

namespace tintara::imageio {

OrderedEncoder::OrderedEncoder(unsigned workers, Encode encode, Write write)
    : m_encode(std::move(encode)), m_write(std::move(write)), m_workers([this] { Stop(); }) {
    if (workers < 1)
        workers = 1;
    const std::size_t slots = workers == 1 ? 1 : workers * kPiecesPerWorker;
    for (std::size_t i = 0; i < slots; ++i) {
        m_slots.push_back(std::make_unique<Slot>());
        m_free.push_back(m_slots.back().get());
    }
    if (workers > 1)
        m_workers.Start(workers, [this](unsigned worker) { Work(worker); });
}

OrderedEncoder::~OrderedEncoder() { m_workers.Join(); }

void OrderedEncoder::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_workReady.notify_all();
}

void OrderedEncoder::Work(unsigned worker) {
    for (;;) {
        Slot *slot = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_workReady.wait(lock, [&] { return m_stopping || !m_waiting.empty(); });
            if (m_stopping)
                return;
            slot = m_waiting.front();
            m_waiting.pop_front();
        }
        // A failure elsewhere makes the rest of the file moot; encoding it
        // anyway keeps this loop simple and the pieces are few.
        bool ok = false;
        try {
            ok = m_encode(slot->piece, worker);
        } catch (const std::exception &failure) {
            slot->piece.error = std::string("out of memory (") + failure.what() + ")";
        } catch (...) {
            slot->piece.error = "encoding failed";
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            slot->ok = ok;
            slot->done = true;
        }
        m_pieceDone.notify_all();
    }
}

bool OrderedEncoder::Fail(const std::string &error) {
    if (!m_failed) {
        m_failed = true;
        m_error = error;
    }
    return false;
}

// Waits for the oldest submitted piece, writes it and frees its slot.
bool OrderedEncoder::WriteOldest(std::string &error) {
    Slot *slot = m_inOrder.front();
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_pieceDone.wait(lock, [&] { return slot->done; });
    }
    m_inOrder.pop_front();
    bool ok = slot->ok;
    std::string why;
    if (!ok)
        why = slot->piece.error;
    else if (!m_write(slot->piece, why))
        ok = false;
    slot->queued = slot->done = false;
    m_free.push_back(slot);
    if (!ok) {
        Fail(why);
        error = m_error;
    }
    return ok;
}

EncodePiece *OrderedEncoder::Next(std::string &error) {
    if (m_failed) {
        error = m_error;
        return nullptr;
    }
    while (m_free.empty())
        if (!WriteOldest(error))
            return nullptr;
    Slot *slot = m_free.back();
    m_free.pop_back();
    slot->piece.index = m_nextIndex++;
    slot->piece.rows = 0;
    slot->piece.firstRow = 0;
    slot->piece.context = 0;
    slot->piece.last = false;
    slot->piece.output.clear();
    slot->piece.outputStart = 0;
    slot->piece.check = 0;
    slot->piece.error.clear();
    return &slot->piece;
}

bool OrderedEncoder::Submit(EncodePiece *piece, std::string &error) {
    Slot *slot = nullptr;
    for (auto &candidate : m_slots)
        if (&candidate->piece == piece)
            slot = candidate.get();
    slot->queued = true;
    m_inOrder.push_back(slot);
    if (m_workers.Empty()) {
        try {
            slot->ok = m_encode(slot->piece, 0);
        } catch (const std::exception &failure) {
            slot->ok = false;
            slot->piece.error = std::string("out of memory (") + failure.what() + ")";
        }
        slot->done = true;
        return WriteOldest(error);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting.push_back(slot);
    }
    m_workReady.notify_one();
    return true;
}

bool OrderedEncoder::Drain(std::string &error) {
    while (!m_failed && !m_inOrder.empty())
        if (!WriteOldest(error))
            return false;
    if (m_failed) {
        error = m_error;
        return false;
    }
    return true;
}

} // namespace tintara::imageio
