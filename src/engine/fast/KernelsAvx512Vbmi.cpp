// The AVX-512 kernels with byte permutes (VBMI): the AVX-512 regression, and
// blocks read and written 64 bytes at a time instead of sample by sample.
// Three vectors of samples are sorted into one vector a channel by
// two-vector permutes, looked up in the engine's 256-entry tables 64 bytes
// at once (two vpermi2b and a select by the top bit), and widened to float
// in vectors; the results go back the same way. The arithmetic is the
// other targets': r = L * factor in single precision equals the double
// product rounded to float, since that product of an 8-bit L and the
// single-precision factor is exact.
#include <algorithm>
#include <cstring>

#include "engine/fast/KernelSet.h"
#include "engine/fast/PassTables.h"
#include "engine/fast/TargetRegion.h"

#if TINTARA_FAST_AVX
// GCC 12 warns inside its own AVX-512 conversion intrinsics, whose unused
// pass-through operand is left undefined on purpose.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "engine/Normalisation.h"

TINTARA_TARGET_BEGIN("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi")

#define TINTARA_TARGET_NS avx512vbmi
#include "engine/fast/OpsAvx512-inl.h"

namespace tintara::fast::avx512vbmi {

namespace {

// Pixels of one step of the readers and writers: three vectors of samples.
constexpr std::size_t kStep8 = 64;
constexpr std::size_t kStep16 = 32;

// Permute indexes between three vectors holding the samples of kLanes
// pixels (sample s of pixel i at element 3i + s; E is a byte or a word) and
// three vectors holding one sample position each.
template <class E, int kLanes> struct Sorting {
    // Position s: its samples in vectors 0 and 1 by first, then the rest
    // from vector 2 by second.
    alignas(64) E first[3][kLanes];
    alignas(64) E second[3][kLanes];
    // Back into vector k: positions 0 and 1 by pair, then the elements
    // of position 2 (the bits of third) by single.
    alignas(64) E pair[3][kLanes];
    alignas(64) E single[3][kLanes];
    std::uint64_t third[3];
};

template <class E, int kLanes> constexpr Sorting<E, kLanes> MakeSorting() {
    Sorting<E, kLanes> sorting{};
    for (int s = 0; s < 3; ++s)
        for (int i = 0; i < kLanes; ++i) {
            const int at = 3 * i + s;
            const bool inFirstTwo = at < 2 * kLanes;
            sorting.first[s][i] = static_cast<E>(inFirstTwo ? at : 0);
            sorting.second[s][i] = static_cast<E>(inFirstTwo ? i : kLanes + (at - 2 * kLanes));
        }
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < kLanes; ++j) {
            const int at = kLanes * k + j, i = at / 3, s = at % 3;
            sorting.pair[k][j] = static_cast<E>(s == 0 ? i : s == 1 ? kLanes + i : 0);
            sorting.single[k][j] = static_cast<E>(s == 2 ? i : 0);
            if (s == 2)
                sorting.third[k] |= std::uint64_t{1} << j;
        }
    return sorting;
}

constexpr Sorting<std::uint8_t, 64> kSort8 = MakeSorting<std::uint8_t, 64>();
constexpr Sorting<std::uint16_t, 32> kSort16 = MakeSorting<std::uint16_t, 32>();

// The channel at sample position s.
inline int ChannelAt(bool bgr, int s) { return s == 1 ? 1 : ((s == 0) == bgr ? 2 : 0); }

inline __m512i Load64(const void *p) { return _mm512_loadu_si512(p); }

// A 256-entry byte table in four vectors.
struct Table256 {
    __m512i part[4];
};

inline Table256 LoadTable(const std::uint8_t *table) {
    return {{Load64(table), Load64(table + 64), Load64(table + 128), Load64(table + 192)}};
}

// 64 bytes through the table: the low seven bits choose one of 128 entries
// of two vectors, the top bit which two.
inline __m512i LookUp(const Table256 &table, __m512i x) {
    const __m512i low = _mm512_permutex2var_epi8(table.part[0], x, table.part[1]);
    const __m512i high = _mm512_permutex2var_epi8(table.part[2], x, table.part[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
}

// The bits of the bytes of [from, from + 64) below count.
inline __mmask64 BytesBelow(std::size_t count, std::size_t from) {
    if (count <= from)
        return 0;
    return count - from >= 64 ? ~__mmask64{0} : (__mmask64{1} << (count - from)) - 1;
}

// count of the 192 bytes from p, zeros past them; nothing past them read.
inline void LoadSamples(const unsigned char *p, std::size_t count, __m512i v[3]) {
    for (std::size_t k = 0; k < 3; ++k) {
        if (count >= 64 * (k + 1))
            v[k] = Load64(p + 64 * k);
        else if (count > 64 * k)
            v[k] = _mm512_maskz_loadu_epi8(BytesBelow(count, 64 * k), p + 64 * k);
        else
            v[k] = _mm512_setzero_si512();
    }
}

// The first count of the 192 bytes to p; nothing past them written.
inline void StoreSamples(unsigned char *p, std::size_t count, const __m512i v[3]) {
    for (std::size_t k = 0; k < 3; ++k) {
        if (count >= 64 * (k + 1))
            _mm512_storeu_si512(p + 64 * k, v[k]);
        else if (count > 64 * k)
            _mm512_mask_storeu_epi8(p + 64 * k, BytesBelow(count, 64 * k), v[k]);
    }
}

// Eight or four bytes of a plane's bits as a mask.
inline __mmask64 Bits64(const std::uint8_t *p) {
    std::uint64_t bits;
    std::memcpy(&bits, p, sizeof bits);
    return bits;
}

inline __mmask32 Bits32(const std::uint8_t *p) {
    std::uint32_t bits;
    std::memcpy(&bits, p, sizeof bits);
    return bits;
}

inline void StoreFloats(float *to, __m512i whole, __m512 factor) {
    _mm512_storeu_ps(to, _mm512_mul_ps(_mm512_cvtepi32_ps(whole), factor));
}

inline void StoreFloats(float *to, __m512i whole) { _mm512_storeu_ps(to, _mm512_cvtepi32_ps(whole)); }

// 8-bit: r, g, b of a step are L * factor, L the input table's entry.
void Load8(const Tables8 &tables, const std::uint8_t *pixels, std::size_t n, std::size_t padded, bool bgr,
           Block &block) {
    const Table256 input[3] = {LoadTable(tables.bytes.input[0]), LoadTable(tables.bytes.input[1]),
                               LoadTable(tables.bytes.input[2])};
    const __m512 factor = _mm512_set1_ps(kNormalise8);
    for (std::size_t i = 0; i < padded; i += kStep8) {
        __m512i v[3];
        LoadSamples(pixels + 3 * i, i < n ? 3 * std::min(kStep8, n - i) : 0, v);
        for (int s = 0; s < 3; ++s) {
            const __m512i sorted = _mm512_permutex2var_epi8(
                _mm512_permutex2var_epi8(v[0], Load64(kSort8.first[s]), v[1]), Load64(kSort8.second[s]), v[2]);
            const int c = ChannelAt(bgr, s);
            const __m512i linear = LookUp(input[c], sorted);
            float *to = block.in[c] + i;
            StoreFloats(to, _mm512_cvtepu8_epi32(_mm512_castsi512_si128(linear)), factor);
            StoreFloats(to + 16, _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(linear, 1)), factor);
            StoreFloats(to + 32, _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(linear, 2)), factor);
            StoreFloats(to + 48, _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(linear, 3)), factor);
        }
    }
}

// 8-bit: each index through the tone table, then the clamps: 0 outside the
// range, 255 above full scale.
void Store8(const Tables8 &tables, const Block &block, std::size_t n, bool bgr, std::uint8_t *pixels) {
    const Table256 tone[3] = {LoadTable(tables.bytes.tone[0]), LoadTable(tables.bytes.tone[1]),
                              LoadTable(tables.bytes.tone[2])};
    const __m512i full = _mm512_set1_epi8(-1);
    const ResultPlanes &planes = block.planes;
    for (std::size_t i = 0; i < n; i += kStep8) {
        __m512i at[3];
        for (int s = 0; s < 3; ++s) {
            const int c = ChannelAt(bgr, s);
            const __m512i looked = LookUp(tone[c], Load64(planes.index8[c] + i));
            at[s] = _mm512_mask_mov_epi8(_mm512_maskz_mov_epi8(Bits64(planes.inRange[c] + i / 8), looked),
                                         Bits64(planes.above[c] + i / 8), full);
        }
        __m512i v[3];
        for (int k = 0; k < 3; ++k)
            v[k] = _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(at[0], Load64(kSort8.pair[k]), at[1]),
                                                kSort8.third[k], Load64(kSort8.single[k]), at[2]);
        StoreSamples(pixels + 3 * i, 3 * std::min(kStep8, n - i), v);
    }
}

// 16-bit: both bytes of a sample through the input table give the input
// value, linear[x >> 8] * 256 + linear[x & 0xFF], as a word.
void Load16(const Tables16 &tables, const unsigned char *pixels, std::size_t n, std::size_t padded, bool bgr,
            Block &block) {
    const Table256 input[3] = {LoadTable(tables.bytes.input[0]), LoadTable(tables.bytes.input[1]),
                               LoadTable(tables.bytes.input[2])};
    for (std::size_t i = 0; i < padded; i += kStep16) {
        __m512i v[3];
        if (i < n)
            LoadSamples(pixels + 6 * i, 6 * std::min(kStep16, n - i), v);
        else
            v[0] = v[1] = v[2] = _mm512_setzero_si512();
        for (int s = 0; s < 3; ++s) {
            const __m512i sorted = _mm512_permutex2var_epi16(
                _mm512_permutex2var_epi16(v[0], Load64(kSort16.first[s]), v[1]), Load64(kSort16.second[s]),
                v[2]);
            const int c = ChannelAt(bgr, s);
            const __m512i value = LookUp(input[c], sorted);
            float *to = block.in[c] + i;
            StoreFloats(to, _mm512_cvtepu16_epi32(_mm512_castsi512_si256(value)));
            StoreFloats(to + 16, _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(value, 1)));
        }
    }
}

// 16-bit: the high byte of each value through the tone table, the low byte
// as it is, then the clamps: 0 outside the range, 0xFFFF above full scale.
void Store16(const Tables16 &tables, const Block &block, std::size_t n, bool bgr, unsigned char *pixels) {
    const Table256 tone[3] = {LoadTable(tables.bytes.tone[0]), LoadTable(tables.bytes.tone[1]),
                              LoadTable(tables.bytes.tone[2])};
    const __m512i full = _mm512_set1_epi8(-1);
    constexpr __mmask64 kHighBytes = 0xAAAAAAAAAAAAAAAAull;
    const ResultPlanes &planes = block.planes;
    for (std::size_t i = 0; i < n; i += kStep16) {
        __m512i at[3];
        for (int s = 0; s < 3; ++s) {
            const int c = ChannelAt(bgr, s);
            const __m512i u = Load64(planes.value16[c] + i);
            const __m512i looked = _mm512_mask_mov_epi8(u, kHighBytes, LookUp(tone[c], u));
            at[s] = _mm512_mask_mov_epi16(_mm512_maskz_mov_epi16(Bits32(planes.inRange[c] + i / 8), looked),
                                          Bits32(planes.above[c] + i / 8), full);
        }
        __m512i v[3];
        for (int k = 0; k < 3; ++k)
            v[k] = _mm512_mask_permutexvar_epi16(
                _mm512_permutex2var_epi16(at[0], Load64(kSort16.pair[k]), at[1]),
                static_cast<__mmask32>(kSort16.third[k]), Load64(kSort16.single[k]), at[2]);
        StoreSamples(pixels + 6 * i, 6 * std::min(kStep16, n - i), v);
    }
}

} // namespace

struct Ops : OpsAvx512 {
    static constexpr bool kResultPlanes = true;
    static constexpr std::size_t kBlockStep = kStep8; // two steps of 16-bit pixels

    // The upper bound on v in double; the lower bound and the index on v
    // rounded to float, as the other targets judge them. Ordered
    // comparisons: not a number is neither above nor in the range. A v
    // above 255 rounds to a float of at least 255, so it is in the range
    // too, and the writer lets the upper bound win.
    static inline void PutIndex8(ResultPlanes &planes, int c, std::size_t at, V v) {
        const __mmask8 above = _mm512_cmp_pd_mask(v, _mm512_set1_pd(255.0), _CMP_GT_OQ);
        const __m256 f = _mm512_cvtpd_ps(v);
        const __mmask8 inRange = _mm256_cmp_ps_mask(f, _mm256_setzero_ps(), _CMP_GE_OQ);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(planes.index8[c] + at),
                         _mm256_cvtepi32_epi8(_mm256_cvttps_epi32(f)));
        planes.above[c][at / 8] = above;
        planes.inRange[c][at / 8] = inRange;
    }
    // Both bounds on v in double; u truncates v.
    static inline void PutValue16(ResultPlanes &planes, int c, std::size_t at, V v) {
        const __mmask8 above = _mm512_cmp_pd_mask(v, _mm512_set1_pd(65535.0), _CMP_GT_OQ);
        const __mmask8 inRange = _mm512_cmp_pd_mask(v, _mm512_setzero_pd(), _CMP_GE_OQ);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(planes.value16[c] + at),
                         _mm256_cvtepi32_epi16(_mm512_cvttpd_epi32(v)));
        planes.above[c][at / 8] = above;
        planes.inRange[c][at / 8] = inRange;
    }

    static constexpr auto Load8 = &avx512vbmi::Load8;
    static constexpr auto Store8 = &avx512vbmi::Store8;
    static constexpr auto Load16 = &avx512vbmi::Load16;
    static constexpr auto Store16 = &avx512vbmi::Store16;
};

} // namespace tintara::fast::avx512vbmi

#include "engine/fast/RegressionKernel-inl.h"
#undef TINTARA_TARGET_NS

TINTARA_TARGET_END

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif
