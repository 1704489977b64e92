// Reads an image in bands of rows, corrects the bands on a pool of workers
// (each with an engine of its own) and writes them back in order. Reading,
// correcting and writing overlap; memory stays at a few bands per worker.
#ifndef TINTARA_FILECORRECT_BANDPIPELINE_H
#define TINTARA_FILECORRECT_BANDPIPELINE_H

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/ImageIO.h"
#include "filecorrect/ProgressBar.h"
#include "EngineFace.h"

namespace tintara::filecorrect {

class BandPipeline {
public:
    // Bands aim at this size; a band is never less than one row.
    static constexpr std::size_t kBandBytes = 2u << 20;

    // One worker per engine; the engines must be activated and ready.
    explicit BandPipeline(const std::vector<const Engine *> &engines) : m_engines(engines) {}

    // Rows of each band for an image of this row size.
    static std::uint32_t BandRows(std::size_t rowBytes, std::uint32_t height);

    // Copies every row from reader to writer, corrected. False with the
    // first error met; the writer is then left unfinished. name (the
    // input's) begins the messages of the pipeline's own failures. An
    // exception met on any thread ends the run and is thrown again here,
    // once every thread has ended.
    bool Run(const std::string &name, imageio::ImageReader &reader, imageio::ImageWriter &writer, ProgressBar &progress,
             std::string &error);

private:
    std::vector<const Engine *> m_engines;
};

} // namespace tintara::filecorrect

#endif
