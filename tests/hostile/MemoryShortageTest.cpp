// A profile line longer than the memory the host has left: the activation
// must give what the profile means, and no exception may reach the host.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "EngineState.h"
#include "TempProfile.h"
#include "TraceCapture.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TINTARA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TINTARA_SANITIZED 1
#endif
#endif

using tintara::hostile::ExampleCoefficients;
using tintara::hostile::ExampleCurves;
using tintara::hostile::ExampleMatrix;
using tintara::hostile::ExampleProfile;
using tintara::hostile::ExpectSameState;
using tintara::test::TempDir;
using tintara::test::TraceCapture;

#if !defined(TINTARA_SANITIZED)
namespace {

constexpr std::uint64_t kMegabyte = 1u << 20;

std::uint64_t AddressSpaceInUse() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == "VmSize:") {
            std::uint64_t kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024;
        }
    return 0;
}

// Runs in the death-test child: activates path with the address space
// limited to 256 MiB beyond what is in use, and exits with 0 when it gave
// the state that plain gives.
[[noreturn]] void ActivateWithLittleMemory(const std::string &path, const std::string &plain) {
    TraceCapture quiet;
    CTintaraEngine engine;
    CTintaraEngine expected;
    expected.SetTintaraFileName(plain.c_str());
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(AddressSpaceInUse() + 256 * kMegabyte);
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        _exit(2);
    engine.SetTintaraFileName(path.c_str());
    ExpectSameState(engine, expected);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
}

} // namespace
#endif

TEST(MemoryShortage, LineLongerThanTheMemoryLeftChangesNothing) {
#if defined(TINTARA_SANITIZED)
    GTEST_SKIP() << "sanitizers reserve address space beyond any limit this test could set";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    // The example with its Matrix section last, which ends in a line of
    // 1 GiB of NUL bytes (a sparse file). Only the search for the missing
    // T12 reaches that line.
    const std::string path =
        dir.Write("huge-line.ini", ExampleCoefficients() + ExampleCurves() + ExampleMatrix() + "X=");
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(1024 * kMegabyte)), 0);
    const std::string plain = dir.Write("plain.ini", ExampleProfile());

    EXPECT_EXIT(ActivateWithLittleMemory(path, plain), ::testing::ExitedWithCode(0), "");
#endif
}
