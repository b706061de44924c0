#include "platform/log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace platform {

void PlatformLog(std::string_view line) {
  static std::mutex mutex;
  std::string whole(line);
  whole += '\n';
  std::lock_guard lock(mutex);
  std::fwrite(whole.data(), 1, whole.size(), stderr);
  std::fflush(stderr);
}

}  // namespace platform
