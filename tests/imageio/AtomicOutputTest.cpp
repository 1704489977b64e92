// Outputs made from many threads at once, as the Python module and the
// batch's workers make them: each new file gets what the umask allows, and
// the process's umask is never left changed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "CodecTestSupport.h"
#include "imageio/AtomicOutput.h"

namespace {

TEST(AtomicOutput, ThreadsMakingOutputsLeaveTheUmaskAlone) {
    codectest::TempDir dir;
    const mode_t before = umask(027);
    constexpr int kThreads = 8, kFiles = 40;
    std::vector<std::thread> threads;
    std::vector<std::string> errors(kThreads);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int f = 0; f < kFiles && errors[t].empty(); ++f)
                tintara::imageio::WriteWholeFile(dir.Path(std::to_string(t) + "-" + std::to_string(f) + ".txt"),
                                                 "some bytes", errors[t]);
        });
    for (std::thread &thread : threads)
        thread.join();
    const mode_t after = umask(before);
    EXPECT_EQ(after, mode_t(027));
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(errors[t], "");
        for (int f = 0; f < kFiles; ++f) {
            struct stat info;
            ASSERT_EQ(stat(dir.Path(std::to_string(t) + "-" + std::to_string(f) + ".txt").c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, mode_t(0640)) << t << "-" << f;
        }
    }
}

} // namespace
