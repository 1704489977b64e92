// One colour-correction engine: its profile path, the tables and matrix built
// from that profile, and the flag that says whether the passes may use them.
#ifndef TINTARA_ENGINE_TINTARAENGINE_H
#define TINTARA_ENGINE_TINTARAENGINE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace tintara {
struct ProfileSource;
namespace test {
struct EngineInternals;
}
} // namespace tintara

class CTintaraEngine {
public:
    // Obtains a store of count single-precision values, or nullptr. A store
    // must come from new[]: the engine releases it with delete[].
    using StoreSource = float *(*)(std::size_t count);

    CTintaraEngine();
    // For tests that need a store to be missing, and for owners that would
    // rather have std::bad_alloc thrown than an engine without stores.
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

    // How reading a profile's numbers ended; count is N as counted.
    enum class LoadResult { kLoaded, kDoesNotOpen, kUnsupportedCount };
    struct LoadOutcome {
        LoadResult result;
        std::int32_t count;
    };

    // Activation without trace and without keeping a path, from a file or
    // from memory: the loader's reading and checks, then all six tables;
    // ready exactly when the result is kLoaded. On another result nothing
    // but the ready flag changes.
    LoadOutcome Activate(const tintara::ProfileSource &source);

    // The line activation from a file traces for a refusal of this outcome
    // ("OpenFile Failed!", "Unsupported Matrix Count 7"), so that a host
    // activating from memory names it the same; empty for kLoaded.
    static void RefusalLine(const LoadOutcome &outcome, char (&line)[64]);

    // A profile given as numbers, as the fit has it: the weights of a model
    // of terms terms (weights[c * terms + k]: term k of output channel c),
    // the three input polynomials and the three tone tables. The input
    // tables are rebuilt and the engine becomes ready. A term count without
    // a term list is refused as the loader refuses it: false, nothing but
    // the ready flag (now 0) changed. Traces nothing.
    bool LoadNumbers(const float *weights, std::int32_t terms, const float (&coef)[3][6],
                     const std::uint8_t (&tones)[3][256]);

    // Rebuilds the output tone tables from the CurvePoint section of source
    // as activation does; nothing else changes. Traces nothing.
    void BuildToneTables(const tintara::ProfileSource &source);

    // The regression, once per pixel: a builder, then the three sums.
    void MakeTerms(std::int32_t R, std::int32_t G, std::int32_t B);
    void MakeTerms16(std::int32_t R, std::int32_t G, std::int32_t B);
    double ChannelSum(std::int32_t c) const;
    // The same on a term store of the caller's (tintara::kStoreValues
    // values), so that the engine itself is only read.
    void MakeTermsIn(float *terms, std::int32_t R, std::int32_t G, std::int32_t B) const;
    void MakeTerms16In(float *terms, std::int32_t R, std::int32_t G, std::int32_t B) const;
    double ChannelSumOf(const float *terms, std::int32_t c) const;

    // The pixel passes; 1 when completed, 0 when refused.
    std::int32_t TintaraFun(std::uint8_t *pScanData, std::uint32_t nLines, std::uint32_t nPixels,
                            std::int32_t bBGR);
    std::int32_t TintaraFun30_36(std::uint16_t *pScanData, std::uint32_t nLines, std::uint32_t nPixels,
                                 std::int32_t bBGR);

    // The straightforward walks over a buffer, without checks or trace.
    void CorrectPixels8(std::uint8_t *pScanData, std::size_t nLines, std::size_t nPixels, bool bgr);
    void CorrectPixels16(void *pScanData, std::size_t nLines, std::size_t nPixels, bool bgr);

    // The passes for an engine that several threads use at once: they
    // write nothing of the engine (each call has its own term store), so
    // any number may run together on one ready engine. Lines lie lineBytes
    // apart. No checks, no trace; the same bytes as TintaraFun and
    // TintaraFun30_36.
    void CorrectLines8(std::uint8_t *pixels, std::size_t lines, std::size_t perLine, std::size_t lineBytes,
                       bool bgr) const;
    void CorrectLines16(void *pixels, std::size_t lines, std::size_t perLine, std::size_t lineBytes,
                        bool bgr) const;

    // What the engine holds, read-only. Channel c: 0 red, 1 green, 2 blue.
    bool IsReady() const { return m_bReady != 0; }
    // N, the matrix entries of the current profile.
    std::int32_t MatrixCount() const { return m_nMatrixCount; }
    // Term count of the current profile: N / 3, truncated.
    std::int32_t TermCount() const { return m_nMatrixCount / 3; }
    const std::uint8_t *InputTable(int c) const { return c == 0 ? m_linearR : c == 1 ? m_linearG : m_linearB; }
    const std::uint8_t *ToneTable(int c) const { return c == 0 ? m_curveR : c == 1 ? m_curveG : m_curveB; }
    const float *Coefficients(int c) const { return c == 0 ? m_coefR : c == 1 ? m_coefG : m_coefB; }
    // The weight of term k in output channel c.
    float Weight(int c, int k) const;
    // Term k of the engine's own term store, as MakeTerms/MakeTerms16 left it.
    float Term(int k) const;

private:
    // Tests reach the fields through tests/support/EngineInternals.h.
    friend struct tintara::test::EngineInternals;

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

    void Construct(StoreSource obtainStore);
    // The loader's work after the open test: counting, the check of the
    // term count, the matrix and the polynomials. False, nothing read into
    // the engine, when the count has no term list.
    bool ReadNumbers(const tintara::ProfileSource &source, std::int32_t &count);
    // The input tables from the polynomials, without trace.
    void BuildLinearTables();
    void WalkPixels8(float *terms, std::uint8_t *pScanData, std::size_t nLines, std::size_t nPixels,
                     std::size_t lineBytes, bool bgr) const;
    void WalkPixels16(float *terms, void *pScanData, std::size_t nLines, std::size_t nPixels,
                      std::size_t lineBytes, bool bgr) const;
};

#endif
