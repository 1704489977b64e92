// One colour-correction engine: its profile path, the tables and matrix built
// from that profile, and the flag that says whether the passes may use them.
#ifndef TINTARA_ENGINE_TINTARAENGINE_H
#define TINTARA_ENGINE_TINTARAENGINE_H

#include <cstddef>
#include <cstdint>
#include <string>

class CTintaraEngine {
public:
    // Obtains a store of count single-precision values, or nullptr. A store
    // must come from new[]: the engine releases it with delete[].
    using StoreSource = float *(*)(std::size_t count);

    CTintaraEngine();
    // For tests that need a store to be missing.
    explicit CTintaraEngine(StoreSource obtainStore);
    virtual ~CTintaraEngine();

    CTintaraEngine(const CTintaraEngine &) = delete;
    CTintaraEngine &operator=(const CTintaraEngine &) = delete;

    // Activation: stores the path, loads the profile and, if it loaded,
    // rebuilds the input and output tables.
    void SetTintaraFileName(const char *path);

    // Stages of activation.
    std::int32_t LoadTintaraData();
    std::int32_t PrepareLinearTable();
    void PrepareCurveTable();

    // The regression, once per pixel: a builder, then the three sums.
    void MakeTerms(std::int32_t R, std::int32_t G, std::int32_t B);
    void MakeTerms16(std::int32_t R, std::int32_t G, std::int32_t B);
    double ChannelSum(std::int32_t c) const;

    // The pixel passes; 1 when completed, 0 when refused.
    std::int32_t TintaraFun(std::uint8_t *pScanData, std::uint32_t nLines, std::uint32_t nPixels,
                            std::int32_t bBGR);
    std::int32_t TintaraFun30_36(std::uint16_t *pScanData, std::uint32_t nLines, std::uint32_t nPixels,
                                 std::int32_t bBGR);

    // The straightforward walks over a buffer, without checks or trace.
    void CorrectPixels8(std::uint8_t *pScanData, std::size_t nLines, std::size_t nPixels, bool bgr);
    void CorrectPixels16(void *pScanData, std::size_t nLines, std::size_t nPixels, bool bgr);

    // Term count of the current profile: N / 3, truncated.
    std::int32_t TermCount() const { return m_nMatrixCount / 3; }

    std::int32_t m_bReady;
    std::uint8_t m_linearR[256];
    std::uint8_t m_linearG[256];
    std::uint8_t m_linearB[256];
    float m_coefR[6];
    float m_coefG[6];
    float m_coefB[6];
    float *m_pTerms;
    float *m_pMatrix;
    std::int32_t m_nMatrixCount;
    std::string m_strProfile;
    std::uint8_t m_curveR[256];
    std::uint8_t m_curveG[256];
    std::uint8_t m_curveB[256];

private:
    void Construct(StoreSource obtainStore);
};

#endif
