// TintaraFun30_36: the 16-bit pass, 48-bit colour corrected in place with the
// engine's 256-entry tables. Samples are host-order 16-bit units at any
// address: they are moved with memcpy, never through an aligned pointer.
#include <cstring>

#include "engine/SampleOrder.h"
#include "EngineFace.h"
#include "engine/TermCounts.h"
#include "engine/fast/FastPass.h"
#include "engine/TintaraEngine.h"
#include "trace/DebugTrace.h"

namespace {

std::uint16_t LoadSample(const unsigned char *at) {
    std::uint16_t sample;
    std::memcpy(&sample, at, sizeof sample);
    return sample;
}

void StoreSample(unsigned char *at, std::uint16_t sample) { std::memcpy(at, &sample, sizeof sample); }

} // namespace

// Returns 1 when the pass was carried out and 0 for null data or an engine that is not ready, in
// which case the samples are untouched. Zero lines count as success.
std::int32_t CTintaraEngine::TintaraFun30_36(std::uint16_t *pScanData, std::uint32_t nLines,
                                             std::uint32_t nPixels, std::int32_t bBGR) {
    DebugTrace("In TintaraFun30_36");
    if (!pScanData) {
        DebugTrace("Scan data is NULL");
        return 0;
    }
    if (!m_bReady) {
        DebugTrace("Out TintaraFun30_36 Return FASLE");
        DebugTrace("Tintara Table Not Ready");
        return 0;
    }
    if (nLines != 0)
        tintara::fast::CorrectPixels16(*this, pScanData, nLines, nPixels, tintara::IsBgrOrder(bBGR));
    DebugTrace("Out TintaraFun30_36 Return TRUE");
    return 1;
}

// Treats the lines as packed without padding, 6 bytes a pixel. The terms go into the engine's own
// m_pTerms, so two calls on one engine must not overlap.
void CTintaraEngine::CorrectPixels16(void *pScanData, std::size_t nLines, std::size_t nPixels, bool bgr) {
    WalkPixels16(m_pTerms, pScanData, nLines, nPixels, 6 * nPixels, bgr);
}

// Const counterpart for lines that may be padded: lineBytes is the distance in bytes from one
// line's start to the next.
void CTintaraEngine::CorrectLines16(void *pixels, std::size_t lines, std::size_t perLine, std::size_t lineBytes,
                                    bool bgr) const {
    if (lines == 0 || perLine == 0)
        return;
    if (!tintara::fast::SharedPassAvailable(*this)) {
        // Scratch space on the stack instead of m_pTerms, so this fallback writes nothing to the
        // engine and concurrent calls do not disturb each other's terms.
        float terms[tintara::kStoreValues];
        WalkPixels16(terms, pixels, lines, perLine, lineBytes, bgr);
        return;
    }
    tintara::fast::CorrectSharedLines16(*this, pixels, lines, perLine, lineBytes, bgr);
}

// The plain pixel loop behind both the member-scratch and the local-scratch callers. terms is
// overwritten for each pixel and must have room for the engine's term store; nothing in it carries
// over to the next pixel.
void CTintaraEngine::WalkPixels16(float *terms, void *pScanData, std::size_t nLines, std::size_t nPixels,
                                  std::size_t lineBytes, bool bgr) const {
    // Offsets are in bytes, two to a sample: in BGR order red is at 4 and blue at 0, while green
    // stays at 2.
    const std::size_t redAt = 2 * (bgr ? 2 : 0);
    const std::size_t greenAt = 2;
    const std::size_t blueAt = 2 * (bgr ? 0 : 2);
    for (std::size_t line = 0; line < nLines; ++line) {
        unsigned char *pixel = static_cast<unsigned char *>(pScanData) + line * lineBytes;
        for (std::size_t i = 0; i < nPixels; ++i, pixel += 6) {
            // All three samples are read before any is stored, because each output channel is
            // summed from terms made of all three inputs and the pixel is overwritten in place.
            const std::uint16_t red = LoadSample(pixel + redAt);
            const std::uint16_t green = LoadSample(pixel + greenAt);
            const std::uint16_t blue = LoadSample(pixel + blueAt);
            MakeTerms16In(terms, tintara::InputValue16(red, m_linearR), tintara::InputValue16(green, m_linearG),
                          tintara::InputValue16(blue, m_linearB));
            StoreSample(pixel + redAt, tintara::OutputSample16(ChannelSumOf(terms, 0), m_curveR));
            StoreSample(pixel + greenAt, tintara::OutputSample16(ChannelSumOf(terms, 1), m_curveG));
            StoreSample(pixel + blueAt, tintara::OutputSample16(ChannelSumOf(terms, 2), m_curveB));
        }
    }
}
