// Decodes the blocks of an image (TIFF strips or rows of tiles) ahead of
// the reader on a pool of workers, each with a decoder of its own, and
// hands them out strictly in order. At most a few blocks per worker are
// decoded ahead, so memory stays bounded whatever the image's size.
#ifndef TINTARA_IMAGEIO_BLOCKPREFETCHER_H
#define TINTARA_IMAGEIO_BLOCKPREFETCHER_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "workers/OrderedPool.h"

namespace tintara::imageio {

class BlockPrefetcher {
public:
    static constexpr std::size_t kBlocksPerWorker = 3;

    // decode(block, out, worker, error) fills out with block's rows; it runs
    // on worker 0 .. workers-1. At most slots blocks are decoded or held at
    // once.
    using Decode = std::function<bool(std::uint32_t block, std::vector<std::uint8_t> &out, unsigned worker,
                                      std::string &error)>;
    BlockPrefetcher(unsigned workers, std::uint32_t blocks, std::size_t slots, Decode decode);

    // The rows of block, which must be the block after the one taken last
    // (the first time: block 0). Valid until the next call. Nullptr, with
    // the decoder's error, if it failed; what the decoder threw is thrown
    // here, as it would be if the block were decoded on this thread.
    const std::vector<std::uint8_t> *Take(std::uint32_t block, std::string &error);

private:
    struct Block {
        std::vector<std::uint8_t> rows;
        std::uint32_t block = 0;
        bool ok = false;
        std::string error;
    };
    void QueueAhead();

    Decode m_decode;
    const std::uint32_t m_blocks;
    std::uint32_t m_nextToDecode = 0;
    Block *m_held = nullptr; // handed out by the last Take
    workers::OrderedPool<Block> m_pool; // last: joined before the rest goes
};

} // namespace tintara::imageio

#endif
