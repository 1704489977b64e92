// Encodes numbered pieces of an image (TIFF strips, PNG bands) on a pool of
// worker threads and hands them back strictly in order, so a file comes out
// byte for byte the same whatever the number of workers. At most a few
// pieces per worker are in flight: the writer blocks until the oldest is
// written before it may queue more. With one worker everything runs on the
// caller's thread, as a plain single-threaded encoder would.
#ifndef TINTARA_IMAGEIO_ORDEREDENCODER_H
#define TINTARA_IMAGEIO_ORDEREDENCODER_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "workers/OrderedPool.h"

namespace tintara::imageio {

struct EncodePiece {
    std::uint32_t index = 0;        // order of the piece in the file
    std::uint32_t rows = 0;         // rows of the image it holds
    std::uint32_t firstRow = 0;     // image row of the first row in input
    std::uint32_t context = 0;      // rows in input before the piece's own, for reference
    bool last = false;              // the final piece of the file
    std::vector<std::uint8_t> input;  // filled by the writer
    std::vector<std::uint8_t> output; // filled by the encoder
    std::size_t outputStart = 0;      // bytes of output before the encoded data
    std::uint32_t check = 0;        // a codec's running sum of the input, if it keeps one
    std::string error;              // why encoding failed
};

class OrderedEncoder {
public:
    // Pieces waiting or being encoded, per worker.
    static constexpr std::size_t kPiecesPerWorker = 3;

    // encode(piece, worker) runs on worker 0 .. workers-1 and may keep
    // state per worker; write(piece) runs on the writer's thread in order.
    // Both return false with piece.error set (write: with error) on failure.
    // What encode throws is the failure of its piece: "out of memory" for a
    // std::bad_alloc, the exception's own message otherwise.
    using Encode = std::function<bool(EncodePiece &, unsigned worker)>;
    using Write = std::function<bool(EncodePiece &, std::string &error)>;
    OrderedEncoder(unsigned workers, Encode encode, Write write);

    // A piece to fill (its input keeps its earlier capacity); may first
    // write finished pieces. Nullptr, with error, after a failure.
    EncodePiece *Next(std::string &error);
    // Queues the piece Next gave out.
    bool Submit(EncodePiece *piece, std::string &error);
    // Waits for every queued piece and writes it.
    bool Drain(std::string &error);

private:
    struct Job {
        EncodePiece piece;
        bool ok = false;
    };
    bool WriteOldest(std::string &error);
    bool Fail(const std::string &error);

    Encode m_encode;
    Write m_write;
    std::uint32_t m_nextIndex = 0;
    Job *m_filling = nullptr; // given out by Next, not yet submitted
    bool m_failed = false;
    std::string m_error;
    workers::OrderedPool<Job> m_pool; // last: joined before the rest goes
};

} // namespace tintara::imageio

#endif
