// How many threads the tools start when none are asked for, and the most
// they take: one policy for the program's correct and fit, the Python
// module and the batch's workers.
#ifndef TINTARA_BASE_THREADPOLICY_H
#define TINTARA_BASE_THREADPOLICY_H

#include <string>

namespace tintara::base {

// More workers than this gain nothing and only cost engines.
constexpr unsigned kMaxThreads = 1024;

// requested when not 0; else the CPUs this process may use: those of its
// affinity mask (taskset, a container's cpuset), fewer when a cgroup CPU
// quota allows fewer (rounded up: a quota of 1.5 CPUs gives 2), at least
// one and at most kMaxThreads.
unsigned DefaultThreads(unsigned requested = 0);

// The CPUs in this process's affinity mask (on Windows, of its processor
// group); 0 where the system cannot say.
unsigned AffinityCpus();

// The CPUs a cgroup quota allows, read from the files of a system whose
// root folder is root ("/" for this one): /proc/self/cgroup names the
// process's cgroup, whose cpu.max (cgroup v2) or cpu.cfs_quota_us and
// cpu.cfs_period_us (v1, under /sys/fs/cgroup/cpu,cpuacct or cpu) give the
// quota; the tightest of the cgroup and the ones above it counts. 0 when
// no quota is set or none can be read.
unsigned CgroupCpuLimit(const std::string &root = "/");

// The CPUs a quota of quota microseconds in every period allows, rounded
// up; 0 for no quota (quota or period not above 0).
unsigned CpusOfQuota(long long quota, long long period);

// The CPUs a cgroup v2 cpu.max ("200000 100000", "max 100000") allows; 0
// for "max" or a text that is no quota.
unsigned CpusOfCpuMax(const std::string &text);

} // namespace tintara::base

#endif
