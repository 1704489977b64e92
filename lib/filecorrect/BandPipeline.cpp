#include "filecorrect/BandPipeline.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "filecorrect/BandCorrection.h"
#include "workers/OrderedPool.h"

namespace tintara::filecorrect {

namespace {

// Bands in flight beyond one per worker: one being read, one being written.
constexpr std::size_t kExtraSlots = 2;

struct Band {
    // 16-bit units keep 16-bit samples aligned; 8-bit images use the bytes.
    std::vector<std::uint16_t> storage;
    std::uint32_t rows = 0;
    bool corrected = false;
    std::uint8_t *Bytes() { return reinterpret_cast<std::uint8_t *>(storage.data()); }
};

// The caller's thread reads the bands and submits them to the pool, whose
// workers correct them; one more thread writes them in order.
class Run {
public:
    Run(const std::string &name, const imageio::ImageInfo &info, const std::vector<const Engine *> &engines)
        : m_name(name), m_info(info), m_bandRows(BandPipeline::BandRows(info.RowBytes(), info.height)),
          m_bands((info.height + m_bandRows - 1) / m_bandRows), m_engines(engines), m_scratch(engines.size()),
          m_pool(static_cast<unsigned>(engines.size()), engines.size() + kExtraSlots,
                 [this](Band &band, unsigned worker) {
                     band.corrected =
                         CorrectBand(*m_engines[worker], band.Bytes(), band.rows, m_info, m_scratch[worker]);
                 }) {}

    void Fail(const std::string &error) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_failed) {
                m_error = error;
                m_failed = true;
            }
        }
        m_pool.Cancel();
    }

    // Ends the run with an exception, kept for the thread that started the
    // run: no exception may leave a thread.
    void FailWith(std::exception_ptr failure) noexcept {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_failed) {
                m_exception = failure;
                m_failed = true;
            }
        }
        m_pool.Cancel();
    }

    // Runs one stage; whatever it throws ends the run instead of the program.
    template <typename Stage> void Guarded(Stage &&stage) noexcept {
        try {
            stage();
        } catch (...) {
            FailWith(std::current_exception());
        }
    }

    void ReadAll(imageio::ImageReader &reader) {
        const std::size_t rowBytes = m_info.RowBytes();
        for (std::uint32_t band = 0; band < m_bands; ++band) {
            Band *slot = m_pool.Acquire();
            if (!slot)
                return; // the run failed
            const std::uint32_t first = band * m_bandRows;
            slot->rows = std::min(m_bandRows, m_info.height - first);
            slot->storage.resize((slot->rows * rowBytes + 1) / 2);
            std::string error;
            if (!reader.ReadRows(slot->Bytes(), slot->rows, error)) {
                m_pool.Release(slot);
                Fail(error);
                return;
            }
            m_pool.Submit(slot);
        }
    }

    void WriteAll(imageio::ImageWriter &writer, ProgressBar &progress) {
        std::uint64_t rowsWritten = 0;
        for (std::uint32_t band = 0; band < m_bands; ++band) {
            Band *slot = m_pool.Await(); // throws what correcting it threw
            if (!slot)
                return; // the run failed
            if (!slot->corrected) {
                Fail(m_name + ": the correction engine refused the pixels");
                return;
            }
            std::string error;
            if (!writer.WriteRows(slot->Bytes(), slot->rows, error)) {
                Fail(error);
                return;
            }
            rowsWritten += slot->rows;
            progress.Update(rowsWritten);
            m_pool.Release(slot);
        }
    }

    // Whether the run failed, with its message; an exception met on any
    // thread is thrown again here.
    bool Failed(std::string &error) const {
        if (m_exception)
            std::rethrow_exception(m_exception);
        if (m_failed)
            error = m_error;
        return m_failed;
    }

private:
    const std::string &m_name;
    const imageio::ImageInfo &m_info;
    const std::uint32_t m_bandRows;
    const std::uint32_t m_bands;
    const std::vector<const Engine *> &m_engines;
    std::vector<std::vector<std::uint16_t>> m_scratch; // one per worker
    std::mutex m_mutex;
    bool m_failed = false;
    std::string m_error;
    std::exception_ptr m_exception;
    workers::OrderedPool<Band> m_pool; // last: joined before the state its workers use goes
};

} // namespace

std::uint32_t BandPipeline::BandRows(std::size_t rowBytes, std::uint32_t height) {
    std::size_t rows = rowBytes ? kBandBytes / rowBytes : height;
    if (rows < 1)
        rows = 1;
    return rows < height ? static_cast<std::uint32_t>(rows) : height;
}

bool BandPipeline::Run(const std::string &name, imageio::ImageReader &reader, imageio::ImageWriter &writer,
                       ProgressBar &progress, std::string &error) {
    class Run run(name, reader.Info(), m_engines);
    // The writing thread ends by itself, once every band is written or the
    // run has failed (which cancels the pool it waits on); joining it needs
    // no request to stop.
    workers::WorkerThreads writing([] {});
    // A thread that cannot be started fails the run.
    run.Guarded([&] { writing.Start(1, [&](unsigned) { run.Guarded([&] { run.WriteAll(writer, progress); }); }); });
    run.Guarded([&] { run.ReadAll(reader); });
    writing.Join();
    return !run.Failed(error);
}

} // namespace tintara::filecorrect
