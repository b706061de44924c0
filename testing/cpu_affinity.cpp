#include "testing/cpu_affinity.h"

namespace testing_support {

CpuAffinityLimit::CpuAffinityLimit(int count) {
  CPU_ZERO(&before_);
  if (sched_getaffinity(0, sizeof before_, &before_) != 0) return;
  cpu_set_t kept;
  CPU_ZERO(&kept);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (!CPU_ISSET(cpu, &before_)) continue;
    CPU_SET(cpu, &kept);
    ++taken;
  }
  if (sched_setaffinity(0, sizeof kept, &kept) == 0) kept_ = taken;
}

CpuAffinityLimit::~CpuAffinityLimit() {
  if (kept_ > 0) sched_setaffinity(0, sizeof before_, &before_);
}

int CpuAffinityLimit::Allowed() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

}  // namespace testing_support
