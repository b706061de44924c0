/*
 * Reads CPU clocks from the system: one for the calling thread, one for the process as user plus
 * system time, and tick counters summed over the usable processors. The values are running totals,
 * so a caller measures a stretch of work by subtracting two readings.
 */
#include "cpu_time.h"

#include <sched.h>
#include <sys/resource.h>

#include <cctype>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

ProcessorTicks UsableProcessorTicks() {
  cpu_set_t usable;
  CPU_ZERO(&usable);
  if (sched_getaffinity(0, sizeof usable, &usable) != 0) return {};
  ProcessorTicks ticks;
  std::ifstream stat("/proc/stat");
  std::string line;
  // The digit test drops the "cpu" line that sums up all processors, which would count the ticks
  // twice.
  while (std::getline(stat, line)) {
    // "cpuN user nice system idle iowait irq softirq steal ..."
    if (line.size() < 4 || line.compare(0, 3, "cpu") != 0 || !std::isdigit(static_cast<unsigned char>(line[3]))) continue;
    std::istringstream fields(line.substr(3));
    int cpu = -1;
    fields >> cpu;
    if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &usable)) continue;
    uint64_t value[8] = {};
    for (uint64_t& v : value) fields >> v;
    // Fields 3 and 4 are idle and iowait.
    ticks.idle += value[3] + value[4];
    for (const uint64_t v : value) ticks.total += v;
  }
  return ticks;
}
