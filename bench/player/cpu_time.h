// CPU time of the calling thread and of the whole process, in seconds, and
// the idle time of the processors the process may use. Safe from any thread.
#pragma once

#include <cstdint>

double ThreadCpuSeconds();
double ProcessCpuSeconds();

// Clock ticks the processors the calling thread may run on have spent, and
// of those idle (waiting for input or output counted idle), whoever ran on
// them; from /proc/stat.
struct ProcessorTicks {
  uint64_t idle = 0;
  uint64_t total = 0;
};
ProcessorTicks UsableProcessorTicks();
