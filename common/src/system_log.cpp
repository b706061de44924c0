#include "common/system_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "platform/clock.h"
#include "platform/files.h"

namespace korvane {
namespace {

// One log per process. The assertion hook reaches it from any thread, so
// the handle, path and counter live under one lock.
struct SystemLog {
  std::mutex mutex;
  std::string folder;  // empty: the program file's folder
  std::string path;
  int fd = -1;
  int32_t counter = 1;

  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

SystemLog& Log() {
  static SystemLog* log = new SystemLog;  // never destroyed: assertions may come during exit
  return *log;
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

void WriteSystemLog(std::string_view text) {
  SystemLog& log = Log();
  const platform::LocalTime now = platform::LocalNow();
  std::lock_guard lock(log.mutex);

  const std::string folder = log.folder.empty() ? platform::ProgramFolder() : log.folder;
  char name[32];
  std::snprintf(name, sizeof name, "System%02d_%02d.log", now.month, now.day);
  const std::filesystem::path logs = std::filesystem::path(folder) / "Config" / "Logs";
  const std::string path = (logs / name).string();

  if (path != log.path) {
    log.path = path;
    log.close();
  }
  if (log.fd < 0) {
    std::error_code ignored;
    std::filesystem::create_directories(logs, ignored);
    log.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log.fd < 0) return;  // this line is lost; the next one tries again
  }

  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d:%03d", now.hour, now.minute, now.second, now.millisecond);
  std::string line = std::to_string(log.counter) + "  " + stamp + " ";
  line.append(text);
  line += "\r\n";
  ++log.counter;
  WriteAll(log.fd, line);
}

void SetSystemLogFolder(std::string programFolder) {
  SystemLog& log = Log();
  std::lock_guard lock(log.mutex);
  log.folder = std::move(programFolder);
}

void CloseSystemLog() {
  SystemLog& log = Log();
  std::lock_guard lock(log.mutex);
  log.close();
  log.path.clear();
  log.counter = 1;
}

}  // namespace korvane
