#include "testing/host_threads.h"

#include <sys/resource.h>

#include <filesystem>
#include <fstream>

namespace testing_support {

std::vector<int> HostThreadNices(const std::string& name) {
  std::vector<int> nices;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm != name) continue;
    const auto thread = static_cast<id_t>(std::stoul(task.path().filename().string()));
    nices.push_back(getpriority(PRIO_PROCESS, thread));
  }
  return nices;
}

int PlatformThreadNice(platform::ThreadPriority priority) {
  int nice = 0;
  platform::Thread thread([&nice] { nice = getpriority(PRIO_PROCESS, 0); });
  thread.setPriority(priority);
  thread.resume();
  thread.join(platform::kInfinite);
  return nice;
}

}  // namespace testing_support
