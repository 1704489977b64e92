#include "imageio/BlockPrefetcher.h"

#include <exception>
#include <new>

namespace tintara::imageio {

BlockPrefetcher::BlockPrefetcher(const std::string &name, unsigned workers, std::uint32_t blocks,
                                 std::size_t slots, Decode decode)
    : m_name(name), m_decode(std::move(decode)), m_blocks(blocks), m_workers([this] { Stop(); }) {
    if (workers < 1)
        workers = 1;
    m_slots.resize(slots < 1 ? 1 : slots);
    m_workers.Start(workers, [this](unsigned worker) { Work(worker); });
}

BlockPrefetcher::~BlockPrefetcher() { m_workers.Join(); }

void BlockPrefetcher::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
}

void BlockPrefetcher::Work(unsigned worker) {
    for (;;) {
        std::uint32_t block = 0;
        Slot *slot = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // A block may be decoded once its slot's earlier block has been
            // handed out and released.
            m_changed.wait(lock, [&] {
                return m_stopping || (m_nextToDecode < m_blocks && m_nextToDecode < m_held + m_slots.size());
            });
            if (m_stopping)
                return;
            block = m_nextToDecode++;
            slot = &m_slots[block % m_slots.size()];
            slot->block = block;
            slot->done = false;
        }
        std::string error;
        bool ok = false;
        try {
            ok = m_decode(block, slot->rows, worker, error);
        } catch (const std::bad_alloc &) {
            error = m_name + ": out of memory reading the image";
        } catch (...) {
            error = m_name + ": reading the image failed";
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            slot->ok = ok;
            slot->error = std::move(error);
            slot->done = true;
        }
        m_changed.notify_all();
    }
}

const std::vector<std::uint8_t> *BlockPrefetcher::Take(std::uint32_t block, std::string &error) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Taking block releases the one before it.
    if (block > m_held)
        m_held = block;
    m_changed.notify_all();
    Slot &slot = m_slots[block % m_slots.size()];
    m_changed.wait(lock, [&] { return slot.done && slot.block == block; });
    if (!slot.ok) {
        error = slot.error;
        return nullptr;
    }
    return &slot.rows;
}

} // namespace tintara::imageio
