// Decodes the blocks of an image (TIFF strips or rows of tiles) ahead of
// the reader on a pool of workers, each with a decoder of its own, and
// hands them out strictly in order. At most a few blocks per worker are
// decoded ahead, so memory stays bounded whatever the image's size.
#ifndef TINTARA_IMAGEIO_BLOCKPREFETCHER_H
#define TINTARA_IMAGEIO_BLOCKPREFETCHER_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "imageio/WorkerThreads.h"

namespace tintara::imageio {

class BlockPrefetcher {
public:
    static constexpr std::size_t kBlocksPerWorker = 3;

    // decode(block, out, worker, error) fills out with block's rows; it runs
    // on worker 0 .. workers-1. At most slots blocks are decoded or held at
    // once. name is the file's, for messages.
    using Decode = std::function<bool(std::uint32_t block, std::vector<std::uint8_t> &out, unsigned worker,
                                      std::string &error)>;
    BlockPrefetcher(const std::string &name, unsigned workers, std::uint32_t blocks, std::size_t slots,
                    Decode decode);
    ~BlockPrefetcher();
    BlockPrefetcher(const BlockPrefetcher &) = delete;
    BlockPrefetcher &operator=(const BlockPrefetcher &) = delete;

    // The rows of block, which must be the block after the one taken last
    // (the first time: block 0). Valid until the next call. Nullptr, with
    // the decoder's error, if it failed.
    const std::vector<std::uint8_t> *Take(std::uint32_t block, std::string &error);

private:
    struct Slot {
        std::vector<std::uint8_t> rows;
        std::uint32_t block = 0;
        bool done = false;
        bool ok = false;
        std::string error;
    };
    void Work(unsigned worker);
    void Stop(); // asks the workers to return

    const std::string m_name;
    Decode m_decode;
    const std::uint32_t m_blocks;
    std::vector<Slot> m_slots;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint32_t m_nextToDecode = 0; // the next block a worker takes up
    std::uint32_t m_held = 0;         // blocks before this one are handed out and released
    bool m_stopping = false;
    WorkerThreads m_workers; // last: joined before the state they use goes
};

} // namespace tintara::imageio

#endif
