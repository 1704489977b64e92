// The ordered pool: items come back in the order they went in whatever the
// threads' timing, never more than its slots are in flight, what the work
// throws is thrown again by Await on the waiting thread with the context,
// a consumer may stop early, and a thread that cannot be started leaves
// none running.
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
#include "workers/OrderedPool.h"

namespace {

using tintara::workers::OrderedPool;

struct Item {
    int value = 0;
    int result = 0;
};

// A few hundred microseconds at most, different for every item, so later
// items often finish before earlier ones.
void RandomPause(int seed) {
    std::minstd_rand random(static_cast<std::uint32_t>(seed) + 1);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
}

const unsigned kThreadCounts[] = {0, 1, 4};

TEST(OrderedPool, KeepsTheOrderOfSubmissionUnderRandomDelays) {
    constexpr int kItems = 200;
    for (unsigned threads : kThreadCounts) {
        OrderedPool<Item> pool(threads, 6, [](Item &item, unsigned) {
            RandomPause(item.value);
            item.result = item.value * 3 + 1;
        });
        std::vector<int> seen;
        int next = 0;
        while (static_cast<int>(seen.size()) < kItems) {
            while (next < kItems) {
                Item *item = pool.TryAcquire();
                if (!item)
                    break;
                item->value = next++;
                pool.Submit(item);
            }
            Item *done = pool.Await();
            ASSERT_NE(done, nullptr);
            seen.push_back(done->result);
            pool.Release(done);
        }
        for (int i = 0; i < kItems; ++i)
            ASSERT_EQ(seen[i], i * 3 + 1) << threads << " threads, item " << i;
    }
}

TEST(OrderedPool, NeverHasMoreItemsInFlightThanSlots) {
    constexpr std::size_t kSlots = 5;
    constexpr int kItems = 120;
    for (unsigned threads : kThreadCounts) {
        std::atomic<int> working{0}, mostWorking{0};
        OrderedPool<Item> pool(threads, kSlots, [&](Item &item, unsigned) {
            int now = ++working;
            for (int most = mostWorking; now > most && !mostWorking.compare_exchange_weak(most, now);)
                ;
            RandomPause(item.value);
            --working;
        });
        // Every slot can be taken, and no more.
        std::vector<Item *> taken;
        while (Item *item = pool.TryAcquire())
            taken.push_back(item);
        EXPECT_EQ(taken.size(), kSlots) << threads << " threads";
        for (Item *item : taken)
            pool.Release(item);

        // A producer on its own thread runs ahead of a slow consumer as far
        // as the slots let it.
        std::atomic<int> inFlight{0}, mostInFlight{0};
        std::thread producer([&] {
            for (int i = 0; i < kItems; ++i) {
                Item *item = pool.Acquire();
                ASSERT_NE(item, nullptr);
                int now = ++inFlight;
                for (int most = mostInFlight; now > most && !mostInFlight.compare_exchange_weak(most, now);)
                    ;
                item->value = i;
                pool.Submit(item);
            }
        });
        for (int i = 0; i < kItems; ++i) {
            Item *done = pool.Await();
            ASSERT_NE(done, nullptr);
            EXPECT_EQ(done->value, i);
            RandomPause(i + 1000);
            --inFlight;
            pool.Release(done);
        }
        producer.join();
        EXPECT_LE(mostInFlight.load(), static_cast<int>(kSlots)) << threads << " threads";
        EXPECT_LE(mostWorking.load(), static_cast<int>(kSlots)) << threads << " threads";
    }
}

enum class Thrown { OutOfMemory, RuntimeError };

struct FailureCase {
    const char *name;
    int failAt; // index of the failing item among kFailureItems
    Thrown thrown;
};

constexpr int kFailureItems = 9;
const FailureCase kFailureCases[] = {
    {"first, out of memory", 0, Thrown::OutOfMemory},
    {"middle, out of memory", 4, Thrown::OutOfMemory},
    {"last, out of memory", 8, Thrown::OutOfMemory},
    {"first, runtime error", 0, Thrown::RuntimeError},
    {"middle, runtime error", 4, Thrown::RuntimeError},
    {"last, runtime error", 8, Thrown::RuntimeError},
};

void ThrowFor(int value, const FailureCase &row) {
    if (value != row.failAt)
        return;
    if (row.thrown == Thrown::OutOfMemory)
        throw std::bad_alloc();
    throw std::runtime_error("strip " + std::to_string(value) + " is damaged");
}

// Checks that awaiting ran into row's failure, as thrown on this thread.
void ExpectRethrown(const std::exception_ptr &failure, const FailureCase &row, const std::string &where) {
    ASSERT_TRUE(failure) << where;
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc &named) {
        EXPECT_EQ(row.thrown, Thrown::OutOfMemory) << where;
        EXPECT_STREQ(named.what(), "scan.tif: out of memory") << where;
    } catch (const tintara::workers::WorkFailure &named) {
        EXPECT_EQ(row.thrown, Thrown::RuntimeError) << where;
        EXPECT_EQ(std::string(named.what()), "scan.tif: strip " + std::to_string(row.failAt) + " is damaged")
            << where;
        // The original is kept inside.
        try {
            std::rethrow_if_nested(named);
            ADD_FAILURE() << where << ": nothing nested";
        } catch (const std::runtime_error &original) {
            EXPECT_EQ(std::string(original.what()), "strip " + std::to_string(row.failAt) + " is damaged")
                << where;
        }
    } catch (...) {
        ADD_FAILURE() << where << ": an exception of another type";
    }
}

TEST(OrderedPool, ThrowsWhatAWorkerThrewOnTheWaitingThreadWithTheContext) {
    for (const FailureCase &row : kFailureCases)
        for (unsigned threads : kThreadCounts) {
            const std::string where = std::string(row.name) + ", " + std::to_string(threads) + " threads";
            std::atomic<int> waitingThreadRuns{0};
            const std::thread::id waiting = std::this_thread::get_id();
            OrderedPool<Item> pool(
                threads, 4,
                [&](Item &item, unsigned) {
                    if (std::this_thread::get_id() == waiting)
                        ++waitingThreadRuns;
                    RandomPause(item.value);
                    ThrowFor(item.value, row);
                    item.result = item.value;
                },
                "scan.tif");
            std::vector<int> delivered;
            std::exception_ptr failure;
            int next = 0;
            try {
                while (static_cast<int>(delivered.size()) < kFailureItems) {
                    while (next < kFailureItems) {
                        Item *item = pool.TryAcquire();
                        if (!item)
                            break;
                        item->value = next++;
                        pool.Submit(item);
                    }
                    Item *done = pool.Await();
                    ASSERT_NE(done, nullptr) << where;
                    delivered.push_back(done->result);
                    pool.Release(done);
                }
            } catch (...) {
                failure = std::current_exception();
            }
            ExpectRethrown(failure, row, where);
            // Every item before the failing one came out, in order.
            ASSERT_EQ(delivered.size(), static_cast<std::size_t>(row.failAt)) << where;
            for (int i = 0; i < row.failAt; ++i)
                EXPECT_EQ(delivered[i], i) << where;
            // The work ran on the waiting thread only when the pool has no
            // threads of its own.
            EXPECT_EQ(waitingThreadRuns.load() > 0, threads == 0) << where;
        }
}

TEST(OrderedPool, WithoutAContextThrowsTheOriginalUnchanged) {
    for (unsigned threads : kThreadCounts) {
        OrderedPool<Item> pool(threads, 2, [](Item &, unsigned) { throw std::out_of_range("row 7"); });
        pool.Submit(pool.Acquire());
        try {
            pool.Await();
            ADD_FAILURE() << threads << " threads: nothing thrown";
        } catch (const std::out_of_range &original) {
            EXPECT_STREQ(original.what(), "row 7");
        }
        // The failed item's slot is free again.
        Item *first = pool.TryAcquire();
        Item *second = pool.TryAcquire();
        EXPECT_TRUE(first && second) << threads << " threads";
    }
}

TEST(OrderedPool, AConsumerThatStopsEarlyEndsThePoolWithoutWaitingForever) {
    for (unsigned threads : kThreadCounts) {
        std::atomic<int> worked{0};
        {
            OrderedPool<Item> pool(threads, 8, [&](Item &item, unsigned) {
                RandomPause(item.value);
                ++worked;
            });
            for (int i = 0; i < 8; ++i) {
                Item *item = pool.Acquire();
                item->value = i;
                pool.Submit(item);
            }
            Item *done = pool.Await();
            ASSERT_NE(done, nullptr);
            // The consumer keeps this item and walks away from the rest.
        }
        EXPECT_GE(worked.load(), 1) << threads << " threads";

        // A producer waiting for a slot, and a consumer waiting for an item,
        // both give up once the pool is cancelled.
        OrderedPool<Item> pool(threads, 2, [](Item &, unsigned) {});
        pool.Acquire();
        pool.Acquire();
        std::atomic<bool> producerGaveUp{false}, consumerGaveUp{false};
        std::thread producer([&] { producerGaveUp = pool.Acquire() == nullptr; });
        std::thread consumer([&] { consumerGaveUp = pool.Await() == nullptr; });
        pool.Cancel();
        producer.join();
        consumer.join();
        EXPECT_TRUE(producerGaveUp) << threads << " threads";
        EXPECT_TRUE(consumerGaveUp) << threads << " threads";
    }
}

TEST(OrderedPool, AThreadThatCannotBeStartedLeavesNoneRunning) {
    for (int failAt : {0, 1, 3}) {
        auto counts = std::make_shared<workerstest::ThreadCounts>();
        try {
            OrderedPool<Item> pool(4, 8, [](Item &, unsigned) {}, "scan.tif",
                                   workerstest::FailingStarter(failAt, counts));
            ADD_FAILURE() << "thread " << failAt << ": the pool started";
        } catch (const std::system_error &failure) {
            EXPECT_NE(std::string(failure.what()).find("thread not started"), std::string::npos);
        }
        EXPECT_EQ(counts->started.load(), failAt);
        EXPECT_EQ(counts->ended.load(), counts->started.load()) << "thread " << failAt;
    }
}

} // namespace
