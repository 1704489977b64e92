// The parallel map over indices: the results of a plain loop whatever the
// thread count, and the failure a plain loop would meet first thrown on the
// caller's thread with the context.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "FailingStarter.h"
#include "workers/Failure.h"
#include "workers/ParallelFor.h"

namespace {

using tintara::workers::MapIndices;
using tintara::workers::ParallelFor;

// The pause is fixed by the seed: the first draw of a generator seeded with seed + 1, modulo 200,
// so 71 microseconds for seed 0 and 142 for seed 1. The generator is local, so pausing threads
// share no state. Adding 1 keeps seeds 0 and 1 apart, since minstd_rand turns a zero seed into 1.
void RandomPause(std::size_t seed) {
    std::minstd_rand random(static_cast<std::uint32_t>(seed) + 1);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 200));
}

// Zero must be accepted like the other values, and 8 exceeds some of the index counts below, so
// some runs have more threads than work.
const unsigned kThreadCounts[] = {0, 1, 3, 8};

TEST(MapIndices, GivesTheResultsOfAPlainLoopByIndex) {
    for (std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(57)})
        for (unsigned threads : kThreadCounts) {
            // Atomic because the mapped function may run on several threads at once.
            std::atomic<int> calls{0};
            const std::vector<std::string> results = MapIndices(count, threads, [&](std::size_t index) {
                ++calls;
                RandomPause(index);
                return "fold " + std::to_string(index * index);
            });
            // An ASSERT, since the loop below indexes results up to count and a short vector has
            // to end the test first.
            ASSERT_EQ(results.size(), count) << threads << " threads";
            // Catches an index mapped twice, which would leave the results themselves unchanged.
            EXPECT_EQ(calls.load(), static_cast<int>(count)) << threads << " threads";
            for (std::size_t i = 0; i < count; ++i)
                EXPECT_EQ(results[i], "fold " + std::to_string(i * i)) << threads << " threads, index " << i;
        }
}

struct FailureCase {
    const char *name;
    std::vector<std::size_t> failing; // every index that throws
    bool outOfMemory;
    std::size_t reported; // the lowest of them
};

const FailureCase kFailureCases[] = {
    {"first, out of memory", {0}, true, 0},
    {"middle, out of memory", {11}, true, 11},
    {"last, out of memory", {23}, true, 23},
    {"first, runtime error", {0}, false, 0},
    {"middle, runtime error", {11}, false, 11},
    {"last, runtime error", {23}, false, 23},
    {"several, the lowest reported", {17, 5, 20}, false, 5},
};

TEST(ParallelFor, ThrowsTheFailureOfTheLowestIndexOnTheCallersThreadWithTheContext) {
    constexpr std::size_t kCount = 24;
    for (const FailureCase &row : kFailureCases)
        for (unsigned threads : kThreadCounts) {
            const std::string where = std::string(row.name) + ", " + std::to_string(threads) + " threads";
            try {
                ParallelFor(
                    kCount, threads,
                    [&](std::size_t index) {
                        // Later indices fail first when they can.
                        RandomPause(kCount - index);
                        for (std::size_t failing : row.failing)
                            if (index == failing) {
                                if (row.outOfMemory)
                                    throw std::bad_alloc();
                                throw std::runtime_error("candidate " + std::to_string(index) + " diverged");
                            }
                    },
                    "fit");
                ADD_FAILURE() << where << ": nothing thrown";
            } catch (const std::bad_alloc &named) {
                // The out-of-memory text carries the context but no index, so these rows check the
                // type and the message, and the reported index counts for the runtime errors.
                EXPECT_TRUE(row.outOfMemory) << where;
                EXPECT_STREQ(named.what(), "fit: out of memory") << where;
            } catch (const tintara::workers::WorkFailure &named) {
                EXPECT_FALSE(row.outOfMemory) << where;
                // For the failing indices 17, 5 and 20 the text must be "fit: candidate 5
                // diverged", whichever of them threw first in time.
                EXPECT_EQ(std::string(named.what()), "fit: candidate " + std::to_string(row.reported) + " diverged")
                    << where;
            }
        }
}

TEST(ParallelFor, AThreadThatCannotBeStartedLeavesNoneRunning) {
    for (int failAt : {0, 2}) {
        // Held here as well as by the starter, so the counts can be read after ParallelFor has
        // thrown.
        auto counts = std::make_shared<workerstest::ThreadCounts>();
        std::atomic<int> calls{0};
        EXPECT_THROW(ParallelFor(
                         100, 5, [&](std::size_t) { ++calls; }, {}, workerstest::FailingStarter(failAt, counts)),
                     std::system_error);
        EXPECT_EQ(counts->started.load(), failAt);
        // With failAt 2, two threads are running when the third start fails, and both must have
        // ended by the time the exception reaches the caller.
        EXPECT_EQ(counts->ended.load(), counts->started.load()) << "thread " << failAt;
    }
}

} // namespace
