/*
 * Moves pieces from a caller through a worker pool and out again in the order they were submitted.
 * Next hands out a free slot to fill, Submit queues it, and WriteOldest waits for the oldest
 * piece, writes it and frees the slot. Next calls WriteOldest while no slot is free, and Drain
 * calls it until nothing is pending. The first failure is kept, and Next, Submit and Drain return
 * it from then on.
 */
#include "imageio/OrderedEncoder.h"

#include <cstddef>
#include <exception>

#include "workers/Failure.h"

namespace tintara::imageio {

// With one worker the pool has no threads of its own: each piece is
// encoded on the writer's thread as it is submitted.
OrderedEncoder::OrderedEncoder(unsigned workers, Encode encode, Write write)
    : m_encode(std::move(encode)), m_write(std::move(write)),
      m_pool(workers > 1 ? workers : 0, workers > 1 ? std::size_t(workers) * kPiecesPerWorker : 1,
             [this](Job &job, unsigned worker) { job.ok = m_encode(job.piece, worker); }) {}

bool OrderedEncoder::Fail(const std::string &error) {
    if (!m_failed) {
        m_failed = true;
        m_error = error;
    }
    return false;
}

// Waits for the oldest submitted piece, writes it and frees its slot.
bool OrderedEncoder::WriteOldest(std::string &error) {
    Job *job = nullptr;
    try {
        job = m_pool.Await();
    } catch (...) {
        Fail(workers::Describe(std::current_exception()));
        error = m_error;
        return false;
    }
    // The outcome is copied out before Release, since the slot may then be given out again.
    bool ok = job->ok;
    std::string why;
    if (!ok)
        why = job->piece.error;
    else if (!m_write(job->piece, why))
        ok = false;
    m_pool.Release(job);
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
    Job *job = nullptr;
    while (!(job = m_pool.TryAcquire()))
        if (!WriteOldest(error))
            return nullptr;
    EncodePiece &piece = job->piece;
    piece.index = m_nextIndex++;
    piece.rows = 0;
    piece.firstRow = 0;
    piece.context = 0;
    piece.last = false;
    piece.output.clear();
    piece.outputStart = 0;
    piece.check = 0;
    piece.error.clear();
    job->ok = false;
    m_filling = job;
    return &piece;
}

bool OrderedEncoder::Submit(EncodePiece *piece, std::string &error) {
    if (m_failed) {
        error = m_error;
        return false;
    }
    // A piece can be submitted once, and only if it is the latest from Next; a mistake here does
    // not mark the encoder as failed.
    if (!m_filling || piece != &m_filling->piece) {
        error = "a piece submitted that was not the one given out";
        return false;
    }
    m_pool.Submit(m_filling);
    m_filling = nullptr;
    return true;
}

bool OrderedEncoder::Drain(std::string &error) {
    while (!m_failed && m_pool.Pending() > 0)
        if (!WriteOldest(error))
            return false;
    if (m_failed) {
        error = m_error;
        return false;
    }
    return true;
}

} // namespace tintara::imageio
