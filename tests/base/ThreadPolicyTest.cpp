// The thread policy: the affinity mask and a cgroup CPU quota bound the
// default, read from fixtures laid out as a system's root and, for the
// mask, in a child process restricted to fewer CPUs.
#include <gtest/gtest.h>

#include <string>

#ifdef __linux__
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "base/ThreadPolicy.h"

using namespace tintara::base;

namespace {

TEST(ThreadPolicy, QuotaInCpusRoundsUp) {
    const struct {
        long long quota, period;
        unsigned cpus;
    } cases[] = {
        {100000, 100000, 1}, {150000, 100000, 2}, {50000, 100000, 1}, {400000, 100000, 4},
        {1, 100000, 1},      {-1, 100000, 0},     {0, 100000, 0},     {100000, 0, 0},
        // A quota of more CPUs than the limit is the limit.
        {100000000000LL, 1000, kMaxThreads},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CpusOfQuota(c.quota, c.period), c.cpus) << c.quota << " / " << c.period;
}

TEST(ThreadPolicy, CpuMaxText) {
    const struct {
        const char *text;
        unsigned cpus;
    } cases[] = {
        {"200000 100000\n", 2}, {"150000 100000", 2}, {"50000 100000\n", 1}, {"max 100000\n", 0},
        {"100000", 0},          {"", 0},              {"lots 100000", 0},    {"-5 100000", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CpusOfCpuMax(c.text), c.cpus) << '"' << c.text << '"';
}

TEST(ThreadPolicy, CgroupQuotaFromTheFilesOfARoot) {
    const struct {
        const char *root;
        unsigned cpus;
    } cases[] = {
        {"v2-quota", 2},           // 1.5 CPUs in the leaf, none above it
        {"v2-parent-tighter", 1},  // the leaf allows 4, its parent 1
        {"v2-unlimited", 0},       // "max"
        {"v2-namespace-root", 3},  // a container's own cgroup seen as "/"
        {"v1-quota", 3},           // cpu,cpuacct: 2.5 CPUs
        {"v1-unlimited", 0},       // a quota of -1
        {"v1-container-view", 2},  // the host's path is absent; the mount's root holds the quota
        {"v1-memory-only", 0},     // quota files under a controller that is not cpu
        {"absent", 0},             // no /proc/self/cgroup at all
    };
    for (const auto &c : cases) {
        const std::string root = std::string(TINTARA_CGROUP_FIXTURES) + "/" + c.root;
        EXPECT_EQ(CgroupCpuLimit(root), c.cpus) << c.root;
        EXPECT_EQ(CgroupCpuLimit(root + "/"), c.cpus) << c.root << " with a trailing separator";
    }
}

TEST(ThreadPolicy, ARequestedCountIsKeptWithinTheLimit) {
    EXPECT_EQ(DefaultThreads(3), 3u);
    EXPECT_EQ(DefaultThreads(kMaxThreads), kMaxThreads);
    EXPECT_EQ(DefaultThreads(kMaxThreads + 1), kMaxThreads);
}

#ifdef __linux__
// In a child process whose mask holds `keep` of the CPUs this one may use:
// what AffinityCpus and DefaultThreads say there, or nothing if the mask
// could not be set.
bool CountsUnderMask(int keep, unsigned &affinity, unsigned &threads) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return false;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        cpu_set_t mine, fewer;
        CPU_ZERO(&fewer);
        unsigned counts[2] = {0, 0};
        if (sched_getaffinity(0, sizeof mine, &mine) == 0) {
            int kept = 0;
            for (int cpu = 0; cpu < CPU_SETSIZE && kept < keep; ++cpu)
                if (CPU_ISSET(cpu, &mine)) {
                    CPU_SET(cpu, &fewer);
                    ++kept;
                }
            if (kept == keep && sched_setaffinity(0, sizeof fewer, &fewer) == 0) {
                counts[0] = AffinityCpus();
                counts[1] = DefaultThreads();
            }
        }
        const bool written = write(pipeEnds[1], counts, sizeof counts) == static_cast<ssize_t>(sizeof counts);
        _exit(written ? 0 : 1);
    }
    close(pipeEnds[1]);
    unsigned counts[2] = {0, 0};
    const bool read = child > 0 && ::read(pipeEnds[0], counts, sizeof counts) == static_cast<ssize_t>(sizeof counts);
    close(pipeEnds[0]);
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    affinity = counts[0];
    threads = counts[1];
    return read && counts[0] != 0;
}

TEST(ThreadPolicy, TheDefaultFollowsTheAffinityMask) {
    const unsigned available = AffinityCpus();
    ASSERT_GT(available, 0u) << "this process's own mask can be read";
    // The quota of the cgroup this test runs in, if any, bounds the default too.
    const unsigned quota = CgroupCpuLimit();
    for (int keep : {1, 2, 4}) {
        if (static_cast<unsigned>(keep) > available)
            continue;
        unsigned affinity = 0, threads = 0;
        ASSERT_TRUE(CountsUnderMask(keep, affinity, threads)) << "a mask of " << keep << " CPUs";
        EXPECT_EQ(affinity, static_cast<unsigned>(keep));
        const unsigned expected = quota != 0 && quota < affinity ? quota : affinity;
        EXPECT_EQ(threads, expected) << "a mask of " << keep << " CPUs, a quota of " << quota;
    }
}
#endif

} // namespace
