// Runs the calling thread, and the threads it starts meanwhile, on fewer
// CPUs, as "taskset" runs a program on some of the machine's cores.
#pragma once

#include <sched.h>

namespace testing_support {

class CpuAffinityLimit {
 public:
  // Keeps the first `count` CPUs the thread may run on now.
  explicit CpuAffinityLimit(int count);
  // The thread may run where it could before.
  ~CpuAffinityLimit();
  CpuAffinityLimit(const CpuAffinityLimit&) = delete;
  CpuAffinityLimit& operator=(const CpuAffinityLimit&) = delete;

  // CPUs kept: count, or all there were when fewer; 0 when the host refused.
  int Kept() const { return kept_; }

  // CPUs the calling thread may run on.
  static int Allowed();

 private:
  cpu_set_t before_;
  int kept_ = 0;
};

}  // namespace testing_support
