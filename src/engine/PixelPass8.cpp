// TintaraFun: the 8-bit pass, 24-bit colour corrected in place.
#include "engine/SampleOrder.h"
#include "engine/TermCounts.h"
#include "engine/fast/FastPass.h"
#include "engine/TintaraEngine.h"
#include "trace/DebugTrace.h"

namespace {

// The upper bound is judged on v in double precision, the lower bound and
// the table index on v rounded to single precision.
std::uint8_t OutputSample8(double s, const std::uint8_t *curve) {
    // For example, s = 0.5 gives 127.5, and truncation picks entry 127. Anything above 255 returns
    // 255 directly, without the curve, while exactly 255 still goes through entry 255.
    double v = s * 255.0;
    if (v > 255.0)
        return 255;
    float f = static_cast<float>(v);
    // Written as a negation so that a NaN, which fails every comparison, also ends here as 0 and
    // never reaches the conversion to an index.
    if (!(f >= 0.0f))
        return 0;
    // f lies within 0 to 255 here: a double of at most 255 cannot round above 255 in single
    // precision, so the index fits the 256 entries.
    return curve[static_cast<int>(f)];
}

} // namespace

// Checks the arguments before any pixel is touched: null data or an engine that is not ready
// returns 0, and zero lines skip the pass but still return 1.
std::int32_t CTintaraEngine::TintaraFun(std::uint8_t *pScanData, std::uint32_t nLines, std::uint32_t nPixels,
                                        std::int32_t bBGR) {
    DebugTrace("In TintaraFun");
    if (!pScanData) {
        DebugTrace("Scan data is NULL");
        return 0;
    }
    if (!m_bReady) {
        DebugTrace("Out TintaraFun Return FASLE");
        DebugTrace("Tintara Table Not Ready");
        return 0;
    }
    if (nLines != 0)
        tintara::fast::CorrectPixels8(*this, pScanData, nLines, nPixels, tintara::IsBgrOrder(bBGR));
    DebugTrace("Out TintaraFun Return TRUE");
    return 1;
}

// Lines follow one another without padding, 3 bytes a pixel. Writing to the shared m_pTerms makes
// this unsuitable for simultaneous calls on one engine.
void CTintaraEngine::CorrectPixels8(std::uint8_t *pScanData, std::size_t nLines, std::size_t nPixels,
                                    bool bgr) {
    WalkPixels8(m_pTerms, pScanData, nLines, nPixels, 3 * nPixels, bgr);
}

// Leaves the engine unchanged and accepts padded lines. The shared fast pass is used when
// available; otherwise the plain loop runs with its own terms.
void CTintaraEngine::CorrectLines8(std::uint8_t *pixels, std::size_t lines, std::size_t perLine,
                                   std::size_t lineBytes, bool bgr) const {
    if (lines == 0 || perLine == 0)
        return;
    if (!tintara::fast::SharedPassAvailable(*this)) {
        float terms[tintara::kStoreValues];
        WalkPixels8(terms, pixels, lines, perLine, lineBytes, bgr);
        return;
    }
    tintara::fast::CorrectSharedLines8(*this, pixels, lines, perLine, lineBytes, bgr);
}

// Corrects each pixel in place by looking up the three inputs, expanding them into terms and
// passing each channel's sum through its output curve. Bytes between the last pixel of a line and
// the next line's start are not touched.
void CTintaraEngine::WalkPixels8(float *terms, std::uint8_t *pScanData, std::size_t nLines, std::size_t nPixels,
                                 std::size_t lineBytes, bool bgr) const {
    const std::size_t redAt = bgr ? 2 : 0;
    const std::size_t blueAt = bgr ? 0 : 2;
    for (std::size_t line = 0; line < nLines; ++line) {
        std::uint8_t *pixel = pScanData + line * lineBytes;
        for (std::size_t i = 0; i < nPixels; ++i, pixel += 3) {
            // Copies are needed because the stores below overwrite these bytes; green is the
            // middle byte in either order, so only red and blue change places.
            const std::uint8_t red = pixel[redAt];
            const std::uint8_t green = pixel[1];
            const std::uint8_t blue = pixel[blueAt];
            MakeTermsIn(terms, m_linearR[red], m_linearG[green], m_linearB[blue]);
            pixel[redAt] = OutputSample8(ChannelSumOf(terms, 0), m_curveR);
            pixel[1] = OutputSample8(ChannelSumOf(terms, 1), m_curveG);
            pixel[blueAt] = OutputSample8(ChannelSumOf(terms, 2), m_curveB);
        }
    }
}
