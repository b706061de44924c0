#include "platform/processors.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace platform {
namespace {

int32_t AffinityProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return CPU_COUNT(&set);
}

std::string FileText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The tightest quota on the group's path and above it, as far as the
// hierarchy mounted at root shows it.
std::optional<int32_t> GroupQuota(const std::string& root, std::string group, bool unified) {
  std::optional<int32_t> tightest;
  for (;;) {
    const std::string folder = root + group;
    const std::string text = unified ? FileText(folder + "/cpu.max")
                                     : FileText(folder + "/cpu.cfs_quota_us") + " " + FileText(folder + "/cpu.cfs_period_us");
    if (const auto processors = ProcessorsOfQuota(text)) tightest = std::min(tightest.value_or(*processors), *processors);
    if (group.empty() || group == "/") return tightest;
    group.erase(group.find_last_of('/'));
  }
}

// The quota of the process's control group, v2 or v1; nullopt without one.
std::optional<int32_t> QuotaProcessors(const std::string& fileRoot) {
  std::ifstream groups(fileRoot + "proc/self/cgroup");
  std::optional<int32_t> tightest;
  // Lines of "hierarchy:controllers:path"; v2's has no controllers.
  for (std::string line; std::getline(groups, line);) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
    const std::string group = line.substr(second + 1);
    std::optional<int32_t> quota;
    if (controllers == ",,") {
      quota = GroupQuota(fileRoot + "sys/fs/cgroup", group, true);
    } else if (controllers.find(",cpu,") != std::string::npos) {
      quota = GroupQuota(fileRoot + "sys/fs/cgroup/cpu", group, false);
    }
    if (quota) tightest = std::min(tightest.value_or(*quota), *quota);
  }
  return tightest;
}

}  // namespace

int32_t UsableProcessors() { return UsableProcessorsUnder("/"); }

int32_t UsableProcessorsUnder(const std::string& fileRoot) {
  int32_t processors = AffinityProcessors();
  if (const auto quota = QuotaProcessors(fileRoot)) processors = processors > 0 ? std::min(processors, *quota) : *quota;
  return std::max(processors, 1);
}

std::optional<int32_t> ProcessorsOfQuota(std::string_view quotaAndPeriod) {
  std::istringstream text{std::string(quotaAndPeriod)};
  std::string quotaText;
  int64_t period = 0;
  if (!(text >> quotaText >> period) || period <= 0) return std::nullopt;
  int64_t quota = 0;
  const auto [end, error] = std::from_chars(quotaText.data(), quotaText.data() + quotaText.size(), quota);
  if (error != std::errc{} || end != quotaText.data() + quotaText.size() || quota <= 0) return std::nullopt;
  const int64_t processors = quota / period + (quota % period != 0 ? 1 : 0);
  return static_cast<int32_t>(std::min<int64_t>(processors, std::numeric_limits<int32_t>::max()));
}

}  // namespace platform
