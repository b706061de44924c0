// How many processors the process may use: the CPUs its affinity lets it
// run on (what taskset or a container's cpuset leaves it), fewer where its
// control group's CPU quota allows less time than those CPUs give.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The CPUs the calling thread may run on, which the threads it starts
// inherit, lowered to the CPU quota of the process's control group rounded
// up; at least 1.
int32_t UsableProcessors();
// As UsableProcessors, with the control group files (proc/self/cgroup and
// sys/fs/cgroup) read below fileRoot, which ends with "/", instead of "/".
int32_t UsableProcessorsUnder(const std::string& fileRoot);

// Processors a CPU quota of "quota period" microseconds keeps busy, rounded
// up; nullopt for no limit ("max" or a negative quota) and for text that is
// not a quota.
std::optional<int32_t> ProcessorsOfQuota(std::string_view quotaAndPeriod);

}  // namespace platform
