#include "diag_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace trasset {
namespace {

// Trivially destructible, so that a line written while the process ends
// still finds it; the file is closed when the library is unloaded.
struct Sink {
  std::mutex mutex;
  std::array<char, 4096> path{};  // of the open file; empty while writing to stderr
  int fd = -1;
};

constinit Sink sink;

void CloseFile() {
  if (sink.fd >= 0) ::close(sink.fd);
  sink.fd = -1;
  sink.path[0] = '\0';
}

__attribute__((destructor)) void CloseAtUnload() {
  std::lock_guard lock(sink.mutex);
  CloseFile();
}

// REQUIRES: sink.mutex held. Follows TRASSET_LOG, which a test may change
// between lines; a file that cannot be opened means stderr for this line.
int Target() {
  const char* wanted = std::getenv("TRASSET_LOG");
  if (wanted == nullptr) wanted = "";
  if (std::strcmp(wanted, sink.path.data()) != 0) {
    CloseFile();
    size_t length = std::strlen(wanted);
    if (length > 0 && length < sink.path.size()) {
      sink.fd = ::open(wanted, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (sink.fd >= 0) std::memcpy(sink.path.data(), wanted, length + 1);
    }
  }
  return sink.fd >= 0 ? sink.fd : STDERR_FILENO;
}

void WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t written = ::write(fd, data.data() + done, data.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    done += static_cast<size_t>(written);
  }
}

}  // namespace

void WriteDiagLine(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::string line(text);
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  line += '\n';
  std::lock_guard lock(sink.mutex);
  WriteAll(Target(), line);
}

}  // namespace trasset
