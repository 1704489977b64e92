/*
 * Feeds block numbers in rising order to a pool and collects the results in that order. Take gives
 * back the previous slot, queues more blocks while slots are free, then waits for the next one.
 */
#include "imageio/BlockPrefetcher.h"

namespace tintara::imageio {

BlockPrefetcher::BlockPrefetcher(unsigned workers, std::uint32_t blocks, std::size_t slots, Decode decode)
    : m_decode(std::move(decode)), m_blocks(blocks),
      m_pool(workers < 1 ? 1 : workers, slots, [this](Block &block, unsigned worker) {
          block.ok = m_decode(block.block, block.rows, worker, block.error);
      }) {
    QueueAhead();
}

// Every free slot takes up the next block.
void BlockPrefetcher::QueueAhead() {
    while (m_nextToDecode < m_blocks) {
        Block *block = m_pool.TryAcquire();
        if (!block)
            return;
        block->block = m_nextToDecode++;
        block->ok = false;
        // Slots are reused, so the last block's outcome is cleared.
        block->error.clear();
        m_pool.Submit(block);
    }
}

const std::vector<std::uint8_t> *BlockPrefetcher::Take(std::uint32_t block, std::string &error) {
    // Taking block releases the one before it.
    if (m_held) {
        m_pool.Release(m_held);
        m_held = nullptr;
    }
    // Runs after the release, so the slot just freed can take a new block.
    QueueAhead();
    Block *taken = m_pool.Await();
    if (!taken || taken->block != block) {
        error = "blocks taken out of order";
        return nullptr;
    }
    // Held even if decoding failed, so the next Take releases its slot as well.
    m_held = taken;
    if (!taken->ok) {
        error = taken->error;
        return nullptr;
    }
    return &taken->rows;
}

} // namespace tintara::imageio
