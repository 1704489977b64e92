// The fast pixel passes: many pixels at once in SIMD registers, one lane a
// pixel, every lane doing the straightforward pass's operations in its order.
// They give the same bits as CTintaraEngine::CorrectPixels8/16 on every
// target; a term count without a term list goes to those walks instead.
#ifndef TINTARA_ENGINE_FAST_FASTPASS_H
#define TINTARA_ENGINE_FAST_FASTPASS_H

#include <cstddef>
#include <cstdint>

class CTintaraEngine;

namespace tintara::fast {

// Instruction sets with a kernel of their own, weakest first.
enum class Target { kSse2, kSse4, kAvx2, kAvx512, kAvx512Vbmi, kNeon };

inline constexpr Target kAllTargets[] = {Target::kSse2,   Target::kSse4,       Target::kAvx2,
                                         Target::kAvx512, Target::kAvx512Vbmi, Target::kNeon};

const char *TargetName(Target target);

// Whether this build has a kernel for the target and this processor (and its
// operating system) can run it.
bool TargetAvailable(Target target);

// The best available target, chosen on first use and kept; false when there
// is none (a processor family without a kernel).
bool BestTarget(Target *target);

// The passes with the best target. Same arguments as the reference walks.
void CorrectPixels8(CTintaraEngine &engine, std::uint8_t *pScanData, std::size_t nLines, std::size_t nPixels,
                    bool bgr);
void CorrectPixels16(CTintaraEngine &engine, void *pScanData, std::size_t nLines, std::size_t nPixels,
                     bool bgr);

// For an engine that several threads use at once: whether the best target
// can correct for it (there is one, and the term count has a list), and
// then the passes over lines lines of perLine pixels, lineBytes apart, that
// write nothing of the engine (packed lines go as one run).
bool SharedPassAvailable(const CTintaraEngine &engine);
void CorrectSharedLines8(const CTintaraEngine &engine, std::uint8_t *pixels, std::size_t lines,
                         std::size_t perLine, std::size_t lineBytes, bool bgr);
void CorrectSharedLines16(const CTintaraEngine &engine, void *pixels, std::size_t lines, std::size_t perLine,
                          std::size_t lineBytes, bool bgr);
// The same on a given target, which must be available, for an engine whose
// term count has a list.
void CorrectSharedLines8On(Target target, const CTintaraEngine &engine, std::uint8_t *pixels,
                           std::size_t lines, std::size_t perLine, std::size_t lineBytes, bool bgr);
void CorrectSharedLines16On(Target target, const CTintaraEngine &engine, void *pixels, std::size_t lines,
                            std::size_t perLine, std::size_t lineBytes, bool bgr);

// The passes on a given target, which must be available.
void CorrectPixels8On(Target target, CTintaraEngine &engine, std::uint8_t *pScanData, std::size_t nLines,
                      std::size_t nPixels, bool bgr);
void CorrectPixels16On(Target target, CTintaraEngine &engine, void *pScanData, std::size_t nLines,
                       std::size_t nPixels, bool bgr);

// For checking the kernels' arithmetic: the three channel sums of each of
// count pixels as the kernels of target compute them, sums[3 * i + c],
// beside what MakeTerms/MakeTerms16 and ChannelSum give. The engine must
// have a term count with a list; it is not changed.
void ChannelSums8On(Target target, const CTintaraEngine &engine, const std::uint8_t *pixels,
                    std::size_t count, bool bgr, double *sums);
void ChannelSums16On(Target target, const CTintaraEngine &engine, const void *pixels, std::size_t count,
                     bool bgr, double *sums);

} // namespace tintara::fast

#endif
