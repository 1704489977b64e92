/*
 * Works out how many threads to start. A request is only capped; without one, the CPU count of the
 * affinity mask, or the hardware count where that is 0, is tightened by the cgroup quota and
 * clamped. Throughout, 0 means no limit or not known, so a source that cannot be read drops out
 * instead of stopping the program. The quota's path leads from /proc/self/cgroup through a walk up
 * the cgroup folders to a v1 or v2 reader, and both readers end in CpusOfQuota.
 */
#include "base/ThreadPolicy.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace tintara::base {

namespace {

bool ReadText(const std::string &path, std::string &text) {
    std::ifstream file(path);
    if (!file)
        return false;
    std::ostringstream buffer;
    buffer << file.rdbuf();
    text = buffer.str();
    return true;
}

// A whole number of at most 18 digits, possibly negative ("-1" is v1's
// "no quota"); false for anything else.
bool ParseCount(std::string text, long long &value) {
    // The kernel ends these files with a newline, which the digit test below would refuse.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    const std::size_t digits = text.compare(0, 1, "-") == 0 ? 1 : 0;
    // 18 digits fit a long long, so strtoll cannot overflow; an empty text and a lone "-" fail
    // here for want of a digit.
    if (text.size() == digits || text.size() - digits > 18 ||
        text.find_first_not_of("0123456789", digits) != std::string::npos)
        return false;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

// The tighter of two limits, 0 meaning none.
unsigned Tighter(unsigned a, unsigned b) { return a == 0 ? b : b == 0 ? a : std::min(a, b); }

// The limit of a cgroup at folder and of those above it up to mount.
template <typename Limit> unsigned WalkUp(const std::string &mount, std::string path, Limit limit) {
    unsigned tightest = 0;
    while (true) {
        tightest = Tighter(tightest, limit(mount + path));
        if (path.empty() || path == "/")
            break;
        const std::size_t slash = path.find_last_of('/');
        // "/a/b" becomes "/a", then the empty path, which is the mount itself and is read last. A
        // path without a slash also turns empty, so the loop ends.
        path = slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
    }
    return tightest;
}

unsigned V2Limit(const std::string &folder) {
    std::string text;
    return ReadText(folder + "/cpu.max", text) ? CpusOfCpuMax(text) : 0;
}

unsigned V1Limit(const std::string &folder) {
    std::string quotaText, periodText;
    long long quota = 0, period = 0;
    if (!ReadText(folder + "/cpu.cfs_quota_us", quotaText) || !ReadText(folder + "/cpu.cfs_period_us", periodText) ||
        !ParseCount(quotaText, quota) || !ParseCount(periodText, period))
        return 0;
    return CpusOfQuota(quota, period);
}

} // namespace

unsigned CpusOfQuota(long long quota, long long period) {
    if (quota <= 0 || period <= 0)
        return 0;
    // 150000 in 100000 is 1 with a remainder, so 2. Testing the remainder avoids the overflow that
    // adding period - 1 to a huge quota could cause.
    const long long cpus = quota / period + (quota % period != 0 ? 1 : 0);
    // Capped before the cast, as a larger count might not fit an unsigned.
    return static_cast<unsigned>(std::min<long long>(cpus, kMaxThreads));
}

unsigned CpusOfCpuMax(const std::string &text) {
    std::istringstream fields(text);
    std::string quota, period;
    long long quotaValue = 0, periodValue = 0;
    if (!(fields >> quota >> period) || quota == "max" || !ParseCount(quota, quotaValue) ||
        !ParseCount(period, periodValue))
        return 0;
    return CpusOfQuota(quotaValue, periodValue);
}

unsigned CgroupCpuLimit(const std::string &root) {
    // "/" becomes empty here, so the paths appended below start with a single slash.
    const std::string base = root.empty() || root.back() != '/' ? root : root.substr(0, root.size() - 1);
    std::string membership;
    if (!ReadText(base + "/proc/self/cgroup", membership))
        return 0;
    unsigned limit = 0;
    std::istringstream lines(membership);
    std::string line;
    // "0::/path" for v2; "4:cpu,cpuacct:/path" for v1.
    while (std::getline(lines, line)) {
        // Only the first two colons split the line, so a path that holds colons itself stays
        // whole.
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        if (path == "/")
            path.clear();
        if (controllers.empty()) {
            limit = Tighter(limit, WalkUp(base + "/sys/fs/cgroup", path, V2Limit));
            continue;
        }
        std::istringstream names(controllers);
        std::string name;
        bool cpu = false;
        // Names are compared whole, so that "cpuset" or "cpuacct" alone does not pass for cpu.
        while (std::getline(names, name, ','))
            cpu = cpu || name == "cpu";
        if (!cpu)
            continue;
        // A container sees its own cgroup as the mount's root, whatever
        // path the host's names give it.
        for (const std::string &mount : {base + "/sys/fs/cgroup/" + controllers, base + "/sys/fs/cgroup/cpu"}) {
            // Where path does not exist under this mount, the walk still reaches the mount's root
            // and reads the quota there. The second mount is tried only when the first gives 0.
            const unsigned found = WalkUp(mount, path, V1Limit);
            if (found != 0) {
                limit = Tighter(limit, found);
                break;
            }
        }
    }
    return limit;
}

unsigned AffinityCpus() {
#ifdef __linux__
    // Masks of machines with more CPUs than a cpu_set_t holds need a
    // bigger set; the call says so with EINVAL.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
        cpu_set_t *set = CPU_ALLOC(cpus);
        if (!set)
            return 0;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        if (sched_getaffinity(0, size, set) == 0) {
            const int count = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            return count > 0 ? static_cast<unsigned>(count) : 0;
        }
        // Saved first, because freeing the set may change errno.
        const int failure = errno;
        CPU_FREE(set);
        if (failure != EINVAL)
            return 0;
    }
    return 0;
#elif defined(_WIN32)
    // The mask of the process's processor group: at most 64 CPUs.
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        return 0;
    unsigned count = 0;
    // Each step clears the lowest set bit, so binary 1011 takes three steps and counts 3.
    for (; process != 0; process &= process - 1)
        ++count;
    return count;
#else
    return 0;
#endif
}

unsigned DefaultThreads(unsigned requested) {
    if (requested != 0)
        return std::min(requested, kMaxThreads);
    unsigned cpus = AffinityCpus();
    if (cpus == 0)
        cpus = std::thread::hardware_concurrency();
    // With 8 CPUs in the mask and a quota of 1.5, this gives 2.
    cpus = Tighter(cpus, CgroupCpuLimit());
    // hardware_concurrency may return 0 as well; without a quota the clamp then makes it one
    // thread.
    return std::clamp(cpus, 1u, kMaxThreads);
}

} // namespace tintara::base
