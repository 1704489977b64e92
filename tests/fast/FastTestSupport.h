// Shared by the exactness tests of the fast passes: the profiles they run,
// engine copies for worker threads, and the comparison of a fast pass with
// the straightforward walk on a buffer.
#ifndef TINTARA_TESTS_FAST_FASTTESTSUPPORT_H
#define TINTARA_TESTS_FAST_FASTTESTSUPPORT_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/TintaraEngine.h"
#include "engine/fast/FastPass.h"

namespace tintara::test {

// A profile for the exactness runs.
struct ExactnessProfile {
    std::string name;
    int t;
    std::string text;
};

// One profile for every term count with a list, each with its own mix of
// input polynomials, tone-curve shapes and weights large enough to clamp,
// and two with weights beyond single precision (infinite and zero).
const std::vector<ExactnessProfile> &ExactnessProfiles();

// An engine activated from the profile's text (through a temporary file,
// as a host would), with its trace discarded.
std::unique_ptr<CTintaraEngine> ActivatedEngine(const ExactnessProfile &profile);

// Sends the trace to nowhere while it lives.
class DiscardTrace {
public:
    DiscardTrace();
    ~DiscardTrace();
    DiscardTrace(const DiscardTrace &) = delete;
    DiscardTrace &operator=(const DiscardTrace &) = delete;

private:
    const void *previous_;
};

// Everything a pass reads or writes, copied: tables, stores, counts, flag.
void CopyEngineState(const CTintaraEngine &from, CTintaraEngine &to);

// Skips the running test when the target is not available here.
#define TINTARA_SKIP_UNLESS_AVAILABLE(target)                                                                \
    do {                                                                                                     \
        if (!tintara::fast::TargetAvailable(target))                                                         \
            GTEST_SKIP() << tintara::fast::TargetName(target)                                                \
                         << " is not available on this processor or build";                                  \
    } while (0)

// Runs work(begin, end) over [0, count) in chunks of chunk items on worker
// threads, each with a copy of model made for it.
void ParallelChunks(
    const CTintaraEngine &model, std::size_t count, std::size_t chunk,
    const std::function<void(CTintaraEngine &engine, std::size_t begin, std::size_t end)> &work);

// Corrects input (count pixels, as lines of nPixels) with the reference walk
// and with the fast pass on target, each on its own engine copy, and returns
// "" when both give the same bytes, else a description of the first pixel
// that differs.
std::string Compare8(const CTintaraEngine &model, tintara::fast::Target target,
                     const std::vector<std::uint8_t> &input, std::size_t nPixels, bool bgr);
std::string Compare16(const CTintaraEngine &model, tintara::fast::Target target,
                      const std::vector<std::uint16_t> &input, std::size_t nPixels, bool bgr);

// Compares the channel sums of the target's kernels with MakeTerms /
// MakeTerms16 and ChannelSum pixel by pixel, bit for bit (any two
// not-a-number values count as equal); "" or the first difference.
std::string CompareSums8(const CTintaraEngine &model, tintara::fast::Target target,
                         const std::vector<std::uint8_t> &pixels, bool bgr);
std::string CompareSums16(const CTintaraEngine &model, tintara::fast::Target target,
                          const std::vector<std::uint16_t> &pixels, bool bgr);

// Tests run for every target and every exactness profile: the fixture
// skips a target that is not available and activates the profile.
using ProfileOnTarget = std::tuple<tintara::fast::Target, int>;

class ProfileOnTargetTest : public testing::TestWithParam<ProfileOnTarget> {
protected:
    void SetUp() override;
    tintara::fast::Target TargetUnderTest() const { return std::get<0>(GetParam()); }
    const ExactnessProfile &Profile() const;
    CTintaraEngine &Engine() { return *engine_; }

private:
    std::unique_ptr<CTintaraEngine> engine_;
};

// The parameters and test names of such suites.
const std::vector<ProfileOnTarget> &EveryTargetAndProfile();
std::string ProfileOnTargetName(const testing::TestParamInfo<ProfileOnTarget> &param);

// Test names: the target's name without characters gtest does not take.
std::string TargetLabel(tintara::fast::Target target);

} // namespace tintara::test

#endif
