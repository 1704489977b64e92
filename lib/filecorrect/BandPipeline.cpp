#include "filecorrect/BandPipeline.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "filecorrect/BandCorrection.h"

namespace tintara::filecorrect {

namespace {

// Bands in flight beyond one per worker: one being read, one being written.
constexpr std::size_t kExtraSlots = 2;

enum class SlotState { Free, Read, Corrected };

struct Slot {
    // 16-bit units keep 16-bit samples aligned; 8-bit images use the bytes.
    std::vector<std::uint16_t> storage;
    std::uint32_t band = 0;
    std::uint32_t rows = 0;
    SlotState state = SlotState::Free;
    std::uint8_t *Bytes() { return reinterpret_cast<std::uint8_t *>(storage.data()); }
};

class Run {
public:
    Run(const std::string &name, const imageio::ImageInfo &info, std::size_t workers)
        : m_name(name), m_info(info), m_bandRows(BandPipeline::BandRows(info.RowBytes(), info.height)),
          m_bands((info.height + m_bandRows - 1) / m_bandRows), m_slots(workers + kExtraSlots) {}

    void Fail(const std::string &error) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_failed) {
            m_error = error;
            m_failed = true;
        }
        m_changed.notify_all();
    }

    // Ends the run with an exception, kept for the thread that started the
    // run: no exception may leave a thread.
    void FailWith(std::exception_ptr failure) noexcept {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_failed) {
            m_exception = failure;
            m_failed = true;
        }
        m_changed.notify_all();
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
            Slot &slot = m_slots[band % m_slots.size()];
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [&] { return m_failed || slot.state == SlotState::Free; });
                if (m_failed)
                    break;
            }
            const std::uint32_t first = band * m_bandRows;
            slot.band = band;
            slot.rows = std::min(m_bandRows, m_info.height - first);
            slot.storage.resize((slot.rows * rowBytes + 1) / 2);
            std::string error;
            if (!reader.ReadRows(slot.Bytes(), slot.rows, error)) {
                Fail(error);
                break;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            slot.state = SlotState::Read;
            m_queue.push_back(&slot);
            m_changed.notify_all();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_readingDone = true;
        m_changed.notify_all();
    }

    void Correct(CTintaraEngine &engine) {
        std::vector<std::uint16_t> scratch;
        for (;;) {
            Slot *slot = nullptr;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [&] { return m_failed || !m_queue.empty() || m_readingDone; });
                if (m_failed || m_queue.empty())
                    return;
                slot = m_queue.front();
                m_queue.pop_front();
            }
            if (!CorrectBand(engine, slot->Bytes(), slot->rows, m_info, scratch)) {
                Fail(m_name + ": the correction engine refused the pixels");
                return;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            slot->state = SlotState::Corrected;
            m_changed.notify_all();
        }
    }

    void WriteAll(imageio::ImageWriter &writer, ProgressBar &progress) {
        std::uint64_t rowsWritten = 0;
        for (std::uint32_t band = 0; band < m_bands; ++band) {
            Slot &slot = m_slots[band % m_slots.size()];
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [&] {
                    return m_failed || (slot.state == SlotState::Corrected && slot.band == band);
                });
                if (m_failed)
                    return;
            }
            std::string error;
            if (!writer.WriteRows(slot.Bytes(), slot.rows, error)) {
                Fail(error);
                return;
            }
            rowsWritten += slot.rows;
            progress.Update(rowsWritten);
            std::lock_guard<std::mutex> lock(m_mutex);
            slot.state = SlotState::Free;
            m_changed.notify_all();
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
    std::vector<Slot> m_slots;
    std::deque<Slot *> m_queue;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_readingDone = false;
    bool m_failed = false;
    std::string m_error;
    std::exception_ptr m_exception;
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
    class Run run(name, reader.Info(), m_engines.size());
    std::vector<std::thread> workers;
    std::thread writing;
    // A thread that cannot be started fails the run; those started end on
    // seeing the failure.
    run.Guarded([&] {
        workers.reserve(m_engines.size());
        for (CTintaraEngine *engine : m_engines)
            workers.emplace_back([&run, engine] { run.Guarded([&] { run.Correct(*engine); }); });
        writing = std::thread([&] { run.Guarded([&] { run.WriteAll(writer, progress); }); });
    });
    run.Guarded([&] { run.ReadAll(reader); });
    if (writing.joinable())
        writing.join();
    for (std::thread &worker : workers)
        worker.join();
    return !run.Failed(error);
}

} // namespace tintara::filecorrect
