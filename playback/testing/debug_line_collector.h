// Collects the debug lines of the archive readers and the playback engine
// while it lives, in place of the library's debug window. One collector at
// a time.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "archive/debug_line_sink.h"

namespace testing_support {

class DebugLineCollector {
 public:
  DebugLineCollector() {
    std::lock_guard lock(Mutex());
    Collected().clear();
    brisca::SetDebugLineSink(&Collect);
  }
  ~DebugLineCollector() { brisca::SetDebugLineSink(nullptr); }
  DebugLineCollector(const DebugLineCollector&) = delete;
  DebugLineCollector& operator=(const DebugLineCollector&) = delete;

  std::vector<std::string> Lines() {
    std::lock_guard lock(Mutex());
    return Collected();
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<std::string>& Collected() {
    static std::vector<std::string> lines;
    return lines;
  }
  static bool Collect(std::string_view text) {
    std::lock_guard lock(Mutex());
    Collected().emplace_back(text);
    return true;
  }
};

}  // namespace testing_support
