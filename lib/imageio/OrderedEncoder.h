// Encodes numbered pieces of an image (TIFF strips, PNG bands) on a pool of
// worker threads and hands them back strictly in order, so a file comes out
// byte for byte the same whatever the number of workers. At most a few
// pieces per worker are in flight: the writer blocks until the oldest is
// written before it may queue more. With one worker everything runs on the
// caller's thread, as a plain single-threaded encoder would.
#ifndef TINTARA_IMAGEIO_ORDEREDENCODER_H
#define TINTARA_IMAGEIO_ORDEREDENCODER_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "imageio/WorkerThreads.h"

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
    using Encode = std::function<bool(EncodePiece &, unsigned worker)>;
    using Write = std::function<bool(EncodePiece &, std::string &error)>;
    OrderedEncoder(unsigned workers, Encode encode, Write write);
    ~OrderedEncoder();
    OrderedEncoder(const OrderedEncoder &) = delete;
    OrderedEncoder &operator=(const OrderedEncoder &) = delete;

    // A piece to fill (its input keeps its earlier capacity); may first
    // write finished pieces. Nullptr, with error, after a failure.
    EncodePiece *Next(std::string &error);
    // Queues the piece Next gave out.
    bool Submit(EncodePiece *piece, std::string &error);
    // Waits for every queued piece and writes it.
    bool Drain(std::string &error);

private:
    void Work(unsigned worker);
    void Stop(); // asks the workers to return
    bool WriteOldest(std::string &error);
    bool Fail(const std::string &error);

    struct Slot {
        EncodePiece piece;
        bool queued = false;
        bool done = false;
        bool ok = false;
    };

    Encode m_encode;
    Write m_write;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::deque<Slot *> m_inOrder; // submitted, oldest first
    std::deque<Slot *> m_waiting; // submitted and not yet taken by a worker
    std::vector<Slot *> m_free;
    std::uint32_t m_nextIndex = 0;
    std::mutex m_mutex;
    std::condition_variable m_workReady;
    std::condition_variable m_pieceDone;
    bool m_stopping = false;
    bool m_failed = false;
    std::string m_error;
    WorkerThreads m_workers; // last: joined before the state they use goes
};

} // namespace tintara::imageio

#endif
